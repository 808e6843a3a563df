// The spreadsheets people compute with, through the real program and read by real
// readers: the data workbook (openpyxl, LibreOffice), its CSV (Python's csv module,
// and equal to LibreOffice's CSV of the workbook), the page-faithful workbook's
// value option (xlrd) and its printing (LibreOffice to PDF).
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/RLCommandLine.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "tests/app/AppTestUtil.h"
#include "TestSupport.h"
#include "xls/RLXLSXFilter.h"

namespace folha::test {
namespace {

using TRun = test::TRunResult;

// In Dir (also the temporary folder), with Brazilian settings and no display.
TRun RunIn(const QString& Dir, const QString& Program, const QStringList& Args) {
  test::TRunOptions O;
  O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  O.Env.insert(QStringLiteral("LC_ALL"), QStringLiteral("pt_BR.UTF-8"));
  O.Env.insert(QStringLiteral("LANG"), QStringLiteral("pt_BR.UTF-8"));
  O.Env.insert(QStringLiteral("TMPDIR"), Dir);
  O.Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir + QStringLiteral("/config"));
  O.Env.remove(QStringLiteral("DISPLAY"));
  O.Dir = Dir;
  O.TimeoutMs = 180000;
  return test::RunProgram(Program, Args, O);
}

QByteArray ReadAll(const QString& File) {
  QFile F(File);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

class Sheets : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Tmp.isValid()); }
  QString In(const char* Name) const { return Tmp.path() + QLatin1Char('/') + QLatin1String(Name); }
  // A CSV or data workbook writer for a table of one column, the code, without progress.
  static std::unique_ptr<TRLDataFilter> OneColumnWriter(bool Csv) {
    std::unique_ptr<TRLDataFilter> F;
    if (Csv) F = std::make_unique<TRLCSVFilter>(); else F = std::make_unique<TRLXLSXFilter>();
    F->Table.Columns = {{"C\xF3" "digo", {44, -1, 110, 12}}};
    F->Table.SheetName = F->Table.InfoSheetName = "x";
    F->ShowProgress = false;
    return F;
  }
  TRun Program(const QStringList& Args) { return RunIn(Tmp.path(), QStringLiteral(INVENTARIO), Args); }
  TRun Export(const std::string& Aliases, const char* File, QStringList More = {}) {
    return Program(QStringList{QStringLiteral("--aliases"), QString::fromStdString(Aliases), QStringLiteral("--export"),
                               In(File)} +
                   More);
  }
  QJsonDocument Python(const QStringList& Args) {
    const TRun R = RunIn(Tmp.path(), QStringLiteral("/usr/bin/python3"), Args);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(R.Out));
  }
  // openpyxl's reading of a data workbook (tests/sheets/xlsx_read.py).
  QJsonArray ReadXlsx(const char* File, bool CountOnly = false) {
    QStringList Args{QStringLiteral(XLSX_READ_SCRIPT)};
    if (CountOnly) Args << QStringLiteral("--count");
    return Python(Args << In(File)).array();
  }
  // LibreOffice's conversion of the first sheet: texts quoted, values as stored
  // (not as shown), ";" and UTF-8, in the Brazilian locale.
  QByteArray LibreOfficeCsv(const char* File) {
    const QString Out = In("lo");
    const TRun R = RunIn(Tmp.path(), QStringLiteral("libreoffice"),
                         {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + In("lo-profile"),
                          QStringLiteral("--convert-to"),
                          QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1,,0,true,true,false"),
                          QStringLiteral("--outdir"), Out, In(File)});
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    return ReadAll(Out + QLatin1Char('/') + QFileInfo(In(File)).completeBaseName() + QStringLiteral(".csv"));
  }
  // An ASCII name: LibreOffice hangs on a path it cannot decode in the C locale
  // (the default name would carry the application's name, "Relatório...").
  QTemporaryDir Tmp{QDir::tempPath() + QStringLiteral("/sheets-XXXXXX")};
};

