// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The face file that stands in for a font name, and the design metrics read
// from it. Every width and position the outputs share (the page layout, the
// painter, the PDF's texts, widths and descriptors) comes from here by one
// fixed rule: the face's design advances scaled to the size set, no hinting.
// Only which face stands in for a name (fontconfig's match) depends on the
// machine; its hinting, antialias and subpixel settings take no part, and
// nothing here needs a display or Qt's GUI.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace folha {

class TRLFontFile {
public:
  // The face that Name (Windows-1252) and Style (bold and italic bits) resolve
  // to; nullptr when no scalable face does. Loaded once per process; the face
  // lives as long as the process and may be read from any thread.
  static const TRLFontFile* Of(const std::string& Name, uint8_t Style);
  // The first face of a font file's bytes; nullptr when it holds no scalable face.
  static std::unique_ptr<TRLFontFile> FromData(std::string Data);
  ~TRLFontFile();
  TRLFontFile(const TRLFontFile&) = delete;
  TRLFontFile& operator=(const TRLFontFile&) = delete;

  // The file and its face index (0 unless the file is a collection); empty for FromData.
  const std::string& Path() const { return FPath; }
  int Index() const { return FIndex; }
  const std::string& Family() const { return FFamily; }
  int UnitsPerEm() const { return FEm; }

  // In font units. The glyph of a Windows-1252 byte (0 where the face has
  // none) and its design advance; control bytes have neither.
  uint32_t Glyph(unsigned char B) const { return FGlyph[B]; }
  int32_t Advance(unsigned char B) const { return FAdvance[B]; }
  // Top of the glyph's outline above the baseline.
  int32_t GlyphTop(unsigned char B) const { return FTop[B]; }
  // The face's ascender and descender (both positive): its OS/2 Windows
  // ascent and descent, else those of hhea.
  int32_t Ascender() const { return FAscender; }
  int32_t Descender() const { return FDescender; }

  // At a whole pixel size (the page layout's): the advance of B in 1/64
  // pixel, the design advance scaled as FreeType scales it unhinted; and the
  // ascent and descent in whole pixels (each rounded).
  int32_t Advance64(unsigned char B, int Pixels) const;
  int AscentPixels(int Pixels) const;
  int DescentPixels(int Pixels) const;

  // A table of the face ("OS/2", "glyf"), empty when it has none.
  std::string Table(std::string_view Tag) const;

private:
  TRLFontFile() = default;
  bool Load(const std::string& Path, int Index, std::string Data);

  std::string FPath;
  int FIndex = 0;
  std::string FFamily;
  std::string FData;  // the bytes of a face made from data
  int FEm = 1000;
  int32_t FAscender = 0, FDescender = 0;
  uint32_t FGlyph[256] = {};
  int32_t FAdvance[256] = {};
  int32_t FTop[256] = {};
  // FreeType's face, for the tables; one reader at a time.
  struct TFace;
  std::unique_ptr<TFace> FFace;
  mutable std::mutex FLock;
};

}  // namespace folha
