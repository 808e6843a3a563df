// SPDX-License-Identifier: GPL-3.0-or-later
#include "filters/RLPDFFonts.h"

#include <algorithm>

#include "pages/RLError.h"
#include "pages/RLFontFile.h"
#include "pages/RLTypes.h"

namespace folha {

namespace {

// TrueType tables are big-endian.
int32_t U16(const std::string& T, size_t Offset) {
  return (static_cast<uint8_t>(T[Offset]) << 8) | static_cast<uint8_t>(T[Offset + 1]);
}
int32_t S16(const std::string& T, size_t Offset) { return static_cast<int16_t>(U16(T, Offset)); }

}  // namespace

void FontMetricsOf(const TRLFontFile* Face, TRLMetaFontMetrics& M) {
  if (!Face) throw ERLError("Invalid font for GetOutlineTextMetrics");
  const std::string Head = Face->Table("head");
  const std::string HHea = Face->Table("hhea");
  const std::string HMtx = Face->Table("hmtx");
  const std::string OS2 = Face->Table("OS/2");
  if (Head.size() < 54 || HHea.size() < 36 || OS2.size() < 78 || HMtx.size() < 4)
    throw ERLError("GetOutlineTextMetrics failed");
  const int UnitsPerEm = U16(Head, 18);
  if (UnitsPerEm <= 0) throw ERLError("GetOutlineTextMetrics failed");
  auto Em = [UnitsPerEm](double FontUnits) { return RLRound(FontUnits * 1000.0 / UnitsPerEm); };

  M = TRLMetaFontMetrics{};  // Flags 32, the rest zero
  M.FontBBoxLeft = Em(S16(Head, 36));
  M.FontBBoxBottom = Em(S16(Head, 38));
  M.FontBBoxRight = Em(S16(Head, 40));
  M.FontBBoxTop = Em(S16(Head, 42));
  M.MaxWidth = Em(U16(HHea, 10));
  M.AvgWidth = Em(S16(OS2, 2));
  M.Ascent = Em(U16(OS2, 74));
  M.Descent = Em(U16(OS2, 76));
  M.Leading = M.Ascent + M.Descent - 1000;
  // The OS/2 cap and x heights are there from version 2 on (DejaVu's is older):
  // else the tops of H and x.
  const int Version = U16(OS2, 0);
  const int32_t Cap = Version >= 2 && OS2.size() >= 90 ? S16(OS2, 88) : 0;
  const int32_t X = Version >= 2 && OS2.size() >= 88 ? S16(OS2, 86) : 0;
  M.CapHeight = Em(Cap != 0 ? Cap : Face->GlyphTop('H'));
  M.XHeight = Em(X != 0 ? X : Face->GlyphTop('x'));
  const std::string Post = Face->Table("post");
  if (Post.size() >= 8) {
    const double Angle = S16(Post, 4) + U16(Post, 6) / 65536.0;
    M.ItalicAngle = RLRound(Angle);
  }

  // Advances of the Windows-1252 codes 32..255 from hmtx: a glyph index at or
  // beyond numberOfHMetrics takes the last advance; a code without a glyph
  // gets the advance of the missing-glyph shape, as the system would draw it.
  const int HMetrics = U16(HHea, 34);
  const int HMtxEntries = std::min(HMetrics, static_cast<int>(HMtx.size() / 4));
  if (HMtxEntries <= 0) throw ERLError("GetOutlineTextMetrics failed");
  auto Advance = [&](uint32_t Glyph) {
    const int I = static_cast<int>(std::min<uint32_t>(Glyph, static_cast<uint32_t>(HMtxEntries - 1)));
    return Em(U16(HMtx, static_cast<size_t>(I) * 4));
  };
  int First = -1, Last = -1;
  for (int C = 32; C <= 255; ++C) {
    const uint32_t G = Face->Glyph(static_cast<unsigned char>(C));
    M.Widths[C] = Advance(G);
    if (G != 0) {
      if (First < 0) First = C;
      Last = C;
    }
  }
  M.FirstChar = First < 0 ? 32 : First;
  M.LastChar = Last < 0 ? 255 : Last;
}

void FontMetricsOf(const std::string& Name, uint8_t Style, TRLMetaFontMetrics& Metrics) {
  FontMetricsOf(TRLFontFile::Of(Name, Style), Metrics);
}

}  // namespace folha
