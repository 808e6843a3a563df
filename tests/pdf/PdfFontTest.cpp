// SPDX-License-Identifier: GPL-3.0-or-later
// The font table, standard and TrueType font objects, and the metrics behind them.
#include <gtest/gtest.h>

#include <QRawFont>
#include <algorithm>
#include <cstring>

#include "PdfTestUtil.h"
#include "filters/RLPDFFonts.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLFontFile.h"
#include "pages/RLMetaVCL.h"

namespace folha {
namespace {

using namespace pdftest;

struct TFontUse {
  const char* Name;
  uint8_t Style;
};

// A one-page document with one text per font use; the file must pass qpdf.
TPdfFile WriteWithFonts(const QTemporaryDir& Dir, const std::vector<TFontUse>& Uses, TPdfWriter& Writer) {
  TStore Store;
  Store.Add([&](TRLGraphicSurface& S) {
    int Y = 40;
    for (const TFontUse& U : Uses) {
      S.Font().Name = U.Name;
      S.Font().SetSize(8);
      S.Font().Style = U.Style;
      S.TextRectEx(Rect(40, Y, 400, Y + 14), 40, Y, U.Name, MetaTextAlignmentRight, MetaTextLayoutTop, 0);
      Y += 20;
    }
  });
  const std::string P = Dir.filePath(QStringLiteral("fonts.pdf")).toStdString();
  TPdfFile F(Writer.Run(Store, P));
  ExpectValidPdf(P);
  return F;
}

TEST(PdfFonts, NamesAndStyles) {
  QTemporaryDir Dir;
  TPdfWriter Writer;
  const TPdfFile F = WriteWithFonts(
      Dir,
      {{"Courier New", 0}, {"Times-Roman", fsItalic}, {"helvetica", fsBold},
       {"Arial", fsBold | fsItalic | fsUnderline}, {"ARIAL", fsBold | fsItalic | fsUnderline},
       {"Arial", fsItalic | fsStrikeOut}, {"Helvetica", fsBold}},
      Writer);
  // Fonts 8..12: "ARIAL" in the same style is font 4 again, "Helvetica" bold is
  // "helvetica" bold. Descriptors follow in writing order: 13, 14, 15.
  ASSERT_EQ(Writer.Filter.Fonts().size(), 5u);
  EXPECT_TRUE(HasLines(F.Object(4), {"/Font <<", "/F1 8 0 R", "/F2 9 0 R", "/F3 10 0 R", "/F4 11 0 R",
                                     "/F5 12 0 R", ">>"}));
  EXPECT_EQ(F.Object(8).rfind("8 0 obj <<\r\n/Type/Font/Subtype/TrueType/Name/F1/BaseFont/CourierNew\r\n", 0), 0u);
  EXPECT_NE(F.Object(8).find("/FontDescriptor 13 0 R\r\n"), std::string::npos);
  // Standard fonts: three lines, the name as recorded, the style not used.
  EXPECT_EQ(F.Object(9),
            "9 0 obj <<\r\n/Type/Font/Subtype/Type1/Name/F2/BaseFont/Times-Roman/Encoding/WinAnsiEncoding\r\n"
            ">> endobj\r\n");
  EXPECT_EQ(F.Object(10),
            "10 0 obj <<\r\n/Type/Font/Subtype/Type1/Name/F3/BaseFont/helvetica/Encoding/WinAnsiEncoding\r\n"
            ">> endobj\r\n");
  EXPECT_EQ(F.Object(11).rfind("11 0 obj <<\r\n/Type/Font/Subtype/TrueType/Name/F4/BaseFont/Arial,BoldItalic,Underline\r\n", 0), 0u);
  EXPECT_TRUE(HasLines(F.Object(14), {"/Type/FontDescriptor", "/FontName/Arial,BoldItalic,Underline"}));
  EXPECT_EQ(F.Object(12).rfind("12 0 obj <<\r\n/Type/Font/Subtype/TrueType/Name/F5/BaseFont/Arial,Italic,StrikeOut\r\n", 0), 0u);
  EXPECT_TRUE(HasLines(F.Object(15), {"/Type/FontDescriptor", "/FontName/Arial,Italic,StrikeOut"}));
  EXPECT_EQ(F.Offsets.size(), 15u);
  // Every text names its font by number.
  const std::string C = F.PageContent(0);
  for (const char* Tf : {"/F1 8 Tf", "/F2 8 Tf", "/F5 8 Tf"}) EXPECT_EQ(Count(C, Tf), 1) << Tf;
  EXPECT_EQ(Count(C, "/F3 8 Tf"), 2);
  EXPECT_EQ(Count(C, "/F4 8 Tf"), 2);
}

TEST(PdfFonts, WidthsAndDescriptor) {
  QTemporaryDir Dir;
  TPdfWriter Writer;
  const TPdfFile F = WriteWithFonts(Dir, {{"Verdana", fsItalic}}, Writer);
  TRLMetaFontMetrics M;
  FontMetricsOf("Verdana", fsItalic, M);
  ASSERT_EQ(M.FirstChar, 32);
  ASSERT_EQ(M.LastChar, 255);

  std::vector<std::string> Expected = {"/FirstChar 32", "/LastChar 255", "/Widths ["};
  std::string Line;
  for (int C = 32; C <= 255; ++C) {
    Line += std::to_string(M.Widths[C]) + " ";
    if ((C - 31) % 18 == 0 || C == 255) {
      Expected.push_back(Line);
      Line.clear();
    }
  }
  ASSERT_EQ(Expected.size(), 3u + 13u);  // twelve lines of 18, one of 8
  Expected.push_back("]");
  Expected.push_back("/FontDescriptor 9 0 R");
  Expected.push_back("/Encoding/WinAnsiEncoding");
  Expected.push_back(">> endobj");
  EXPECT_TRUE(HasLines(F.Object(8), Expected)) << F.Object(8);
  EXPECT_EQ(Count(Lines(F.Object(8))[17], " "), 8);

  const std::string Box = "/FontBBox [ " + std::to_string(M.FontBBoxLeft) + " " + std::to_string(M.FontBBoxBottom) +
                          " " + std::to_string(M.FontBBoxRight) + " " + std::to_string(M.FontBBoxTop) + " ]";
  auto N = [](const char* Key, int V) { return std::string(Key) + std::to_string(V); };
  EXPECT_EQ(F.Object(9), "9 0 obj <<\r\n/Type/FontDescriptor\r\n/FontName/Verdana,Italic\r\n/Flags 32\r\n" + Box +
                             "\r\n/MissingWidth 0\r\n/StemV 73\r\n/StemH 73\r\n" + N("/ItalicAngle ", M.ItalicAngle) +
                             "\r\n" + N("/CapHeight ", M.CapHeight) + "\r\n" + N("/XHeight ", M.XHeight) + "\r\n" +
                             N("/Ascent ", M.Ascent) + "\r\n" + N("/Descent ", M.Descent) + "\r\n" +
                             N("/Leading ", M.Leading) + "\r\n" + N("/MaxWidth ", M.MaxWidth) + "\r\n" +
                             N("/AvgWidth ", M.AvgWidth) + "\r\n>> endobj\r\n");
}

TEST(PdfFonts, MetricsOfTheResolvedFace) {
  // Cross-checked against Qt's own layout advances of the same face at an em of 1000.
  for (const uint8_t Style : {uint8_t(0), uint8_t(fsBold), uint8_t(fsItalic)}) {
    TRLMetaFontMetrics M;
    FontMetricsOf("Verdana", Style, M);
    const QRawFont Raw = QRawFont::fromFont(ToQFont("Verdana", 750, Style));
    ASSERT_DOUBLE_EQ(Raw.pixelSize(), 1000);
    int Max = 0;
    for (int C = M.FirstChar; C <= M.LastChar; ++C) {
      const QList<quint32> G = Raw.glyphIndexesForString(QString(QChar(AnsiCharToUnicode(uint8_t(C)))));
      const QList<QPointF> A = Raw.advancesForGlyphIndexes(G, QRawFont::UseDesignMetrics);
      ASSERT_EQ(A.size(), 1);
      EXPECT_NEAR(M.Widths[C], A[0].x(), 0.51) << "code " << C << " style " << int(Style);
      Max = std::max(Max, M.Widths[C]);
    }
    // Windows-1252 codes, not Latin-1: 0x80 is the euro sign, not a control.
    EXPECT_GT(M.Widths[0x80], 300);
    EXPECT_GT(M.Widths['W'], M.Widths['i']);
    EXPECT_GE(M.MaxWidth, Max);
    EXPECT_GT(M.AvgWidth, 0);
    EXPECT_GT(M.CapHeight, 600);
    EXPECT_LT(M.CapHeight, 800);
    EXPECT_GT(M.XHeight, 400);
    EXPECT_LT(M.XHeight, M.CapHeight);
    EXPECT_GT(M.Ascent, M.CapHeight);
    EXPECT_GT(M.Descent, 100);
    EXPECT_EQ(M.Leading, M.Ascent + M.Descent - 1000);
    EXPECT_LT(M.FontBBoxLeft, 0);
    EXPECT_GT(M.FontBBoxRight, 1000);
    EXPECT_LT(M.FontBBoxBottom, 0);
    EXPECT_GT(M.FontBBoxTop, M.Ascent - 1);
    EXPECT_EQ(M.Flags, 32);
    if (Style == fsItalic) {
      // A slant Qt makes up has no angle in any table: the italic case needs a
      // face that is italic itself (head.macStyle bit 1), and this says which
      // face it got instead. Raw.style() tells only what was asked for.
      const QByteArray Head = Raw.fontTable("head");
      ASSERT_GE(Head.size(), 46);
      ASSERT_TRUE(uint8_t(Head[45]) & 2)
          << "italic Verdana resolved to " << Raw.familyName().toStdString() << " " << Raw.styleName().toStdString()
          << ", an upright face: its oblique face is in fonts-dejavu-extra (scripts/packages.d/test-base.txt)";
      EXPECT_LT(M.ItalicAngle, 0) << Raw.familyName().toStdString() << " " << Raw.styleName().toStdString();
    } else {
      EXPECT_EQ(M.ItalicAngle, 0);
    }
  }
}

TEST(PdfFonts, MetricsErrors) {
  TRLMetaFontMetrics M;
  try {
    FontMetricsOf(nullptr, M);
    ADD_FAILURE() << "no error for a face that is not there";
  } catch (const ERLError& E) {
    EXPECT_STREQ(E.what(), "Invalid font for GetOutlineTextMetrics");
  }

  // A real face whose OS/2 table has been renamed away.
  const TToolResult Match = RunTool(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{file}"),
                                                                  QStringLiteral("DejaVu Sans")});
  ASSERT_EQ(Match.ExitCode, 0);
  std::string Data = ReadFile(Match.Out);
  ASSERT_GT(Data.size(), 12u) << Match.Out;
  const int Tables = (uint8_t(Data[4]) << 8) | uint8_t(Data[5]);
  bool Renamed = false;
  for (int I = 0; I < Tables; ++I) {
    const size_t Tag = 12 + 16 * static_cast<size_t>(I);
    if (Data.compare(Tag, 4, "OS/2") == 0) {
      Data[Tag] = 'X';
      Renamed = true;
    }
  }
  ASSERT_TRUE(Renamed);
  const std::unique_ptr<TRLFontFile> Stripped = TRLFontFile::FromData(Data);
  ASSERT_TRUE(Stripped);
  try {
    FontMetricsOf(Stripped.get(), M);
    ADD_FAILURE() << "no error for a face without OS/2 metrics";
  } catch (const ERLError& E) {
    EXPECT_STREQ(E.what(), "GetOutlineTextMetrics failed");
  }
}

}  // namespace
}  // namespace folha

