// SPDX-License-Identifier: GPL-3.0-or-later
// The record-level cases written as files and read back by xlrd: what a reader
// makes of the shared strings and their continuations, the row blocks, the merged
// areas and the fonts, colours and alignments of the cells.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include "XLSReaders.h"
#include "XLSTestUtil.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"

using namespace folha;
using namespace folha::xlstest;

namespace {

struct XLSReadBack : ::testing::Test {
  void SetUp() override {
    SetRLLanguage(TRLLanguage::Portuguese);
    F.FileName = (Dir.path() + QStringLiteral("/book.xls")).toStdString();
    F.OpenDocument();
  }
  TRLXLSRange* Text(TRLXLSWorksheet* S, int C1, int R1, int C2, int R2, const std::string& V) {
    TRLXLSRange* R = S->FindRange(C1, R1, C2, R2, true);
    R->SetValue(V);
    return R;
  }
  // The first sheet as xlrd reads it.
  QJsonObject Read() {
    F.CloseDocument();
    std::string Error;
    const QJsonObject Book = ReadWithXlrd(F.FileName, &Error);
    EXPECT_TRUE(Error.empty()) << Error;
    return Book[QStringLiteral("sheets")].toArray()[0].toObject();
  }
  QTemporaryDir Dir;
  TRLXLSFilter F;
};

// Value of the cell at (Row, Col), or null.
QJsonValue CellAt(const QJsonObject& Sheet, int Row, int Col) {
  for (const auto& C : Sheet[QStringLiteral("cells")].toArray()) {
    const QJsonArray A = C.toArray();
    if (A[0].toInt() == Row && A[1].toInt() == Col) return A[2];
  }
  return QJsonValue::Null;
}

// Font and alignment of the cell at (Row, Col): [name, height, weight, italic,
// underline type, RRGGBB, horizontal, vertical]. Weight and underline type are the
// fields readers go by, not the redundant option bits.
QJsonArray FormatAt(const QJsonObject& Sheet, int Row, int Col) {
  for (const auto& C : Sheet[QStringLiteral("formats")].toArray()) {
    QJsonArray A = C.toArray();
    if (A[0].toInt() == Row && A[1].toInt() == Col) {
      A.removeFirst();
      A.removeFirst();
      return A;
    }
  }
  return {};
}

TEST_F(XLSReadBack, SharedStringsAndRowBlocks) {
  // Long texts that fill the SST and continue inside CONTINUE records, a string
  // header that starts a CONTINUE record, more than eight strings (EXTSST buckets),
  // and rows in two blocks with rows without cells between them.
  TRLXLSWorksheet* S = F.Workbook().AddSheet();
  const std::vector<std::string> Long = LongTexts("end");
  for (int R = 0; R < 4; ++R) Text(S, 0, R, 0, R, Long[static_cast<size_t>(R)]);
  for (int R = 4; R < 40; R += 2) Text(S, R % 3, R, R % 3, R, "linha " + std::to_string(R) + " \x80");
  Text(S, 1, 41, 1, 41, "duas\r\nlinhas");
  for (int R = 0; R < 42; ++R) S->FindRow(R, true);

  const QJsonObject Sheet = Read();
  EXPECT_EQ(Sheet[QStringLiteral("name")].toString(), QStringLiteral("P\u00E1gina1"));
  EXPECT_EQ(Sheet[QStringLiteral("rows")].toInt(), 42);
  for (int R = 0; R < 4; ++R)
    EXPECT_EQ(CellAt(Sheet, R, 0).toString(), FromAnsi(Long[static_cast<size_t>(R)])) << "row " << R;
  for (int R = 4; R < 40; R += 2)
    EXPECT_EQ(CellAt(Sheet, R, R % 3).toString(), QStringLiteral("linha %1 \u20AC").arg(R)) << "row " << R;
  EXPECT_EQ(CellAt(Sheet, 41, 1).toString(), QStringLiteral("duas\nlinhas"));
  EXPECT_EQ(Sheet[QStringLiteral("cells")].toArray().size(), 4 + 18 + 1);
}

TEST_F(XLSReadBack, MergedAreasBeyondOneRecord) {
  // The range over columns 2 to 4 and rows 5 to 6, then more merged areas than
  // one MERGEDCELLS record holds.
  TRLXLSWorksheet* S = F.Workbook().AddSheet();
  Text(S, 2, 5, 4, 6, "merged");
  for (int R = 10; R < 1110; ++R) Text(S, 0, R, 1, R, std::to_string(R));
  const QJsonObject Sheet = Read();
  const QJsonArray Merged = Sheet[QStringLiteral("merged")].toArray();
  ASSERT_EQ(Merged.size(), 1101);
  // xlrd gives (first row, last row + 1, first column, last column + 1).
  EXPECT_EQ(Merged[0].toArray(), (QJsonArray{5, 7, 2, 5}));
  EXPECT_EQ(Merged[1100].toArray(), (QJsonArray{1109, 1110, 0, 2}));
  EXPECT_EQ(CellAt(Sheet, 5, 2).toString(), QStringLiteral("merged"));
  EXPECT_EQ(CellAt(Sheet, 1109, 0).toString(), QStringLiteral("1109"));
}

TEST_F(XLSReadBack, FontsColoursAndAlignmentsOfThePage) {
  TRLGraphicSurface Page;
  const struct {
    int Style;
    TColor Color;
    TRLMetaTextAlignment Align;
    TRLMetaTextLayout Layout;
  } Cases[] = {
      {0, clBlack, MetaTextAlignmentLeft, MetaTextLayoutTop},
      {fsBold, clBlack, MetaTextAlignmentRight, MetaTextLayoutBottom},
      {fsItalic | fsUnderline, 0x563412, MetaTextAlignmentCenter, MetaTextLayoutCenter},  // R 12 G 34 B 56
      {0, 0x0000FF, MetaTextAlignmentJustify, MetaTextLayoutJustify},                      // red
  };
  int Y = 0;
  for (const auto& C : Cases) {
    TFont Font;
    Font.Name = "Verdana";
    Font.SetSize(Y == 0 ? 9 : 12);
    Font.Style = static_cast<uint8_t>(C.Style);
    Font.Color = C.Color;
    Page.SetFont(Font);
    Page.TextRectEx(Rect(0, Y, 200, Y + 16), 0, Y, "texto " + std::to_string(Y), C.Align, C.Layout,
                    MetaTextFlagAutoSize);
    Y += 20;
  }
  F.WritePage(&Page);
  const QJsonObject Sheet = Read();
  const QJsonArray Expected[] = {
      {QStringLiteral("Verdana"), 180, 400, false, 0, QStringLiteral("000000"), 1, 0, false},
      {QStringLiteral("Verdana"), 240, 700, false, 0, QStringLiteral("000000"), 3, 2, true},
      {QStringLiteral("Verdana"), 240, 400, true, 1, QStringLiteral("123456"), 2, 1, false},
      {QStringLiteral("Verdana"), 240, 400, false, 0, QStringLiteral("FF0000"), 5, 3, false},
  };
  for (int R = 0; R < 4; ++R) {
    EXPECT_EQ(CellAt(Sheet, R, 0).toString(), QStringLiteral("texto %1").arg(20 * R));
    EXPECT_EQ(FormatAt(Sheet, R, 0), Expected[R])
        << "row " << R << ": " << QJsonDocument(FormatAt(Sheet, R, 0)).toJson(QJsonDocument::Compact).toStdString();
  }
}

}  // namespace