// The product lines the report prints, in its order (by description), with the
// cost as printed: rounded to cents, half away from zero.
struct TLine {
  std::string Code, Name;
  int64_t Cents;
};
std::vector<TLine> Expected(std::vector<TProductRow> Rows) {
  std::stable_sort(Rows.begin(), Rows.end(), [](const TProductRow& A, const TProductRow& B) { return A.Nome < B.Nome; });
  std::vector<TLine> Out;
  for (const auto& R : Rows)
    Out.push_back({R.Codigo, R.Nome, static_cast<int64_t>(std::llround(R.Custo.value_or(0) * 100))});
  return Out;
}

// Products that a spreadsheet easily gets wrong.
std::vector<TProductRow> AwkwardProducts() {
  return {{"00123", "Arroz Agulhinha Tipo 1", 12.5},
          {"007", "Feij\xC3\xA3o Carioca \"Especial\"; 1kg", std::nullopt},  // quote, separator, null cost
          {"7891234567895", "A\xC3\xA7\xC3\xBA" "car Cristal", -6.77},
          {"0", "\xC3\x93leo de Soja", 2487.065},                            // thousands, half cent
          {"INT-1", "Z\xC3\xADper met\xC3\xA1lico", -1234.5}};
}

TEST_F(Sheets, DataWorkbookHoldsOneRowPerProduct) {
  const std::vector<TProductRow> Rows = AwkwardProducts();
  TInventoryDb Db(Rows);
  ASSERT_EQ(Export(Db.AliasFile, "dados.xlsx").ExitCode, ExitWritten);
  const QJsonArray Book = ReadXlsx("dados.xlsx");
  ASSERT_EQ(Book.size(), 2);
  const QJsonObject Data = Book[0].toObject(), Info = Book[1].toObject();
  EXPECT_EQ(Data[QStringLiteral("name")].toString(), QString::fromUtf8("Inventário"));
  const QJsonArray Table = Data[QStringLiteral("rows")].toArray();
  EXPECT_EQ(Table[0].toArray(), (QJsonArray{QString::fromUtf8("Código"), QString::fromUtf8("Descrição"),
                                            QStringLiteral("Custo")}));
  EXPECT_EQ(Data[QStringLiteral("bold")].toArray(), (QJsonArray{true, true, true}));
  EXPECT_EQ(Data[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
  EXPECT_EQ(Data[QStringLiteral("filter")].toString(), QStringLiteral("A1:C6"));
  EXPECT_EQ(Data[QStringLiteral("costformats")].toArray(), (QJsonArray{QStringLiteral("#,##0.00")}));
  // Columns as wide as their texts: the longest description is the widest.
  const QJsonArray Widths = Data[QStringLiteral("widths")].toArray();
  EXPECT_GT(Widths[1].toDouble(), Widths[2].toDouble());
  EXPECT_GT(Widths[1].toDouble(), 20);

  const std::vector<TLine> Lines = Expected(Rows);
  ASSERT_EQ(Table.size(), static_cast<int>(Lines.size()) + 1);
  int64_t Sum = 0;
  double Read = 0;
  for (size_t I = 0; I < Lines.size(); ++I) {
    const QJsonArray Row = Table[static_cast<int>(I) + 1].toArray();
    EXPECT_EQ(Row[0].toString().toStdString(), Lines[I].Code);  // leading zeros kept: a text
    EXPECT_EQ(Row[1].toString().toStdString(), Lines[I].Name);
    ASSERT_TRUE(Row[2].isDouble()) << Lines[I].Code;
    EXPECT_DOUBLE_EQ(Row[2].toDouble(), Lines[I].Cents / 100.0) << Lines[I].Code;
    Sum += Lines[I].Cents;
    Read += Row[2].toDouble();
  }
  EXPECT_NEAR(Read, Sum / 100.0, 1e-9);

  EXPECT_EQ(Info[QStringLiteral("name")].toString(), QString::fromUtf8("Relatório"));
  const QJsonArray Title = Info[QStringLiteral("rows")].toArray();
  ASSERT_EQ(Title.size(), 4);
  EXPECT_EQ(Title[0].toArray(), (QJsonArray{QString::fromUtf8("Título"), QString::fromUtf8("Relatórios Gerenciais Inventário")}));
  EXPECT_EQ(Title[1].toArray()[0].toString(), QStringLiteral("Data"));
  EXPECT_EQ(Title[1].toArray()[1].toString().count(QLatin1Char('/')), 2);  // the day's date
  EXPECT_EQ(Title[2].toArray()[1].toString().count(QLatin1Char(':')), 2);  // and time
  EXPECT_EQ(Title[3].toArray(), (QJsonArray{QString::fromUtf8("Páginas"), 1}));
}

TEST_F(Sheets, CsvReadsBackAndEqualsLibreOfficesCsvOfTheWorkbook) {
  const std::vector<TProductRow> Rows = AwkwardProducts();
  TInventoryDb Db(Rows);
  ASSERT_EQ(Export(Db.AliasFile, "dados.csv").ExitCode, ExitWritten);
  ASSERT_EQ(Export(Db.AliasFile, "dados.xlsx").ExitCode, ExitWritten);
  const QByteArray Csv = ReadAll(In("dados.csv"));
  ASSERT_TRUE(Csv.startsWith("\xEF\xBB\xBF"));
  // Python's csv module reads the same rows as openpyxl reads from the workbook.
  const QJsonArray FromCsv = Python({QStringLiteral("-c"), QStringLiteral(
      "import csv, json, sys\n"
      "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'))\n"
      "json.dump(rows, sys.stdout, ensure_ascii=False)\n"), In("dados.csv")}).array();
  const QJsonArray FromXlsx = ReadXlsx("dados.xlsx")[0].toObject()[QStringLiteral("rows")].toArray();
  ASSERT_EQ(FromCsv.size(), FromXlsx.size());
  for (int R = 0; R < FromCsv.size(); ++R)
    for (int C = 0; C < 3; ++C) {
      const QJsonValue X = FromXlsx[R].toArray()[C];
      const QString Text = FromCsv[R].toArray()[C].toString();
      if (X.isDouble())  // the number with the Brazilian decimal comma
        EXPECT_DOUBLE_EQ(QString(Text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(), X.toDouble()) << Text.toStdString();
      else
        EXPECT_EQ(Text, X.toString());
    }
  EXPECT_NE(Csv.indexOf("\"007\";\"Feij\xC3\xA3o Carioca \"\"Especial\"\"; 1kg\";0\n"), -1) << Csv.toStdString();
  EXPECT_NE(Csv.indexOf(";2487,07\n"), -1);
  EXPECT_NE(Csv.indexOf(";-1234,5\n"), -1);

  // What LibreOffice writes of the workbook is the CSV export, but for the byte order mark.
  EXPECT_EQ(LibreOfficeCsv("dados.xlsx").toStdString(), Csv.mid(3).toStdString());
}

TEST_F(Sheets, RowCountEqualsTheProductCount) {
  // Page edges: one line, a full first page (84 lines), one more line.
  for (int N : {1, 84, 85}) {
    SCOPED_TRACE(N);
    TInventoryDb Db(NumberedProducts(N));
    ASSERT_EQ(Export(Db.AliasFile, "n.xlsx").ExitCode, ExitWritten);
    const QJsonArray Book = ReadXlsx("n.xlsx", true);
    ASSERT_EQ(Book.size(), 2);
    EXPECT_EQ(Book[0].toObject()[QStringLiteral("count")].toInt(), N + 1);
    EXPECT_EQ(Book[0].toObject()[QStringLiteral("last")].toArray()[0].toString(), QString::asprintf("P%04d", N));
  }
  // 100,000 products of the demo generator, through the pages of 1,191 sheets' worth.
  const TRun Gen = RunIn(Tmp.path(), QStringLiteral(FOLHA_DEMO_DB),
                         {QStringLiteral("--rows"), QStringLiteral("100000"), QStringLiteral("--aliases"), In("demo.ini"),
                          In("demo.db")});
  ASSERT_EQ(Gen.ExitCode, 0) << Gen.Err;
  ASSERT_EQ(Export(In("demo.ini").toStdString(), "demo.xlsx").ExitCode, ExitWritten);
  const QJsonArray Book = ReadXlsx("demo.xlsx", true);
  ASSERT_EQ(Book.size(), 2);
  EXPECT_EQ(Book[0].toObject()[QStringLiteral("count")].toInt(), 100001);
}

TEST_F(Sheets, SavedReportConvertsToTheSameTable) {
  TInventoryDb Db(AwkwardProducts());
  ASSERT_EQ(Export(Db.AliasFile, "direto.xlsx").ExitCode, ExitWritten);
  ASSERT_EQ(Export(Db.AliasFile, "salvo.rpf").ExitCode, ExitWritten);
  const TRun Open = Program({QStringLiteral("--open"), In("salvo.rpf"), QStringLiteral("--export"), In("salvo.xlsx")});
  ASSERT_EQ(Open.ExitCode, ExitWritten) << Open.Err;
  EXPECT_EQ(ReadXlsx("salvo.xlsx")[0].toObject()[QStringLiteral("rows")], ReadXlsx("direto.xlsx")[0].toObject()[QStringLiteral("rows")]);
}

TEST_F(Sheets, TableBeyondOneSheetContinuesWithTheHeader) {
  TRLXLSXFilter F;
  F.Table.SheetName = "Dados";
  F.Table.InfoSheetName = "Info";
  F.Table.Columns = {{"C\xF3" "digo", {}}, {"Custo", {}, true, 2}};
  F.FileName = In("grande.xlsx").toStdString();
  F.BeginTable();
  const int64_t N = 1100000;
  for (int64_t I = 1; I <= N; ++I) {
    TRLDataRow Row(2);
    Row[0].Text = "P" + std::to_string(I);
    Row[1].IsNumber = true;
    Row[1].Scaled = I;
    Row[1].Decimals = 2;
    F.AddRow(Row);
  }
  F.EndTable({}, 0);
  const QJsonArray Book = ReadXlsx("grande.xlsx", true);
  ASSERT_EQ(Book.size(), 3);
  const QJsonObject First = Book[0].toObject(), Second = Book[1].toObject();
  EXPECT_EQ(First[QStringLiteral("name")].toString(), QStringLiteral("Dados"));
  EXPECT_EQ(First[QStringLiteral("count")].toInt(), TRLXLSXFilter::kSheetRows);
  EXPECT_EQ(Second[QStringLiteral("name")].toString(), QStringLiteral("Dados 2"));
  EXPECT_EQ(Second[QStringLiteral("count")].toInt(), N - (TRLXLSXFilter::kSheetRows - 1) + 1);
  EXPECT_EQ(Second[QStringLiteral("first")].toArray()[0].toArray(), (QJsonArray{QString::fromUtf8("Código"), QStringLiteral("Custo")}));
  EXPECT_EQ(Second[QStringLiteral("first")].toArray()[1].toArray()[0].toString(),
            QStringLiteral("P%1").arg(TRLXLSXFilter::kSheetRows));
  EXPECT_EQ(Second[QStringLiteral("last")].toArray(), (QJsonArray{QStringLiteral("P1100000"), QStringLiteral("11000")}));
}

TEST_F(Sheets, PagesWithoutTheTableAreAnError) {
  // A report that is not this template's: nothing of the table is found, and no
  // file is written rather than a workbook with a header alone.
  TRLGraphicStorage Store(this);
  auto Page = std::make_unique<TRLGraphicSurface>();
  Page->TextRectEx(Rect(10, 10, 200, 24), 10, 10, "outro relat\xF3rio", MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
  Store.Add(std::move(Page));
  for (bool Csv : {false, true}) {
    const std::unique_ptr<TRLDataFilter> F = OneColumnWriter(Csv);
    F->FileName = In(Csv ? "vazio.csv" : "vazio.xlsx").toStdString();
    EXPECT_THROW(F->FilterPages(&Store, 1, -1, false), ERLError);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(F->FileName)));
  }
  EXPECT_TRUE(QDir(Tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Sheets, AFailedRunKeepsTheEarlierFile) {
  // A page that cannot be read back ends the run: the earlier file stays as it
  // was and nothing is left beside it.
  TRLGraphicStorage Store(this);
  for (int P = 0; P < 8; ++P) {
    auto Page = std::make_unique<TRLGraphicSurface>();
    Page->TextRectEx(Rect(44, 10, 110, 22), 44, 10, "P" + std::to_string(P), MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
    Store.Add(std::move(Page));
  }
  Store.FlushCache();
  ASSERT_EQ(::truncate(Store.TempFileName().c_str(), 0), 0);
  for (const char* Name : {"antes.csv", "antes.xlsx"}) {
    QFile Old(In(Name));
    ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
    Old.write("earlier");
  }
  const QStringList Before = QDir(Tmp.path()).entryList(QDir::Files | QDir::Hidden);
  for (bool Csv : {false, true}) {
    const std::unique_ptr<TRLDataFilter> F = OneColumnWriter(Csv);
    const QString Target = In(Csv ? "antes.csv" : "antes.xlsx");
    F->FileName = Target.toStdString();
    EXPECT_THROW(F->FilterPages(&Store, 1, -1, false), ERLError);
    QFile After(Target);
    ASSERT_TRUE(After.open(QIODevice::ReadOnly));
    EXPECT_EQ(After.readAll(), QByteArray("earlier"));
  }
  EXPECT_EQ(QDir(Tmp.path()).entryList(QDir::Files | QDir::Hidden), Before);
}

TEST_F(Sheets, ExcelValueOptionGivesSummableCostsAndTheWorkbookPrintsAsTheReport) {
  const std::vector<TProductRow> Rows = AwkwardProducts();
  TInventoryDb Db(Rows);
  ASSERT_EQ(Export(Db.AliasFile, "valores.xls", {QStringLiteral("--xls-values")}).ExitCode, ExitWritten);
  ASSERT_EQ(Export(Db.AliasFile, "textos.xls").ExitCode, ExitWritten);
  auto Xlrd = [&](const char* File) {
    return Python({QStringLiteral(FOLHA_XLS_READ_SCRIPT), In(File)}).object()[QStringLiteral("sheets")].toArray()[0].toObject();
  };
  // Every cost a number cell shown with two decimals; their sum that of the printed costs.
  const QJsonObject Sheet = Xlrd("valores.xls");
  std::map<std::string, double> Costs;
  for (const auto& C : Sheet[QStringLiteral("cells")].toArray())
    if (C.toArray()[2].isDouble()) Costs[std::to_string(C.toArray()[0].toInt())] = C.toArray()[2].toDouble();
  int64_t Sum = 0;
  for (const auto& L : Expected(Rows)) Sum += L.Cents;
  double Read = 0;
  for (const auto& [Row, V] : Costs) Read += V;
  EXPECT_EQ(Costs.size(), Rows.size() + 1);  // and the page number
  EXPECT_NEAR(Read - 1, Sum / 100.0, 1e-9);
  int Shown = 0;
  for (const auto& F : Sheet[QStringLiteral("numformats")].toArray())
    Shown += F.toArray()[2].toString() == QStringLiteral("#,##0.00");
  EXPECT_EQ(Shown, static_cast<int>(Rows.size()));
  // The codes stay texts (leading zeros kept); bold texts read as bold.
  bool CodeAsText = false, BoldCaption = false;
  for (const auto& C : Sheet[QStringLiteral("cells")].toArray())
    CodeAsText |= C.toArray()[2].toString() == QStringLiteral("00123");
  for (const auto& F : Sheet[QStringLiteral("formats")].toArray())
    BoldCaption |= F.toArray()[10].toBool() && F.toArray()[4].toInt() == 700;
  EXPECT_TRUE(CodeAsText);
  EXPECT_TRUE(BoldCaption);
  // Without the option every cell is text, as the form has it.
  for (const auto& C : Xlrd("textos.xls")[QStringLiteral("cells")].toArray()) EXPECT_TRUE(C.toArray()[2].isString());

  // Printed by LibreOffice, a sheet is one page: fit to page is on.
  TInventoryDb Three(NumberedProducts(200));  // 3 pages
  ASSERT_EQ(Export(Three.AliasFile, "tres.xls").ExitCode, ExitWritten);
  const TRun Pdf = RunIn(Tmp.path(), QStringLiteral("libreoffice"),
                         {QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + In("lo-profile"),
                          QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), In("lo"),
                          In("tres.xls")});
  ASSERT_EQ(Pdf.ExitCode, 0) << Pdf.Err;
  const TRun Info = RunIn(Tmp.path(), QStringLiteral("pdfinfo"), {In("lo/tres.pdf")});
  EXPECT_NE(Info.Out.find("Pages:           3\n"), std::string::npos) << Info.Out;
}

}  // namespace
}  // namespace folha::test
