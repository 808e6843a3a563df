// SPDX-License-Identifier: GPL-3.0-or-later
// Workbooks written through the filter's run, read back by xlrd.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>

#include "XLSReaders.h"
#include "XLSTestUtil.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::xlstest;

namespace {

QJsonArray Cell(int Row, int Col, const QJsonValue& V) { return QJsonArray{Row, Col, V}; }
QString A(const std::string& Ansi) { return FromAnsi(Ansi); }

bool HasCell(const QJsonObject& Sheet, int Row, int Col, const QJsonValue& V) {
  for (const auto& C : Sheet[QStringLiteral("cells")].toArray())
    if (C.toArray() == Cell(Row, Col, V)) return true;
  return false;
}

struct XLSReaders : ::testing::Test {
  QTemporaryDir Dir;
  std::string Path(const char* Name) { return (Dir.path() + QLatin1Char('/') + QLatin1String(Name)).toStdString(); }
};

TEST_F(XLSReaders, InventoryRunThroughThePageStore) {
  TRLGraphicStorage Store(this);
  for (int P = 0; P < 3; ++P) {
    auto Page = std::make_unique<TRLGraphicSurface>();
    InventoryPage(*Page, 1 + 60 * P, 60);
    Store.Add(std::move(Page));
  }
  TRLXLSFilter F;
  F.ShowProgress = false;
  F.FileName = Path("inventario.xls");
  F.FilterPages(&Store, 1, -1, false);

  std::string Error;
  const QJsonObject Book = ReadWithXlrd(F.FileName, &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  EXPECT_EQ(Book[QStringLiteral("user")].toString(), QStringLiteral("Folha"));
  const QJsonArray Sheets = Book[QStringLiteral("sheets")].toArray();
  ASSERT_EQ(Sheets.size(), 3);
  for (int P = 0; P < 3; ++P) {
    const QJsonObject S = Sheets[P].toObject();
    EXPECT_EQ(S[QStringLiteral("name")].toString(), QStringLiteral("P\u00E1gina%1").arg(P + 1));
    EXPECT_EQ(S[QStringLiteral("rows")].toInt(), 62);
    EXPECT_EQ(S[QStringLiteral("cols")].toInt(), 4);
    EXPECT_TRUE(HasCell(S, 0, 0, A("Relat\xF3rios Gerenciais")));
    EXPECT_TRUE(HasCell(S, 1, 1, A("Descri\xE7\xE3o")));
    EXPECT_TRUE(HasCell(S, 1, 3, QStringLiteral("Custo")));
    for (int I : {0, 31, 59}) {
      const int N = 1 + 60 * P + I;
      EXPECT_TRUE(HasCell(S, 2 + I, 0, QString::number(100000 + N))) << N;
      EXPECT_TRUE(HasCell(S, 2 + I, 1, A("Parafuso sextavado a\xE7o inox " + std::to_string(N)))) << N;
      EXPECT_TRUE(HasCell(S, 2 + I, 3, QString::number(N % 97) + QStringLiteral(",50"))) << N;
    }
    // The title spans the first two columns.
    EXPECT_EQ(S[QStringLiteral("merged")].toArray(), (QJsonArray{QJsonArray{0, 1, 0, 2}}));
  }
}

TEST_F(XLSReaders, BackgroundRun) {
  auto* Store = new TRLGraphicStorage;  // without owner: freed by its last user
  for (int P = 0; P < 4; ++P) {
    auto Page = std::make_unique<TRLGraphicSurface>();
    InventoryPage(*Page, 1 + 40 * P, 40);
    Store->Add(std::move(Page));
  }
  TRLXLSFilter F;
  F.ShowProgress = false;
  F.FileName = Path("fundo.xls");
  F.FilterPages(Store, 2, 3, true);
  WaitForBackgroundRuns();
  std::string Error;
  const QJsonObject Book = ReadWithXlrd(F.FileName, &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  const QJsonArray Sheets = Book[QStringLiteral("sheets")].toArray();
  ASSERT_EQ(Sheets.size(), 2);  // pages 2 and 3
  EXPECT_TRUE(HasCell(Sheets[0].toObject(), 2, 0, QStringLiteral("100041")));
  EXPECT_TRUE(HasCell(Sheets[1].toObject(), 41, 0, QStringLiteral("100120")));
}

TEST_F(XLSReaders, SmallWorkbooksAndNumberCells) {
  // Below 4,096 bytes of workbook stream: readers look for such streams in a mini
  // stream unless the stream is brought up to that size.
  SetXLSDecimalSeparator(',');
  TRLXLSFilter F;
  F.Options = foFindValueCells;
  F.FileName = Path("small.xls");
  F.OpenDocument();
  TRLGraphicSurface Page;
  AddTexts(Page, {{Rect(0, 0, 100, 14), "1.234,50"}, {Rect(100, 0, 300, 14), "texto"},
                  {Rect(0, 20, 300, 34), "-2,5", fsBold}});
  F.WritePage(&Page);
  F.CloseDocument();
  SetXLSDecimalSeparator(0);
  EXPECT_EQ(QFileInfo(QString::fromStdString(F.FileName)).size(), 512 + 4096 + 512 + 512);

  std::string Error;
  const QJsonObject Book = ReadWithXlrd(F.FileName, &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  const QJsonObject S = Book[QStringLiteral("sheets")].toArray()[0].toObject();
  EXPECT_TRUE(HasCell(S, 0, 0, 1234.5));
  EXPECT_TRUE(HasCell(S, 0, 1, QStringLiteral("texto")));
  EXPECT_TRUE(HasCell(S, 1, 0, -2.5));
  EXPECT_EQ(S[QStringLiteral("merged")].toArray(), (QJsonArray{QJsonArray{1, 2, 0, 2}}));
  // Numbers show as their texts did: decimals, thousands marks in the reader's signs.
  EXPECT_EQ(S[QStringLiteral("numformats")].toArray(),
            (QJsonArray{QJsonArray{0, 0, QStringLiteral("#,##0.00")}, QJsonArray{1, 0, QStringLiteral("#,##0.0")}}));
  // The bold text reads as bold: weight 700 and the bold bit.
  for (const auto& Fm : S[QStringLiteral("formats")].toArray()) {
    const QJsonArray X = Fm.toArray();
    const bool Bold = X[0].toInt() == 1;
    EXPECT_EQ(X[4].toInt(), Bold ? 700 : 400);
    EXPECT_EQ(X[10].toBool(), Bold);
  }

  // A run without pages: a workbook without sheets.
  F.FileName = Path("empty.xls");
  F.OpenDocument();
  F.CloseDocument();
  const QJsonObject Empty = ReadWithXlrd(F.FileName, &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  EXPECT_TRUE(Empty[QStringLiteral("sheets")].toArray().isEmpty());
}

TEST_F(XLSReaders, AsManyColumnsAsTheFormatHolds) {
  // 256 columns, the most a sheet holds (one more is an error, see the model tests).
  TRLXLSFilter F;
  F.FileName = Path("wide.xls");
  F.OpenDocument();
  TRLGraphicSurface Page;
  for (int C = 0; C < 256; ++C) AddText(Page, {Rect(11 * C, 0, 11 * C + 11, 14), std::to_string(C)});
  F.WritePage(&Page);
  F.CloseDocument();
  std::string Error;
  const QJsonObject S = ReadWithXlrd(F.FileName, &Error)[QStringLiteral("sheets")].toArray()[0].toObject();
  ASSERT_TRUE(Error.empty()) << Error;
  EXPECT_EQ(S[QStringLiteral("cols")].toInt(), 256);
  EXPECT_TRUE(HasCell(S, 0, 255, QStringLiteral("255")));
}

TEST_F(XLSReaders, FailedSaveRaisesAndKeepsTheWorkbook) {
  TRLXLSFilter F;
  F.OpenDocument();
  TRLGraphicSurface Page;
  InventoryPage(Page, 1, 3);
  F.WritePage(&Page);
  F.FileName = Path("missing/dir/x.xls");
  EXPECT_THROW(F.CloseDocument(), ERLError);
  EXPECT_FALSE(QFileInfo::exists(Dir.path() + QStringLiteral("/missing")));

  // An earlier file of the name is replaced only by a complete one.
  F.FileName = Path("x.xls");
  { QFile Old(QString::fromStdString(F.FileName)); ASSERT_TRUE(Old.open(QIODevice::WriteOnly)); Old.write("old"); }
  F.CloseDocument();
  std::string Error;
  const QJsonObject Book = ReadWithXlrd(F.FileName, &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  EXPECT_TRUE(HasCell(Book[QStringLiteral("sheets")].toArray()[0].toObject(), 2, 0, QStringLiteral("100001")));
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("x.xls")});

  // A full disk part way through (here: a file size limit) fails the save and
  // leaves the earlier file as it was.
  const QByteArray Before = [&] { QFile X(QString::fromStdString(F.FileName)); X.open(QIODevice::ReadOnly); return X.readAll(); }();
  for (int P = 0; P < 40; ++P) {
    TRLGraphicSurface More;
    InventoryPage(More, 100 * P, 60);
    F.WritePage(&More);
  }
  {
    test::TFileSizeLimit Limit(64 * 1024);
    ASSERT_TRUE(Limit.Ok());
    EXPECT_THROW(F.CloseDocument(), ERLError);
  }
  QFile After(QString::fromStdString(F.FileName));
  ASSERT_TRUE(After.open(QIODevice::ReadOnly));
  EXPECT_EQ(After.readAll(), Before);
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("x.xls")});
}

}  // namespace

namespace {

TEST_F(XLSReaders, FailedRunKeepsTheEarlierFile) {
  // A page that cannot be read back, and a page whose writing fails, end the run
  // with an error: the earlier file of the name stays as it was, and no
  // workbook of the pages before is put in its place.
  TRLGraphicStorage Store(this);
  for (int P = 0; P < 8; ++P) {
    auto Page = std::make_unique<TRLGraphicSurface>();
    InventoryPage(*Page, 1 + 10 * P, 10);
    Store.Add(std::move(Page));
  }
  Store.FlushCache();
  ASSERT_EQ(::truncate(Store.TempFileName().c_str(), 0), 0);
  TRLXLSFilter F;
  F.ShowProgress = false;
  F.FileName = Path("report.xls");
  {
    QFile Old(QString::fromStdString(F.FileName));
    ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
    Old.write("earlier report");
  }
  EXPECT_THROW(F.FilterPages(&Store, 1, -1, false), ERLError);
  QFile After(QString::fromStdString(F.FileName));
  ASSERT_TRUE(After.open(QIODevice::ReadOnly));
  EXPECT_EQ(After.readAll(), QByteArray("earlier report"));
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.xls")});

  // A save offered while another error is being handled is not a failed run.
  TRLGraphicStorage Good(this);
  auto Page = std::make_unique<TRLGraphicSurface>();
  InventoryPage(*Page, 1, 3);
  Good.Add(std::move(Page));
  try {
    throw std::runtime_error("something else went wrong");
  } catch (const std::exception&) {
    F.FilterPages(&Good, 1, -1, false);
  }
  std::string Error;
  const QJsonObject Book = ReadWithXlrd(F.FileName, &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  EXPECT_TRUE(HasCell(Book[QStringLiteral("sheets")].toArray()[0].toObject(), 2, 0, QStringLiteral("100001")));
}

}  // namespace
