// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <csignal>
#include <limits>
#include <optional>
#include <map>
#include <set>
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
  QJsonObject ReadXlsx(const char* File) {
    return Python({QStringLiteral(XLSX_READ_SCRIPT), In(File)}).object();
  }
  // Its rows counted, each sheet's first two and last (a million rows would take openpyxl minutes).
  QJsonArray CountXlsx(const char* File) {
    return Python({QStringLiteral(XLSX_READ_SCRIPT), QStringLiteral("--count"), In(File)}).array();
  }
  // Python's csv module's reading of a CSV export, with the Brazilian ";".
  QJsonArray ReadCsv(const char* File) {
    return Python({QStringLiteral("-c"), QStringLiteral(
        "import csv, json, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'))\n"
        "json.dump(rows, sys.stdout, ensure_ascii=False)\n"), In(File)}).array();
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

// The products in the report's order (by description).
std::vector<TProductRow> Ordered(std::vector<TProductRow> Rows) {
  std::stable_sort(Rows.begin(), Rows.end(), [](const TProductRow& A, const TProductRow& B) { return A.Nome < B.Nome; });
  return Rows;
}

// Products that a spreadsheet easily gets wrong.
std::vector<TProductRow> AwkwardProducts() {
  return {{"00123", "Arroz Agulhinha Tipo 1", 12.5, 3},
          {"007", "Feij\xC3\xA3o Carioca \"Especial\"; 1kg", std::nullopt, 2.5},  // quote, separator, null cost
          {"7891234567895", "A\xC3\xA7\xC3\xBA" "car Cristal", -6.77, 10},
          {"0", "\xC3\x93leo de Soja", 2487.065, std::nullopt},                   // thousands, half cent, null stock
          {"INT-1", "Z\xC3\xADper met\xC3\xA1lico", -1234.5, -2}};
}

// What the printed page cuts or changes, and the database holds.
std::vector<TProductRow> WholeProducts() {
  return {{"C\xC3\xB3" "d 1", "Caf\xC3\xA9 \xE2\x98\x95 moca", 10, 1},                  // beyond Windows-1252
          {"1234567890123456789012345", std::string(70, 'L') + " fim", 1, 1},             // 25 and 74 characters
          {"GRANDE", "Custo de 17 algarismos", 12345678901234567.0, 2},                   // beyond 15 digits
          {"INF", "Custo infinito", std::numeric_limits<double>::infinity(), 1},
          {"LINHAS", "Primeira linha\nsegunda linha", 1.25, 4}};
}

// A JSON cell as the test expects it: a text, a number, or empty (null).
QJsonValue Cell(double V) { return std::isfinite(V) ? QJsonValue(V) : QJsonValue(); }
QJsonValue Cell(const std::optional<double>& V) { return V ? Cell(*V) : QJsonValue(); }

TEST_F(Sheets, DataWorkbookHoldsTheQueryRowsWhole) {
  std::vector<TProductRow> Rows = AwkwardProducts();
  for (const auto& R : WholeProducts()) Rows.push_back(R);
  TInventoryDb Db(Rows);
  ASSERT_EQ(Export(Db.AliasFile, "dados.xlsx").ExitCode, ExitWritten);
  const QJsonObject Read = ReadXlsx("dados.xlsx");
  const QJsonArray Book = Read[QStringLiteral("sheets")].toArray();
  ASSERT_EQ(Book.size(), 2);
  const QJsonObject Data = Book[0].toObject(), Info = Book[1].toObject();
  EXPECT_EQ(Data[QStringLiteral("name")].toString(), QString::fromUtf8("Inventário"));
  const QJsonArray Table = Data[QStringLiteral("rows")].toArray();
  EXPECT_EQ(Table[0].toArray(), (QJsonArray{QString::fromUtf8("Código"), QString::fromUtf8("Descrição"), QStringLiteral("Saldo"),
                                            QStringLiteral("Custo"), QStringLiteral("Valor")}));
  EXPECT_EQ(Data[QStringLiteral("bold")].toArray(), (QJsonArray{true, true, true, true, true}));
  EXPECT_EQ(Data[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
  EXPECT_EQ(Data[QStringLiteral("filter")].toString(), QStringLiteral("A1:E11"));
  EXPECT_EQ(Data[QStringLiteral("formats")].toArray()[3].toArray(), (QJsonArray{QStringLiteral("#,##0.00")}));
  EXPECT_EQ(Data[QStringLiteral("formats")].toArray()[4].toArray(), (QJsonArray{QStringLiteral("#,##0.00")}));
  EXPECT_GT(Data[QStringLiteral("widths")].toArray()[1].toDouble(), 70);  // the longest description
  // Printed on A4, by the spreadsheet as by the report.
  EXPECT_EQ(Data[QStringLiteral("paper")].toInt(), 9);
  EXPECT_EQ(Info[QStringLiteral("paper")].toInt(), 9);

  // Every field of every row as stored: texts exactly (codes keep their zeros),
  // numbers as number cells with their full value, null and infinity empty.
  const std::vector<TProductRow> Lines = Ordered(Rows);
  ASSERT_EQ(Table.size(), static_cast<int>(Lines.size()) + 1);
  const QJsonArray Kinds = Data[QStringLiteral("kinds")].toArray();
  QStringList Wrapped;
  for (size_t I = 0; I < Lines.size(); ++I) {
    const TProductRow& L = Lines[I];
    SCOPED_TRACE(L.Codigo);
    const QJsonArray Row = Table[static_cast<int>(I) + 1].toArray();
    const QJsonValue Value = L.Custo && L.Saldo ? Cell(*L.Custo * *L.Saldo) : QJsonValue();
    const QJsonArray Want{QString::fromStdString(L.Codigo), QString::fromStdString(L.Nome), Cell(L.Saldo),
                          Cell(L.Custo), Value};
    ASSERT_EQ(Row.size(), 5);
    for (int C = 0; C < 5; ++C) {
      // The spreadsheet's 16 significant digits of a number beyond 15 digits.
      if (Want[C].isDouble() && Row[C].isDouble())
        EXPECT_DOUBLE_EQ(Row[C].toDouble(), Want[C].toDouble()) << C;
      else
        EXPECT_EQ(Row[C], Want[C]) << C;
    }
    const QJsonArray K = Kinds[static_cast<int>(I) + 1].toArray();
    EXPECT_EQ(K[0].toString(), QStringLiteral("s"));
    EXPECT_EQ(K[1].toString(), QStringLiteral("s"));
    if (L.Nome.find('\n') != std::string::npos) {
      Wrapped << QStringLiteral("B%1").arg(I + 2);
      // As high as its two lines, so that they do not run over the next row.
      EXPECT_EQ(Data[QStringLiteral("heights")].toObject()[QString::number(I + 2)].toDouble(), 30);
    }
  }
  // A description with line breaks wraps in its cell (and only such a one),
  // and only its row has a height of its own.
  EXPECT_EQ(Data[QStringLiteral("heights")].toObject().size(), 1);
  QStringList Wraps;
  for (const auto& W : Data[QStringLiteral("wrap")].toArray()) Wraps << W.toString();
  EXPECT_EQ(Wraps, Wrapped);

  // The title block: the date and time are date and time cells of the run.
  EXPECT_EQ(Info[QStringLiteral("name")].toString(), QString::fromUtf8("Relatório"));
  const QJsonArray Title = Info[QStringLiteral("rows")].toArray();
  ASSERT_EQ(Title.size(), 4);
  EXPECT_EQ(Title[0].toArray(), (QJsonArray{QString::fromUtf8("Título"), QString::fromUtf8("Relatórios Gerenciais Inventário")}));
  EXPECT_EQ(Title[1].toArray()[0].toString(), QStringLiteral("Data"));
  EXPECT_EQ(Title[2].toArray()[0].toString(), QStringLiteral("Hora"));
  const QJsonArray InfoKinds = Info[QStringLiteral("kinds")].toArray();
  EXPECT_EQ(InfoKinds[1].toArray()[1].toString(), QStringLiteral("d"));
  EXPECT_EQ(InfoKinds[2].toArray()[1].toString(), QStringLiteral("d"));
  const QDate Day = QDate::fromString(Title[1].toArray()[1].toString().left(10), Qt::ISODate);
  EXPECT_LE(std::abs(Day.daysTo(QDate::currentDate())), 1) << Title[1].toArray()[1].toString().toStdString();
  // Shown as the report prints them in this locale.
  EXPECT_EQ(Info[QStringLiteral("formats")].toArray()[1].toArray(),
            (QJsonArray{QStringLiteral("General"), QStringLiteral("dd/mm/yyyy"), QStringLiteral("hh:mm:ss")}));
  EXPECT_EQ(Title[3].toArray(), (QJsonArray{QString::fromUtf8("Páginas"), 1}));

  // The document says what it is, who made it and when.
  const QJsonObject Props = Read[QStringLiteral("props")].toObject();
  EXPECT_EQ(Props[QStringLiteral("title")].toString(), QString::fromUtf8("Relatórios Gerenciais Inventário"));
  EXPECT_EQ(Props[QStringLiteral("subject")].toString(), QString::fromUtf8("Inventário"));
  EXPECT_EQ(Props[QStringLiteral("creator")].toString(), QString::fromUtf8("Consulta Inventário"));
  const QDateTime Created = QDateTime::fromString(Props[QStringLiteral("created")].toString(), Qt::ISODate);
  EXPECT_LE(std::abs(Created.secsTo(QDateTime::currentDateTimeUtc().toLocalTime())), 24 * 3600);
  EXPECT_EQ(Created.date(), Day);
}

TEST_F(Sheets, CsvHoldsTheSameRowsAndEqualsLibreOfficesCsvOfTheWorkbook) {
  std::vector<TProductRow> Rows = AwkwardProducts();
  TInventoryDb Db(Rows);
  ASSERT_EQ(Export(Db.AliasFile, "dados.csv").ExitCode, ExitWritten);
  ASSERT_EQ(Export(Db.AliasFile, "dados.xlsx").ExitCode, ExitWritten);
  const QByteArray Csv = ReadAll(In("dados.csv"));
  ASSERT_TRUE(Csv.startsWith("\xEF\xBB\xBF"));
  // Python's csv module reads the same rows as openpyxl reads from the workbook.
  const QJsonArray FromCsv = ReadCsv("dados.csv");
  const QJsonArray FromXlsx = ReadXlsx("dados.xlsx")[QStringLiteral("sheets")].toArray()[0].toObject()[QStringLiteral("rows")].toArray();
  ASSERT_EQ(FromCsv.size(), FromXlsx.size());
  for (int R = 0; R < FromCsv.size(); ++R)
    for (int C = 0; C < 5; ++C) {
      const QJsonValue X = FromXlsx[R].toArray()[C];
      const QString Text = FromCsv[R].toArray()[C].toString();
      if (X.isDouble())  // the number with the Brazilian decimal comma
        EXPECT_DOUBLE_EQ(QString(Text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(), X.toDouble()) << Text.toStdString();
      else
        EXPECT_EQ(Text, X.toString());
    }
  EXPECT_NE(Csv.indexOf("\"007\";\"Feij\xC3\xA3o Carioca \"\"Especial\"\"; 1kg\";2,5;;\n"), -1) << Csv.toStdString();
  EXPECT_NE(Csv.indexOf(";;2487,065;\n"), -1);
  EXPECT_NE(Csv.indexOf(";-2;-1234,5;2469\n"), -1);

  // What LibreOffice writes of the workbook is the CSV export, but for the byte order mark.
  EXPECT_EQ(LibreOfficeCsv("dados.xlsx").toStdString(), Csv.mid(3).toStdString());
}

TEST_F(Sheets, CsvTextsThatWouldBeFormulasAreGuarded) {
  // Texts that a spreadsheet would run get a leading apostrophe; numbers,
  // negative ones too, stay numbers; other texts stay as they are.
  const struct {
    const char* Text;
    const char* Written;
  } Cases[] = {{"=SUM(1;2)", "'=SUM(1;2)"}, {"+55 11 9999", "'+55 11 9999"}, {"-5", "'-5"},
               {"@cmd", "'@cmd"},           {"\tTab", "'\tTab"},            {"\rCR", "'\rCR"},
               {"a=b", "a=b"},               {"'quoted", "'quoted"}};
  std::vector<TProductRow> Rows;
  for (size_t I = 0; I < std::size(Cases); ++I)
    Rows.push_back({Cases[I].Text, "P" + std::to_string(I) + " " + Cases[I].Text, -1.5, 2});
  TInventoryDb Db(Rows);
  ASSERT_EQ(Export(Db.AliasFile, "guarda.csv").ExitCode, ExitWritten);
  const QJsonArray Csv = ReadCsv("guarda.csv");
  ASSERT_EQ(Csv.size(), static_cast<int>(std::size(Cases)) + 1);
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(Cases[I].Text);
    const QJsonArray Row = Csv[static_cast<int>(I) + 1].toArray();
    EXPECT_EQ(Row[0].toString().toStdString(), Cases[I].Written);
    EXPECT_EQ(Row[1].toString().toStdString(), "P" + std::to_string(I) + " " + Cases[I].Text);
    EXPECT_EQ(Row[3].toString(), QStringLiteral("-1,5"));
    EXPECT_EQ(Row[4].toString(), QStringLiteral("-3"));
  }
}

TEST_F(Sheets, PageRangeHoldsTheRowsOfItsPagesAndTheirCount) {
  TInventoryDb Db(NumberedProducts(300));  // pages of 84, 84, 84 and 48 rows
  ASSERT_EQ(Export(Db.AliasFile, "faixa.xlsx", {QStringLiteral("--from"), QStringLiteral("2"), QStringLiteral("--to"),
                                                 QStringLiteral("3")}).ExitCode, ExitWritten);
  ASSERT_EQ(Export(Db.AliasFile, "faixa.csv", {QStringLiteral("--from"), QStringLiteral("4")}).ExitCode, ExitWritten);
  const QJsonArray Book = ReadXlsx("faixa.xlsx")[QStringLiteral("sheets")].toArray();
  const QJsonArray Rows = Book[0].toObject()[QStringLiteral("rows")].toArray();
  ASSERT_EQ(Rows.size(), 1 + 168);
  EXPECT_EQ(Rows[1].toArray()[0].toString(), QStringLiteral("P0085"));
  EXPECT_EQ(Rows[168].toArray()[0].toString(), QStringLiteral("P0252"));
  EXPECT_EQ(Book[1].toObject()[QStringLiteral("rows")].toArray()[3].toArray(), (QJsonArray{QString::fromUtf8("Páginas"), 2}));
  const QJsonArray Csv = ReadCsv("faixa.csv");
  ASSERT_EQ(Csv.size(), 1 + 48);
  EXPECT_EQ(Csv[1].toArray()[0].toString(), QStringLiteral("P0253"));
  // A range past the last page holds nothing: an error, and no file.
  const TRun Past = Export(Db.AliasFile, "nada.xlsx", {QStringLiteral("--from"), QStringLiteral("5")});
  EXPECT_EQ(Past.ExitCode, ExitError);
  EXPECT_FALSE(QFile::exists(In("nada.xlsx")));
}

TEST_F(Sheets, RowCountEqualsTheProductCount) {
  // Page edges: one line, a full first page (84 lines), one more line.
  for (int N : {1, 84, 85}) {
    SCOPED_TRACE(N);
    TInventoryDb Db(NumberedProducts(N));
    ASSERT_EQ(Export(Db.AliasFile, "n.xlsx").ExitCode, ExitWritten);
    const QJsonArray Book = CountXlsx("n.xlsx");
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
  const QJsonArray Book = CountXlsx("demo.xlsx");
  ASSERT_EQ(Book.size(), 2);
  EXPECT_EQ(Book[0].toObject()[QStringLiteral("count")].toInt(), 100001);
}

TEST_F(Sheets, SavedReportConvertsToTheSameTable) {
  TInventoryDb Db(AwkwardProducts());
  ASSERT_EQ(Export(Db.AliasFile, "direto.xlsx").ExitCode, ExitWritten);
  ASSERT_EQ(Export(Db.AliasFile, "salvo.rpf").ExitCode, ExitWritten);
  const TRun Open = Program({QStringLiteral("--open"), In("salvo.rpf"), QStringLiteral("--export"), In("salvo.xlsx")});
  ASSERT_EQ(Open.ExitCode, ExitWritten) << Open.Err;
  // A saved report has only its pages: the three columns they print, the cost
  // as printed (to the cent), the title block's date and time as cells again.
  const QJsonArray Saved = ReadXlsx("salvo.xlsx")[QStringLiteral("sheets")].toArray();
  const QJsonArray Direct = ReadXlsx("direto.xlsx")[QStringLiteral("sheets")].toArray();
  const QJsonArray Rows = Saved[0].toObject()[QStringLiteral("rows")].toArray();
  const std::vector<TProductRow> Lines = Ordered(AwkwardProducts());
  ASSERT_EQ(Rows.size(), static_cast<int>(Lines.size()) + 1);
  EXPECT_EQ(Rows[0].toArray(), (QJsonArray{QString::fromUtf8("Código"), QString::fromUtf8("Descrição"), QStringLiteral("Custo")}));
  for (size_t I = 0; I < Lines.size(); ++I)
    EXPECT_EQ(Rows[static_cast<int>(I) + 1].toArray(),
              (QJsonArray{QString::fromStdString(Lines[I].Codigo), QString::fromStdString(Lines[I].Nome),
                          static_cast<double>(std::llround(Lines[I].Custo.value_or(0) * 100)) / 100}));
  const QJsonObject Info = Saved[1].toObject(), DirectInfo = Direct[1].toObject();
  EXPECT_EQ(Info[QStringLiteral("kinds")], DirectInfo[QStringLiteral("kinds")]);
  EXPECT_EQ(Info[QStringLiteral("rows")].toArray()[1], DirectInfo[QStringLiteral("rows")].toArray()[1]);  // the day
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
    Row[1].IsNumber = Row[1].Shown = true;
    Row[1].Scaled = I;
    Row[1].Decimals = 2;
    F.AddRow(Row);
  }
  F.EndTable({}, 0);
  const QJsonArray Book = CountXlsx("grande.xlsx");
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

TEST_F(Sheets, KilledDataWorkbookLeavesNothingBehind) {
  // SIGKILL while the rows are spooled: nothing can run on the way out, so the
  // workbook in progress and the library's spool must have no names.
  TInventoryDb Db(NumberedProducts(100000));
  const QString Out = In("out"), Target = Out + QStringLiteral("/dados.xlsx");
  ASSERT_TRUE(QDir().mkpath(Out));
  {
    QFile F(Target);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("earlier");
  }
  const auto Files = [](const QString& D) { return QDir(D).entryList(QDir::Files | QDir::Hidden | QDir::System); };
  QProcess P;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  Env.insert(QStringLiteral("TMPDIR"), Tmp.path());
  Env.remove(QStringLiteral("FOLHA_NAMED_TEMP_FILES"));
  P.setProcessEnvironment(Env);
  P.start(QStringLiteral(INVENTARIO), {QStringLiteral("--aliases"), QString::fromStdString(Db.AliasFile),
                                       QStringLiteral("--export"), Target});
  ASSERT_TRUE(P.waitForStarted());
  // Spooling: the process has a file open in the temporary folder.
  const auto Spooling = [&] {
    const std::string Fds = "/proc/" + std::to_string(P.processId()) + "/fd", Want = Tmp.path().toStdString() + "/";
    for (const QString& Fd : QDir(QString::fromStdString(Fds)).entryList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot)) {
      char Link[4096];
      const ssize_t N = ::readlink((Fds + "/" + Fd.toStdString()).c_str(), Link, sizeof Link);
      const std::string L(Link, N > 0 ? static_cast<size_t>(N) : 0);
      // ThreadSanitizer's runtime opens a file of its own there as the process
      // starts, and SQLite its sort files (each removed at once): taken for the
      // spool, the kill fell between the two and left it behind.
      if (L.rfind(Want, 0) == 0 && L.rfind(Out.toStdString() + "/", 0) != 0 && L.find("varkosa") == std::string::npos &&
          L.find("/tsan.rodata.") == std::string::npos &&
          L.rfind(Want + "etilqs_", 0) != 0)
        return true;
    }
    return false;
  };
  bool Seen = false;
  while (!Seen && !P.waitForFinished(0)) {
    Seen = Spooling();
    if (!Seen) ::usleep(200);
  }
  ASSERT_TRUE(Seen) << "the export ended before it could be killed";
  ::kill(static_cast<pid_t>(P.processId()), SIGKILL);
  ASSERT_TRUE(P.waitForFinished(10000));
  EXPECT_EQ(ReadAll(Target), QByteArray("earlier"));
  EXPECT_EQ(Files(Out), QStringList{QStringLiteral("dados.xlsx")});
  EXPECT_EQ(Files(Tmp.path()), QStringList()) << Files(Tmp.path()).join(QLatin1Char(' ')).toStdString();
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

TEST_F(Sheets, ExcelValueOptionMakesNumbersOfTheCostsAlone) {
  // Codes, descriptions, the page number and the date look like numbers in one
  // locale or the other; only the costs, exactly as printed, become numbers.
  const std::vector<TProductRow> Rows = {
      {"1.5", "2024", 1234.5},       {"1.2.3", "1,234.5", -3},  {"1,234.5", "2,5", 0.5},
      {"1E5", "E5", 1e20},           {"E5", ".", 0},             {"00123", "-7", 2487.065},
      {"12345678901234567", "1E5", std::nullopt}, {"7891234567895", "7891234567895", 12},
      {"2,5", "1.5", 9.2e18},        {".", "00123", 1e308}};
  TInventoryDb Db(Rows);
  for (const char* Locale : {"pt_BR.UTF-8", "C"}) {
    SCOPED_TRACE(Locale);
    test::TRunOptions O;
    O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    O.Env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(Locale));
    O.Env.insert(QStringLiteral("TMPDIR"), Tmp.path());
    O.Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Tmp.path() + QStringLiteral("/config"));
    O.Env.remove(QStringLiteral("DISPLAY"));
    O.Dir = Tmp.path();
    const TRun R = test::RunProgram(QStringLiteral(INVENTARIO),
                                    {QStringLiteral("--aliases"), QString::fromStdString(Db.AliasFile), QStringLiteral("--export"),
                                     In("valores.xls"), QStringLiteral("--xls-values")}, O);
    ASSERT_EQ(R.ExitCode, ExitWritten) << R.Err;
    const QJsonObject Sheet =
        Python({QStringLiteral(FOLHA_XLS_READ_SCRIPT), In("valores.xls")}).object()[QStringLiteral("sheets")].toArray()[0].toObject();
    // The cost column is the one under the caption "Custo"; every number cell
    // ends in it (a wide cost spans the columns to its left).
    int CostColumn = -1, CaptionRow = -1;
    for (const auto& C : Sheet[QStringLiteral("cells")].toArray())
      if (C.toArray()[2].toString() == QStringLiteral("Custo")) CostColumn = C.toArray()[1].toInt(), CaptionRow = C.toArray()[0].toInt();
    ASSERT_GE(CostColumn, 0);
    std::map<std::pair<int, int>, int> LastColumn;  // (row, first column) of a merged area: its last column
    for (const auto& M : Sheet[QStringLiteral("merged")].toArray())
      LastColumn[{M.toArray()[0].toInt(), M.toArray()[2].toInt()}] = M.toArray()[3].toInt() - 1;
    std::vector<double> Costs;
    std::set<QString> Texts;
    for (const auto& V : Sheet[QStringLiteral("cells")].toArray()) {
      const QJsonArray C = V.toArray();
      if (C[2].isDouble()) {
        const auto Merged = LastColumn.find({C[0].toInt(), C[1].toInt()});
        EXPECT_EQ(Merged == LastColumn.end() ? C[1].toInt() : Merged->second, CostColumn)
            << "a number outside the costs: " << C[2].toDouble() << " at row " << C[0].toInt();
        EXPECT_GT(C[0].toInt(), CaptionRow);
        Costs.push_back(C[2].toDouble());
      } else {
        Texts.insert(C[2].toString());
      }
    }
    // Every code and description is there as the text it is.
    for (const auto& P : Rows) {
      EXPECT_TRUE(Texts.count(QString::fromStdString(P.Codigo))) << P.Codigo;
      EXPECT_TRUE(Texts.count(QString::fromStdString(P.Nome))) << P.Nome;
    }
    // Each cost, as printed (to the cent), a number cell.
    std::vector<double> Expected;
    for (const auto& P : Ordered(Rows)) {
      const double V = P.Custo.value_or(0);
      Expected.push_back(std::fabs(V) < 1e15 ? static_cast<double>(std::llround(V * 100)) / 100 : V);
    }
    ASSERT_EQ(Costs.size(), Expected.size());
    for (size_t I = 0; I < Costs.size(); ++I) EXPECT_DOUBLE_EQ(Costs[I], Expected[I]) << I;
    int Shown = 0;
    for (const auto& F : Sheet[QStringLiteral("numformats")].toArray())
      Shown += F.toArray()[2].toString() == QStringLiteral("#,##0.00");
    EXPECT_EQ(Shown, static_cast<int>(Rows.size()));
  }
  // Without the option every cell is text, as the form has it.
  ASSERT_EQ(Export(Db.AliasFile, "textos.xls").ExitCode, ExitWritten);
  for (const auto& C : Python({QStringLiteral(FOLHA_XLS_READ_SCRIPT), In("textos.xls")}).object()[QStringLiteral("sheets")]
                           .toArray()[0].toObject()[QStringLiteral("cells")].toArray())
    EXPECT_TRUE(C.toArray()[2].isString());
}

TEST_F(Sheets, ExcelWorkbookOfManySheetsIsToldOf) {
  // 84,000 products make 1,001 pages: a workbook of a sheet a page that
  // spreadsheets open slowly, which the program says and writes all the same.
  TInventoryDb Db(NumberedProducts(84000));
  const TRun Many = Export(Db.AliasFile, "muitas.xls");
  ASSERT_EQ(Many.ExitCode, ExitWritten) << Many.Err;
  EXPECT_NE(Many.Err.find("São 1.001 páginas"), std::string::npos) << Many.Err;
  EXPECT_EQ(Many.Err.find("São 1.001 páginas"), Many.Err.rfind("São 1.001 páginas")) << "told once: " << Many.Err;
  EXPECT_NE(Many.Err.find(".xlsx"), std::string::npos) << Many.Err;
  EXPECT_TRUE(QFile::exists(In("muitas.xls")));
  // A thousand pages, or another format, go without a word.
  for (const auto& [File, More] : std::vector<std::pair<const char*, QStringList>>{
           {"mil.xls", {QStringLiteral("--to"), QStringLiteral("1000")}}, {"muitas.pdf", {}}}) {
    const TRun R = Export(Db.AliasFile, File, More);
    EXPECT_EQ(R.ExitCode, ExitWritten) << R.Err;
    EXPECT_EQ(R.Err, "") << File;
  }
}

TEST_F(Sheets, ExcelWorkbookPrintsAsTheReport) {
  // Bold texts read as bold.
  TInventoryDb Db(AwkwardProducts());
  ASSERT_EQ(Export(Db.AliasFile, "textos.xls").ExitCode, ExitWritten);
  bool BoldCaption = false;
  for (const auto& F : Python({QStringLiteral(FOLHA_XLS_READ_SCRIPT), In("textos.xls")}).object()[QStringLiteral("sheets")]
                           .toArray()[0].toObject()[QStringLiteral("formats")].toArray())
    BoldCaption |= F.toArray()[10].toBool() && F.toArray()[4].toInt() == 700;
  EXPECT_TRUE(BoldCaption);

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
