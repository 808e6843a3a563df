// SPDX-License-Identifier: GPL-3.0-or-later
#include "filters/RLPDFEmbed.h"

#include <hb-ot.h>
#include <hb-subset.h>

#include <memory>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLFontFile.h"
#include "pages/RLMessages.h"

namespace folha {
namespace {

// The tables of a TrueType font program; layout, colour and bitmap tables are
// of no use to a PDF viewer drawing single glyphs.
const char* const kTables[] = {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp",
                               "name", "OS/2", "post", "cvt ", "fpgm", "prep", "gasp"};

hb_tag_t Tag(const char* T) { return HB_TAG(T[0], T[1], T[2], T[3]); }

template <typename T, void (*Destroy)(T*)>
struct THb {
  void operator()(T* P) const { Destroy(P); }
};
using TBlob = std::unique_ptr<hb_blob_t, THb<hb_blob_t, hb_blob_destroy>>;
using TFace = std::unique_ptr<hb_face_t, THb<hb_face_t, hb_face_destroy>>;
using TInput = std::unique_ptr<hb_subset_input_t, THb<hb_subset_input_t, hb_subset_input_destroy>>;

TBlob BlobOf(const std::string& Bytes) {
  // HarfBuzz copies the bytes: the blob outlives the string.
  return TBlob(
      hb_blob_create(Bytes.data(), static_cast<unsigned>(Bytes.size()), HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr));
}

}  // namespace

TRLFontSubset SubsetFontOf(const std::string& Name, uint8_t Style, const std::bitset<256>& Used) {
  auto Fail = [&](TRLMsg Why) { return ERLError(RLMsg(TRLMsg::FontNotEmbedded, Name, RLMsg(Why))); };
  // The face FontMetricsOf measures, so the widths written match the glyphs.
  const TRLFontFile* File = TRLFontFile::Of(Name, Style);
  if (!File) throw Fail(TRLMsg::FontNoFace);
  // The resolved face's tables gathered into a font of their own: the face
  // may sit in a collection.
  TFace Builder(hb_face_builder_create());
  bool Outlines = true;
  for (const char* T : kTables) {
    const std::string Table = File->Table(T);
    if (Table.empty()) {
      if (std::string_view(T) == "glyf" || std::string_view(T) == "loca") Outlines = false;
      continue;
    }
    TBlob Blob = BlobOf(Table);
    if (!hb_face_builder_add_table(Builder.get(), Tag(T), Blob.get())) throw Fail(TRLMsg::OutOfMemory);
  }
  if (!Outlines) throw Fail(TRLMsg::FontNoOutlines);
  TBlob Whole(hb_face_reference_blob(Builder.get()));
  TFace Face(hb_face_create(Whole.get(), 0));

  TInput Input(hb_subset_input_create_or_fail());
  if (!Input) throw Fail(TRLMsg::OutOfMemory);
  hb_set_t* Unicodes = hb_subset_input_unicode_set(Input.get());
  for (int C = 32; C < 256; ++C)
    if (Used[static_cast<size_t>(C)]) hb_set_add(Unicodes, AnsiCharToUnicode(static_cast<unsigned char>(C)));
  // Viewers look glyphs up through the font's own Unicode cmap (a
  // non-symbolic TrueType font with WinAnsiEncoding); hinting stays.
  TFace Subset(hb_subset_or_fail(Face.get(), Input.get()));
  if (!Subset) throw Fail(TRLMsg::FontSubsetFailed);
  TBlob Out(hb_face_reference_blob(Subset.get()));
  unsigned Length = 0;
  const char* Data = hb_blob_get_data(Out.get(), &Length);
  if (!Data || Length == 0) throw Fail(TRLMsg::FontSubsetEmpty);

  TRLFontSubset Result;
  Result.Program.assign(Data, Length);
  char Buffer[128];
  unsigned Size = sizeof Buffer;
  if (hb_ot_name_get_utf8(Face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &Size, Buffer) > 0) {
    // A PDF name: printable ASCII without delimiters.
    for (const char* P = Buffer; *P; ++P)
      if (*P > 32 && *P < 127 && std::string_view("()<>[]{}/%#").find(*P) == std::string_view::npos)
        Result.PostScriptName += *P;
  }
  return Result;
}

std::string SubsetTag(const std::string& Name, const std::bitset<256>& Used) {
  // FNV-1a over the name and the codes.
  uint64_t H = 1469598103934665603ull;
  auto Mix = [&H](unsigned char B) {
    H ^= B;
    H *= 1099511628211ull;
  };
  for (const char C : Name) Mix(static_cast<unsigned char>(C));
  for (size_t C = 0; C < 256; ++C)
    if (Used[C]) Mix(static_cast<unsigned char>(C));
  std::string Tag(6, 'A');
  for (char& C : Tag) {
    C = static_cast<char>('A' + H % 26);
    H /= 26;
  }
  return Tag;
}

}  // namespace folha
