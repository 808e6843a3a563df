// SPDX-License-Identifier: GPL-3.0-or-later
// File layout: header, info, catalog, pages, resources, page tree, xref, trailer.
#include <gtest/gtest.h>

#include "PdfTestUtil.h"
#include "pages/RLConsts.h"

namespace folha {
namespace {

using namespace pdftest;

// Writes small documents through one filter and compares the resulting bytes with expected
// objects, numbers and offsets. Each test records pages as drawing callbacks in the store, has the
// writer turn them into a file in a temporary directory, then inspects the returned bytes and
// validates the file on disk. Objects 1 to 4 are the info, catalog, page tree and resources; page
// objects are numbered from 5. GoogleTest builds a new fixture for every test, so anything that
// must survive from one document to the next has to be exercised inside a single test.
class PdfDocument : public testing::Test {
protected:
  std::string Path(const char* Name) { return Dir.filePath(QString::fromLatin1(Name)).toStdString(); }
  QTemporaryDir Dir;
  TStore Store;
  TPdfWriter Writer;
};

// Sets name, size and style on every call, so no text depends on the font left by the call before.
// The size of 9 is what the content checks look for as "9 Tf".
void Text(TRLGraphicSurface& S, const char* Font, uint8_t Style, const TRect& R, const std::string& T) {
  S.Font().Name = Font;
  S.Font().SetSize(9);
  S.Font().Style = Style;
  S.TextRectEx(R, R.Left + 2, R.Top + 2, T, MetaTextAlignmentLeft, MetaTextLayoutTop, MetaTextFlagAutoSize);
}

TEST_F(PdfDocument, WithoutPagesIsComplete) {
  // The filter's constructor fills in a creator text, which would otherwise add a line to object 1
  // and shift every later offset.
  Writer.Filter.DocumentInfo = TRLPDFFilterDocumentInfo{};  // only the creation date is left
  const std::string P = Path("empty.pdf");
  const std::string B = Writer.Run(Store, P);
  // Every byte of the smallest document, offsets included.
  const std::string Expected =
      "%PDF-1.2\r\n"
      "1 0 obj <<\r\n/CreationDate(D:20260102030405)\r\n>> endobj\r\n"
      "2 0 obj <<\r\n/Type/Catalog\r\n/Pages 3 0 R\r\n>> endobj\r\n"
      "4 0 obj <<\r\n/ProcSet [ /PDF/Text/ImageB ]\r\n/Font <<\r\n>>\r\n/XObject <<\r\n>>\r\n>> endobj\r\n"
      "3 0 obj <<\r\n/Type/Pages\r\n/Count 0\r\n/MediaBox [ 0 0 595.5 842.25 ]\r\n/Kids [ ]\r\n>> endobj\r\n"
      "xref\r\n0 5\r\n0000000000 65535 f\r\n0000000010 00000 n\r\n0000000066 00000 n\r\n"
      "0000000203 00000 n\r\n0000000118 00000 n\r\n"
      "trailer\r\n<<\r\n/Size 5\r\n/Root 2 0 R\r\n/Info 1 0 R\r\n>>\r\n"
      "startxref\r\n292\r\n%%EOF\r\n";
  // The header takes 10 bytes and object 1 takes 56, so object 2 starts at 66. Object 4 is written
  // before object 3, hence 118 for entry 4 and 203 for entry 3. Object 3 is 89 bytes long, which
  // puts xref at 203 + 89 = 292.
  EXPECT_EQ(B, Expected);
  ExpectValidPdf(P);
}

TEST_F(PdfDocument, OffsetsAndInfo) {
  // A hex escape runs on over every following hex digit; it ends here because "r" is not one. A
  // letter from a to f would need a split literal.
  Writer.Filter.DocumentInfo.Title = "Invent\xE1rio";
  Writer.Filter.DocumentInfo.Author = "Jo\xE3o";
  Store.Add([](TRLGraphicSurface& S) { Text(S, "Verdana", 0, Rect(100, 50, 300, 70), "um"); });
  Store.Add([](TRLGraphicSurface& S) { Text(S, "Verdana", 0, Rect(100, 50, 300, 70), "dois"); });
  const std::string P = Path("two.pdf");
  const TPdfFile F(Writer.Run(Store, P));
  ExpectValidPdf(P);

  // Every cross-reference entry points at the line that begins its object.
  ASSERT_EQ(F.Offsets.size(), 12u);  // 4 + 3 per page + font + descriptor
  // Offsets is indexed from 0 and objects from 1. The compared length is the digits of N plus the
  // 6 characters of " 0 obj".
  for (size_t N = 1; N <= F.Offsets.size(); ++N)
    EXPECT_EQ(F.Bytes.compare(F.Offsets[N - 1], std::to_string(N).size() + 6, std::to_string(N) + " 0 obj"), 0)
        << "object " << N;
  EXPECT_EQ(F.Offset(1), 10);
  // As many object headers as table entries, so no object is written without an entry.
  EXPECT_EQ(Count(F.Bytes, "0 obj"), 12);

  // Info strings in key order, as given; the creator text of the pack.
  EXPECT_EQ(F.Object(1),
            "1 0 obj <<\r\n/CreationDate(D:20260102030405)\r\n/Title(Invent\xE1rio)\r\n/Author(Jo\xE3o)\r\n"
            "/Creator(" + RLCreatorText() + ")\r\n>> endobj\r\n");
  EXPECT_EQ(RLCreatorText().rfind("Folha v1.0", 0), 0u);

  // Page 1: 5, its contents 6 and length 7, then the font 8 that its text uses
  // first; page 2: 9, 10, 11; the font's descriptor 12 at the close.
  EXPECT_EQ(F.Kids(), (std::vector<int>{5, 9}));
  EXPECT_EQ(F.Object(5),
            "5 0 obj <<\r\n/Type/Page\r\n/Parent 3 0 R\r\n/Resources 4 0 R\r\n"
            "/MediaBox [ 0 0 595.5 842.25 ]\r\n/Contents 6 0 R\r\n>> endobj\r\n");
  EXPECT_TRUE(HasLines(F.Object(6), {"6 0 obj <<", "/Length 7 0 R", ">>", "stream"}));
  // The length is an object of its own after the stream, and must equal the stream's byte count
  // exactly.
  EXPECT_EQ(F.Object(7), "7 0 obj\r\n" + std::to_string(F.StreamOf(6).size()) + "\r\nendobj\r\n");
  EXPECT_EQ(F.Object(11), "11 0 obj\r\n" + std::to_string(F.StreamOf(10).size()) + "\r\nendobj\r\n");
  EXPECT_TRUE(HasLines(F.Object(4), {"/Font <<", "/F1 8 0 R", ">>", "/XObject <<", ">>"}));
  EXPECT_TRUE(HasLines(F.Object(3), {"/Count 2", "/MediaBox [ 0 0 595.5 842.25 ]", "/Kids [ 5 0 R 9 0 R ]"}));
  EXPECT_NE(F.Object(12).find("/Type/FontDescriptor"), std::string::npos);
  // Size counts the free entry 0 as well: 12 objects give 13.
  EXPECT_NE(F.Bytes.find("trailer\r\n<<\r\n/Size 13\r\n/Root 2 0 R\r\n/Info 1 0 R\r\n>>\r\n"), std::string::npos);
  // The content ends with the CR LF of its last line, which the length counts.
  const std::string C = F.StreamOf(6);
  EXPECT_EQ(C.substr(C.size() - 3), "Q\r\n");
}

TEST_F(PdfDocument, OnePageTwoFontsNumbering) {
  Store.Add([](TRLGraphicSurface& S) {
    Text(S, "Verdana", fsBold, Rect(100, 50, 300, 70), "Relat\xF3rios");
    Text(S, "Verdana", 0, Rect(100, 80, 300, 100), "linha");
    Text(S, "VERDANA", fsBold, Rect(100, 110, 300, 130), "de novo");  // the same font as the first
  });
  const std::string P = Path("fonts.pdf");
  const TPdfFile F(Writer.Run(Store, P));
  ExpectValidPdf(P);
  // 4 fixed objects, 3 for the page, 2 fonts and 2 descriptors.
  ASSERT_EQ(F.Offsets.size(), 11u);  // 12 entries with the free one
  EXPECT_NE(F.Bytes.find("xref\r\n0 12\r\n"), std::string::npos);
  EXPECT_EQ(F.Object(8).rfind("8 0 obj <<\r\n/Type/Font/Subtype/TrueType/Name/F1/BaseFont/Verdana,Bold\r\n", 0), 0u);
  EXPECT_EQ(F.Object(9).rfind("9 0 obj <<\r\n/Type/Font/Subtype/TrueType/Name/F2/BaseFont/Verdana\r\n", 0), 0u);
  EXPECT_NE(F.Object(8).find("/FontDescriptor 10 0 R\r\n/Encoding/WinAnsiEncoding\r\n>> endobj"), std::string::npos);
  EXPECT_NE(F.Object(9).find("/FontDescriptor 11 0 R\r\n"), std::string::npos);
  EXPECT_TRUE(HasLines(F.Object(10), {"10 0 obj <<", "/Type/FontDescriptor", "/FontName/Verdana,Bold"}));
  EXPECT_TRUE(HasLines(F.Object(11), {"11 0 obj <<", "/Type/FontDescriptor", "/FontName/Verdana"}));
  EXPECT_TRUE(HasLines(F.Object(4), {"/Font <<", "/F1 8 0 R", "/F2 9 0 R", ">>"}));
  const std::string C = F.PageContent(0);
  // The third text returns to F1 after F2, so the font is selected again: two selections for one
  // font object.
  EXPECT_EQ(Count(C, "/F1 9 Tf"), 2);
  EXPECT_EQ(Count(C, "/F2 9 Tf"), 1);
  // A descriptor follows its font at once.
  EXPECT_LT(F.Offset(8), F.Offset(10));
  // File order is therefore 8, 10, 9, although fonts take their numbers on first use and
  // descriptors only later. Code reading the file must go by offsets, not by number order.
  EXPECT_LT(F.Offset(10), F.Offset(9));
}

TEST_F(PdfDocument, SecondDocumentStartsAfresh) {
  Store.Add([](TRLGraphicSurface& S) {
    Text(S, "Verdana", 0, Rect(100, 50, 300, 70), "x");
    TGraphic G{TGraphic::gkBitmap, QImage(2, 2, QImage::Format_RGB32)};
    // QImage leaves the pixels of a new image uninitialised.
    G.Image.fill(Qt::red);
    S.StretchDraw(Rect(10, 10, 20, 20), G);
  });
  const std::string First = Writer.Run(Store, Path("a.pdf"));
  TStore Empty;
  const std::string P = Path("b.pdf");
  // The same writer runs again, so fonts or images kept from the first document would show up in
  // the resources of this one.
  const TPdfFile F(Writer.Run(Empty, P));
  ExpectValidPdf(P);
  EXPECT_EQ(F.Offsets.size(), 4u);
  EXPECT_TRUE(HasLines(F.Object(4), {"/Font <<", ">>", "/XObject <<", ">>"}));
  // Shows that the first document did hold an image; without it the empty XObject check would
  // prove nothing.
  EXPECT_NE(First.find("/Image1 "), std::string::npos);
  // The options are set by every document, whatever they held.
  EXPECT_EQ(Writer.Filter.FontEncoding, feWinAnsiEncoding);
  EXPECT_EQ(Writer.Filter.ViewerOptions, 1 << voRegular);
}

TEST_F(PdfDocument, PageWithoutObjects) {
  Store.Add([](TRLGraphicSurface&) {});
  const std::string P = Path("blank.pdf");
  const TPdfFile F(Writer.Run(Store, P));
  ExpectValidPdf(P);
  // A page that draws nothing still gets its contents and length objects, but no operators of its
  // own.
  EXPECT_EQ(F.StreamOf(6), "");
  EXPECT_EQ(F.Object(7), "7 0 obj\r\n0\r\nendobj\r\n");
}

TEST(PdfFilter, Identity) {
  SetRLLanguage(TRLLanguage::English);
  TRLPDFFilter English;
  SetRLLanguage(TRLLanguage::Portuguese);
  TRLPDFFilter Portuguese;
  EXPECT_EQ(English.DefaultExt, ".pdf");
  // Read after the switch to Portuguese: the display name is fixed when the filter is constructed.
  EXPECT_EQ(English.FDisplayName.toStdString(), "PDF Document");
  EXPECT_EQ(Portuguese.FDisplayName.toStdString(), "Documento PDF");
  EXPECT_EQ(Portuguese.DocumentInfo.Creator, RLCreatorText());
  EXPECT_TRUE(Portuguese.DocumentInfo.Title.empty());
  EXPECT_EQ(Portuguese.FontEncoding, feNoEncoding);  // until a document is opened
  // The lookup ignores case. Both filters match, so the result depends on construction order, and
  // a PDF filter still alive from elsewhere could be found instead.
  EXPECT_EQ(SaveFilterByFileExt("RELATORIO.PDF"), &English);  // the first live one
}

}  // namespace
}  // namespace folha
