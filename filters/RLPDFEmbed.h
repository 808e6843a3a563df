// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Subsets of the faces the PDF writer's fonts resolve to, for embedding: the
// glyphs of the codes a document uses, as a TrueType font program (FontFile2).
// HarfBuzz's hb-subset does the subsetting.
#include <bitset>
#include <cstdint>
#include <string>

namespace folha {

struct TRLFontSubset {
  std::string Program;         // a complete TrueType font, holding only the glyphs used
  std::string PostScriptName;  // of the resolved face; empty when it has none
};

// The subset of the face that Name and Style (bold and italic bits) resolve to
// (the face FontMetricsOf measures), keeping the glyphs of the Windows-1252
// codes set in Used. Throws ERLError naming the font when the face has no
// TrueType outlines or the subsetting fails.
TRLFontSubset SubsetFontOf(const std::string& Name, uint8_t Style, const std::bitset<256>& Used);

// Six capital letters that prefix a subset's name ("ABCDEF+Name"), the same for
// the same name and glyphs.
std::string SubsetTag(const std::string& Name, const std::bitset<256>& Used);

}  // namespace folha
