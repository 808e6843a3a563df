// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLFontFile.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <QByteArray>
#include <QString>
#include <vector>

#include "pages/RLCodec.h"
#include "pages/RLTypes.h"

namespace folha {

// Resolves a font name and style to a file through fontconfig, opens it with FreeType and copies
// its unscaled metrics into per-byte arrays. Of and FromData both build their object through Load
// and discard it when Load fails. Afterwards the width and height methods work from the copied
// numbers, while Table goes back to the open FreeType face and so takes a lock. The face is closed
// before its library, because closing the library frees its faces too.
struct TRLFontFile::TFace {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  ~TFace() {
    if (Face) FT_Done_Face(Face);
    if (Library) FT_Done_FreeType(Library);
  }
};

// Defined here because unique_ptr needs the complete TFace to delete it.
TRLFontFile::~TRLFontFile() = default;

namespace {

// The file fontconfig gives for the name and style, as any program on this
// machine would get it; false when there is none.
bool MatchFile(const std::string& Name, uint8_t Style, std::string& Path, int& Index) {
  FcPattern* Pattern = FcPatternCreate();
  if (!Pattern) return false;
  const QByteArray Family = FromAnsi(Name).toUtf8();
  FcPatternAddString(Pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.constData()));
  FcPatternAddInteger(Pattern, FC_WEIGHT, (Style & fsBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(Pattern, FC_SLANT, (Style & fsItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(Pattern, FC_SCALABLE, FcTrue);
  bool Found = false;
  // Applies the configured aliases and defaults, which FcFontMatch expects to be done beforehand.
  // The match is the closest font, so its family can differ from Name.
  if (FcConfigSubstitute(nullptr, Pattern, FcMatchPattern)) {
    FcDefaultSubstitute(Pattern);
    FcResult Result = FcResultNoMatch;
    if (FcPattern* Match = FcFontMatch(nullptr, Pattern, &Result)) {
      FcChar8* File = nullptr;
      if (FcPatternGetString(Match, FC_FILE, 0, &File) == FcResultMatch && File) {
        // File points into Match, so the path is copied before Match is destroyed.
        Path = reinterpret_cast<const char*>(File);
        if (FcPatternGetInteger(Match, FC_INDEX, 0, &Index) != FcResultMatch) Index = 0;
        Found = true;
      }
      FcPatternDestroy(Match);
    }
  }
  FcPatternDestroy(Pattern);
  return Found;
}

}  // namespace

bool TRLFontFile::Load(const std::string& Path, int Index, std::string Data) {
  FPath = Path;
  FIndex = Index;
  // FreeType reads a memory face from this buffer for as long as the face is open, so FData must
  // stay unchanged after this.
  FData = std::move(Data);
  FFace = std::make_unique<TFace>();
  if (FT_Init_FreeType(&FFace->Library) != 0) return false;
  const FT_Error E = FData.empty() ? FT_New_Face(FFace->Library, FPath.c_str(), Index, &FFace->Face)
                                   : FT_New_Memory_Face(FFace->Library, reinterpret_cast<const FT_Byte*>(FData.data()),
                                                        static_cast<FT_Long>(FData.size()), 0, &FFace->Face);
  if (E != 0 || !FFace->Face) return false;
  FT_Face F = FFace->Face;
  // Bitmap-only faces have no design units to scale, and FEm is a divisor later.
  if (!FT_IS_SCALABLE(F) || F->units_per_EM == 0) return false;
  if (F->family_name) FFamily = F->family_name;
  FEm = F->units_per_EM;
  // A line's height is the face's Windows ascent and descent (as the PDF's
  // descriptors give them), else what FreeType reads from hhea.
  const auto* OS2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(F, FT_SFNT_OS2));
  // FreeType marks an absent OS/2 table with version 0xFFFF; zero in both fields also falls back.
  if (OS2 && OS2->version != 0xFFFF && (OS2->usWinAscent != 0 || OS2->usWinDescent != 0)) {
    FAscender = OS2->usWinAscent;
    FDescender = OS2->usWinDescent;
  } else {
    FAscender = F->ascender;
    // FreeType's descender is normally negative, below the baseline; the sign is turned to match
    // usWinDescent.
    FDescender = -F->descender;
  }
  FT_Select_Charmap(F, FT_ENCODING_UNICODE);
  for (int C = 32; C < 256; ++C) {
    // A character the face lacks gives glyph 0, whose own advance is then recorded. If loading
    // fails, the entries stay zero.
    const FT_UInt G = FT_Get_Char_Index(F, AnsiCharToUnicode(static_cast<unsigned char>(C)));
    // Unscaled: the design values, whatever hinting the machine prefers.
    if (FT_Load_Glyph(F, G, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM) != 0) continue;
    FGlyph[C] = G;
    FAdvance[C] = static_cast<int32_t>(F->glyph->metrics.horiAdvance);
    FTop[C] = static_cast<int32_t>(F->glyph->metrics.horiBearingY);
  }
  return true;
}

const TRLFontFile* TRLFontFile::Of(const std::string& Name, uint8_t Style) {
  struct TEntry {
    std::string Name;
    uint8_t Style;
    std::unique_ptr<TRLFontFile> Face;  // null: nothing resolves
  };
  // A report has a handful of fonts; entries are never dropped.
  static std::mutex Lock;
  static std::vector<TEntry> Faces;
  // Underline and strikeout do not affect the file, so those styles share an entry.
  const uint8_t Key = Style & (fsBold | fsItalic);
  // Held through matching and loading, so two threads asking for the same new font load it once.
  const std::lock_guard<std::mutex> Hold(Lock);
  for (const TEntry& E : Faces)
    if (E.Style == Key && E.Name == Name) return E.Face.get();
  std::unique_ptr<TRLFontFile> Face(new TRLFontFile());
  std::string Path;
  int Index = 0;
  if (!MatchFile(Name, Key, Path, Index) || !Face->Load(Path, Index, {})) Face.reset();
  // A failure is stored as null and not tried again. Growing the vector moves the unique_ptrs, not
  // the faces, so pointers returned earlier stay valid.
  Faces.push_back({Name, Key, std::move(Face)});
  return Faces.back().Face.get();
}

std::unique_ptr<TRLFontFile> TRLFontFile::FromData(std::string Data) {
  // Load takes empty data to mean "open Path", so empty input must stop here.
  if (Data.empty()) return nullptr;
  std::unique_ptr<TRLFontFile> Face(new TRLFontFile());
  if (!Face->Load({}, 0, std::move(Data))) return nullptr;
  return Face;
}

int32_t TRLFontFile::Advance64(unsigned char B, int Pixels) const {
  // FreeType's linear advance at that pixel size (16.16), cut to 26.6.
  const FT_Fixed Scale = FT_DivFix(static_cast<FT_Long>(Pixels) * 64, FEm);
  return static_cast<int32_t>(FT_MulDiv(FAdvance[B], Scale, 64) >> 10);
}

int TRLFontFile::AscentPixels(int Pixels) const {
  const FT_Fixed Scale = FT_DivFix(static_cast<FT_Long>(Pixels) * 64, FEm);
  // Adding 32, half a pixel in 26.6, rounds to nearest: 950 becomes 982 >> 6 = 15.
  return static_cast<int>((FT_MulFix(FAscender, Scale) + 32) >> 6);
}

int TRLFontFile::DescentPixels(int Pixels) const {
  const FT_Fixed Scale = FT_DivFix(static_cast<FT_Long>(Pixels) * 64, FEm);
  return static_cast<int>((FT_MulFix(FDescender, Scale) + 32) >> 6);
}

std::string TRLFontFile::Table(std::string_view Tag) const {
  if (Tag.size() != 4 || !FFace || !FFace->Face) return {};
  const FT_ULong T = FT_MAKE_TAG(Tag[0], Tag[1], Tag[2], Tag[3]);
  const std::lock_guard<std::mutex> Hold(FLock);
  FT_ULong Length = 0;
  // The first call, without a buffer, asks for the length; the second copies the bytes.
  if (FT_Load_Sfnt_Table(FFace->Face, T, 0, nullptr, &Length) != 0 || Length == 0) return {};
  std::string Bytes(Length, '\0');
  if (FT_Load_Sfnt_Table(FFace->Face, T, 0, reinterpret_cast<FT_Byte*>(Bytes.data()), &Length) != 0) return {};
  return Bytes;
}

}  // namespace folha
