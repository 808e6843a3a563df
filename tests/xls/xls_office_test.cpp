// SPDX-License-Identifier: GPL-3.0-or-later
// LibreOffice headless reading our workbooks, a workbook beyond the header's
// 109 FAT sectors, and the export through the program's command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "XLSReaders.h"
#include "XLSTestUtil.h"
#include "pages/RLCodec.h"

using namespace folha;
using namespace folha::xlstest;

namespace {

// Saves workbooks to disk and lets other readers, LibreOffice and xlrd, open them, then compares
// the cells they find with those put in. Most tests fill a TRLXLSFilter and close the document,
// and only then is the file complete for a reader. The last one runs the built program instead and
// compares its export with the database it came from. Each test gets its own fixture, so its
// temporary directory starts empty and is removed with its files afterwards.
struct XLSOffice : ::testing::Test {
  QTemporaryDir Dir;
  QString Path(const char* Name) { return Dir.path() + QLatin1Char('/') + QLatin1String(Name); }
};

// Literals in these tests hold one-byte ANSI characters, while the readers answer in UTF-8, so
// expected texts are converted first.
std::string Utf8(const std::string& Ansi) { return FromAnsi(Ansi).toStdString(); }
// A text cell as the CSV export writes it: quoted, in UTF-8.
std::string Q(const std::string& Ansi) { return "\"" + Utf8(Ansi) + "\""; }

TEST_F(XLSOffice, InventoryWorkbookConvertsToCsv) {
  TRLXLSFilter F;
  F.FileName = Path("inventario.xls").toStdString();
  F.OpenDocument();
  for (int P = 0; P < 2; ++P) {
    TRLGraphicSurface Page;
    // Page P starts at product 1 + 60 * P, so the first sheet holds products 1 to 60 and the
    // second 61 to 120.
    InventoryPage(Page, 1 + 60 * P, 60);
    F.WritePage(&Page);
  }
  F.CloseDocument();
  std::string Error;
  const std::string Csv = ConvertWithLibreOffice(Path("inventario.xls"), Dir.path(), &Error);
  // An empty message means the conversion worked; without this check a reader that failed would
  // look like missing cells.
  ASSERT_TRUE(Error.empty()) << Error;
  // The first sheet: title, captions, then one line per product.
  EXPECT_EQ(Csv.substr(0, Csv.find('\n')), Q("Relat\xF3rios Gerenciais") + ",,,");
  // The literal is split after \xF3 because a hex escape takes every hex digit that follows, and
  // the d of "digo" is one.
  EXPECT_NE(Csv.find(Q("C\xF3" "digo") + "," + Q("Descri\xE7\xE3o") + ",\"Saldo\",\"Custo\"\n"), std::string::npos)
      << Csv.substr(0, 200);
  for (int N : {1, 2, 30, 60}) {
    // The line expected for product 60 is "100060", its description, "60,00" and "60,50". The
    // amounts are quoted as well, since without foFindValueCells each cell is text.
    const std::string Line = Q(std::to_string(100000 + N)) + "," +
                             Q("Parafuso sextavado a\xE7o inox " + std::to_string(N)) + "," +
                             Q(std::to_string(N % 1000) + ",00") + "," + Q(std::to_string(N % 97) + ",50") + "\n";
    EXPECT_NE(Csv.find(Line), std::string::npos) << Line << "\n" << Csv.substr(0, 400);
  }
  EXPECT_EQ(Csv.find("100061"), std::string::npos);  // the second page is the second sheet
}

TEST_F(XLSOffice, SmallWorkbookConverts) {
  // A workbook stream brought up to the mini-stream cutoff with zero bytes.
  TRLXLSFilter F;
  F.FileName = Path("small.xls").toStdString();
  F.OpenDocument();
  TRLGraphicSurface Page;
  AddTexts(Page, {{Rect(0, 0, 100, 14), "um"}, {Rect(100, 0, 300, 14), "dois"}, {Rect(0, 20, 300, 34), "tr\xEAs"}});
  F.WritePage(&Page);
  F.CloseDocument();
  std::string Error;
  const std::string Csv = ConvertWithLibreOffice(Path("small.xls"), Dir.path(), &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  // The last text spans both columns, so the second cell of its row is empty and the line ends in
  // a bare comma.
  EXPECT_EQ(Csv, "\"um\",\"dois\"\n" + Q("tr\xEAs") + ",\n");
}

TEST_F(XLSOffice, WorkbookBeyondTheHeaderFatOpensInBothReaders) {
  // Over 7 MB of workbook stream: more than 109 FAT sectors, so DIFAT sectors.
  TRLXLSFilter F;
  F.FileName = Path("big.xls").toStdString();
  F.OpenDocument();
  const int Pages = 700;
  for (int P = 0; P < Pages; ++P) {
    TRLGraphicSurface Page;
    InventoryPage(Page, 1 + 60 * P, 60);
    F.WritePage(&Page);
  }
  F.CloseDocument();
  QFile File(Path("big.xls"));
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const std::string Head = File.read(512).toStdString();
  // The header's 109 FAT sectors serve at most 13842 stream sectors, about 7.09 million bytes. A
  // smaller file would not reach the DIFAT, and the checks below would mean nothing.
  ASSERT_GT(File.size(), 7300000);
  EXPECT_GT(U32(Head, 44), 109u);  // FAT sectors
  EXPECT_GE(U32(Head, 72), 1u);    // DIFAT sectors
  File.close();

  std::string Error;
  const QJsonObject Book = ReadWithXlrd(F.FileName, &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  const QJsonArray Sheets = Book[QStringLiteral("sheets")].toArray();
  // A missing key gives an empty array, so this also keeps the index of the last sheet in range.
  ASSERT_EQ(Sheets.size(), Pages);
  const QJsonObject Last = Sheets[Pages - 1].toObject();
  EXPECT_EQ(Last[QStringLiteral("name")].toString(), QStringLiteral("P\u00E1gina%1").arg(Pages));
  const int N = 60 * Pages;
  bool Found = false;
  // Rows count from 0: title and captions take 0 and 1, so the 60th product is in row 61.
  // Comparing whole triples checks row, column and text together.
  for (const auto& C : Last[QStringLiteral("cells")].toArray())
    Found |= C.toArray() == QJsonArray{61, 1, FromAnsi("Parafuso sextavado a\xE7o inox " + std::to_string(N))};
  EXPECT_TRUE(Found);

  const std::string Csv = ConvertWithLibreOffice(Path("big.xls"), Dir.path(), &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  // The CSV holds only the first sheet, so the check is on product 60, the last one there, and not
  // on N.
  EXPECT_NE(Csv.find(Q("100060") + "," + Q("Parafuso sextavado a\xE7o inox 60") + ","), std::string::npos);
}

TEST_F(XLSOffice, ContinuedSharedStringsConvert) {
  // Texts longer than one SST record: a string header that begins a CONTINUE
  // record, and characters that go on in CONTINUE records after the option byte.
  TRLXLSFilter F;
  F.FileName = Path("long.xls").toStdString();
  F.OpenDocument();
  TRLXLSWorksheet* S = F.Workbook().AddSheet();
  const std::vector<std::string> Texts = LongTexts("fim");
  for (size_t R = 0; R < Texts.size(); ++R) {
    const int Row = static_cast<int>(R);
    // No page is laid out here, so nothing else creates the rows and the column; the test adds
    // them beside the ranges.
    S->FindRow(Row, true);
    S->FindRange(0, Row, 0, Row, true)->SetValue(Texts[R]);
  }
  S->FindCol(0, true);
  F.CloseDocument();
  std::string Error;
  const std::string Csv = ConvertWithLibreOffice(Path("long.xls"), Dir.path(), &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  std::string Expected;
  for (const std::string& T : Texts) Expected += Q(T) + "\n";
  // The whole output is compared, so a single character lost or repeated where a record continues
  // is enough to fail.
  EXPECT_EQ(Csv, Expected);
}

#if defined(FOLHA_INVENTARIO) && defined(FOLHA_DEMO_DB)
struct TProduct {
  std::string Code, Description;
};

// The inner block ends the life of the query and the connection object before removeDatabase,
// since Qt requires that nothing still uses a connection when it is removed.
std::vector<TProduct> ProductsOf(const QString& DbFile) {
  std::vector<TProduct> R;
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("xls_inventory"));
    Db.setDatabaseName(DbFile);
    if (!Db.open()) return R;
    QSqlQuery Q(Db);
    // Sorted by name like the report, because the test walks both lists in step.
    Q.exec(QStringLiteral("select CODIGO, NOME from acadprod order by NOME"));
    // The texts are cut to 20 and 60 characters and then trimmed, so a name cut just after a blank
    // loses that blank here and in the trimmed cell alike.
    while (Q.next())
      R.push_back({Q.value(0).toString().left(20).trimmed().toStdString(),
                   Q.value(1).toString().left(60).trimmed().toStdString()});
  }
  QSqlDatabase::removeDatabase(QStringLiteral("xls_inventory"));
  return R;
}

TEST_F(XLSOffice, ExportThroughTheProgram) {
  const QString Program = QStringLiteral(FOLHA_INVENTARIO), Generator = QStringLiteral(FOLHA_DEMO_DB);
  if (!QFile::exists(Program) || !QFile::exists(Generator)) GTEST_SKIP() << "the program or the generator is not built";
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("tmp")));
  const int Rows = 300;
  // Runs first, because the export reads the aliases.ini it leaves behind. Both programs work
  // inside the temporary directory, so the plain file names mean the same files to each.
  const TRun Gen = RunProgram(Generator, {QStringLiteral("--rows"), QString::number(Rows), QStringLiteral("--aliases"),
                                   QStringLiteral("aliases.ini"), QStringLiteral("demo.db")},
                       300000, Dir.path());
  ASSERT_EQ(Gen.ExitCode, 0) << Gen.Err;
  const TRun Export = RunProgram(Program, {QStringLiteral("--export"), QStringLiteral("x.xls"), QStringLiteral("--aliases"),
                                    QStringLiteral("aliases.ini")},
                          300000, Dir.path());
  ASSERT_EQ(Export.ExitCode, 0) << Export.Err;
  // The exact list shows that the export leaves no extra file beside its result. The tmp directory
  // does not appear, as only files are listed.
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("aliases.ini"),
                                                                  QStringLiteral("demo.db"), QStringLiteral("x.xls")}));

  const std::vector<TProduct> Products = ProductsOf(Path("demo.db"));
  ASSERT_EQ(static_cast<int>(Products.size()), Rows);
  std::string Error;
  const QJsonObject Book = ReadWithXlrd(Path("x.xls").toStdString(), &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  // Every product's code and description, in report order, on one row of a sheet.
  size_t Next = 0;
  for (const auto& S : Book[QStringLiteral("sheets")].toArray()) {
    // Row to column to text. QMap goes through its keys in ascending order, so the rows come from
    // top to bottom whatever order the cells were read in.
    QMap<int, QMap<int, QString>> Cells;
    for (const auto& C : S.toObject()[QStringLiteral("cells")].toArray())
      Cells[C.toArray()[0].toInt()][C.toArray()[1].toInt()] = C.toArray()[2].toVariant().toString();
    for (const auto& Row : Cells) {
      // Rows that do not carry the next expected code, such as titles and captions, are passed
      // over. Next runs on from sheet to sheet, so the order is checked across pages too.
      if (Next < Products.size() && Row.value(0) == QString::fromStdString(Products[Next].Code)) {
        // The field holds 60 characters: a cut description may end in a blank.
        EXPECT_EQ(Row.value(1).trimmed().toStdString(), Products[Next].Description) << Products[Next].Code;
        ++Next;
      }
    }
  }
  // A product that is missing or out of order stops Next at its place, and this count then falls
  // short.
  EXPECT_EQ(Next, Products.size());

  const std::string Csv = ConvertWithLibreOffice(Path("x.xls"), Dir.path(), &Error);
  ASSERT_TRUE(Error.empty()) << Error;
  EXPECT_NE(Csv.find("\"" + Products[0].Code + "\",\"" + Products[0].Description + "\""), std::string::npos)
      << Csv.substr(0, 600);
}
#endif

}  // namespace