namespace folha {
namespace {

TEST(PdfFonts, EmbeddedSubsetsOfTheResolvedFaces) {
  QTemporaryDir Dir;
  TPdfWriter Writer;
  Writer.Filter.EmbedFonts = true;
  // Verdana bold and regular are two faces (DejaVu Sans Bold and Book); the
  // standard font is the viewer's own and stays named only.
  const TPdfFile F = WriteWithFonts(Dir, {{"Verdana", fsBold}, {"Verdana", 0}, {"Helvetica", 0}}, Writer);
  const std::string Bytes = F.Bytes;
  EXPECT_EQ(Count(Bytes, "/FontFile2 "), 2);
  EXPECT_EQ(Count(Bytes, "/Length1 "), 2);
  EXPECT_NE(Bytes.find("/BaseFont/Helvetica/Encoding/WinAnsiEncoding"), std::string::npos);
  for (const char* Face : {"DejaVuSans-Bold", "DejaVuSans"}) {
    const size_t At = Bytes.find(std::string("+") + Face + "\r\n");
    ASSERT_NE(At, std::string::npos) << Face;
    // A subset tag of six capitals before the face's own name, in the font
    // dictionary and its descriptor alike.
    const std::string Name = Bytes.substr(At - 6, 7 + std::strlen(Face));
    EXPECT_TRUE(std::all_of(Name.begin(), Name.begin() + 6, [](char C) { return C >= 'A' && C <= 'Z'; })) << Name;
    EXPECT_NE(Bytes.find("/FontName/" + Name + "\r\n"), std::string::npos) << Name;
  }
  // Only the glyphs used: far smaller than the face (DejaVu Sans is 740 KB).
  const size_t Program = Bytes.find("/Length1 ");
  const long Size = std::stol(Bytes.substr(Program + 9));
  EXPECT_GT(Size, 1000);
  EXPECT_LT(Size, 40000);

  // The same document gives the same bytes (the tags follow the glyphs used).
  TPdfWriter Again;
  Again.Filter.EmbedFonts = true;
  QTemporaryDir Dir2;
  EXPECT_EQ(WriteWithFonts(Dir2, {{"Verdana", fsBold}, {"Verdana", 0}, {"Helvetica", 0}}, Again).Bytes, Bytes);
  // Without the option nothing is embedded.
  TPdfWriter Plain;
  QTemporaryDir Dir3;
  EXPECT_EQ(WriteWithFonts(Dir3, {{"Verdana", fsBold}, {"Verdana", 0}}, Plain).Bytes.find("/FontFile2"),
            std::string::npos);
}

}  // namespace
}  // namespace folha
