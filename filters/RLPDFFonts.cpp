#include "filters/RLPDFFonts.h"

#include <QByteArray>
#include <algorithm>
#include <QRawFont>
#include <QString>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMetaVCL.h"
#include "pages/RLTypes.h"

namespace folha {

namespace {

// TrueType tables are big-endian.
int32_t U16(const QByteArray& T, int Offset) {
  return (static_cast<uint8_t>(T[Offset]) << 8) | static_cast<uint8_t>(T[Offset + 1]);
}
int32_t S16(const QByteArray& T, int Offset) { return static_cast<int16_t>(U16(T, Offset)); }

}  // namespace

void FontMetricsOf(const QRawFont& Font, TRLMetaFontMetrics& M) {
  if (!Font.isValid()) throw ERLError("Invalid font for GetOutlineTextMetrics");
  const QByteArray Head = Font.fontTable("head");
  const QByteArray HHea = Font.fontTable("hhea");
  const QByteArray HMtx = Font.fontTable("hmtx");
  const QByteArray OS2 = Font.fontTable("OS/2");
  if (Head.size() < 54 || HHea.size() < 36 || OS2.size() < 78 || HMtx.size() < 4)
    throw ERLError("GetOutlineTextMetrics failed");
  const int UnitsPerEm = U16(Head, 18);
  if (UnitsPerEm <= 0) throw ERLError("GetOutlineTextMetrics failed");
  auto Em = [UnitsPerEm](double FontUnits) { return RLRound(FontUnits * 1000.0 / UnitsPerEm); };
  // QRawFont's own metrics are in pixels of its size.
  const double PixelScale = Font.pixelSize() > 0 ? 1000.0 / Font.pixelSize() : 0.0;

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
  // The OS/2 cap and x heights are optional (DejaVu has none); QRawFont derives
  // them from the outlines when they are missing.
  M.CapHeight = RLRound(Font.capHeight() * PixelScale);
  M.XHeight = RLRound(Font.xHeight() * PixelScale);
  const QByteArray Post = Font.fontTable("post");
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
  auto Advance = [&](quint32 Glyph) {
    const int I = std::min(static_cast<int>(Glyph), HMtxEntries - 1);
    return Em(U16(HMtx, I * 4));
  };
  QString Codes;
  for (int C = 32; C <= 255; ++C) Codes.append(QChar(AnsiCharToUnicode(static_cast<unsigned char>(C))));
  const QList<quint32> Glyphs = Font.glyphIndexesForString(Codes);
  int First = -1, Last = -1;
  for (int C = 32; C <= 255; ++C) {
    const quint32 G = C - 32 < Glyphs.size() ? Glyphs[C - 32] : 0;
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
  // 750 points on a 96 dpi canvas is an em of 1000 pixels.
  const QFont F = ToQFont(Name, 750, Style);
  const QRawFont Raw = QRawFont::fromFont(F);
  FontMetricsOf(Raw, Metrics);
}

}  // namespace folha
