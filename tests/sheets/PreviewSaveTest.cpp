// SPDX-License-Identifier: GPL-3.0-or-later
// The data workbook and the CSV saved from the program's own preview (its form
// on the offscreen platform, a real SQLite table, openpyxl reading): the rows
// of the report the pages were prepared from, as the command line writes them;
// a table changed since the preparation is refused, the earlier file kept; a
// saved report's preview still writes the texts of its pages.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/RLInventoryReport.h"
#include "app/untRelatorioInventario.h"
#include "db/RLQuery.h"
#include "pages/RLConsts.h"
#include "pages/RLReportFile.h"
#include "report/RLReport.h"
#include "tests/app/AppTestUtil.h"
#include "tests/preview/PreviewTestUtil.h"
#include "widgets/RLFeedBack.h"
#include "widgets/RLPreview.h"
#include "widgets/RLSaveDialog.h"

namespace folha::test {
namespace {

// Cells of a CSV line: ";" between them where the decimal sign is "," (the
// command line and the tests run in the machine's locale).
QByteArray Line(std::initializer_list<const char*> Cells) {
  QByteArrayList L;
  for (const char* C : Cells) L << C;
  return L.join(QLocale::system().decimalPoint() == QStringLiteral(",") ? ';' : ',');
}

QByteArray ReadAll(const QString& File) {
  QFile F(File);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// What one save from the preview showed: the error box's text (empty: none)
// and the status line after it.
struct TSaveSeen {
  QString Error;
  QString Status;
};

class PreviewSave : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Tmp.isValid());
    SetRLLanguage(TRLLanguage::Portuguese);
    SaveParams() = TRLSaveParams{};
  }
  QString In(const char* Name) const { return Tmp.path() + QLatin1Char('/') + QLatin1String(Name); }

  // The program's run over Aliases: its form's show event prepares the report
  // and shows it in the preview, where InPreview acts once the preparation
  // has ended (the preview shows the first pages while it goes on); then the
  // preview closes.
  void RunInPreview(const std::string& Aliases, const std::function<void(TRLPreviewForm*)>& InPreview,
                    int ReadRanges = -1) {
    TFrmInventario Form;
    Form.qryRelatorio->AliasFile = Aliases;
    Form.qryRelatorio->ReadRanges = ReadRanges;
    Form.RLReport1->Clock = [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 3, 7)); };
    Form.RequestTerminate = [] {};
    bool Shown = false;
    QTimer Poll;
    Poll.setInterval(5);
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      auto* P = qobject_cast<TRLPreviewForm*>(QApplication::activeModalWidget());
      if (!P || P->Preparing() || Shown) return;
      Shown = true;
      Poll.stop();
      InPreview(P);
      P->reject();
    });
    Poll.start();
    Form.show();  // returns once the preview is closed
    EXPECT_TRUE(Shown);
  }
  // The save dialog filled with File (and a page interval) and saved; Before
  // runs just before its save button is pressed. The question whether to
  // replace a file is answered yes; an error box is read and closed.
  static TSaveSeen SaveAs(TRLPreviewForm* P, const QString& File, int From = 0, int To = 0,
                          const std::function<void()>& Before = {}, bool Background = false) {
    TSaveSeen Seen;
    QTimer Boxes;
    Boxes.setInterval(5);
    QObject::connect(&Boxes, &QTimer::timeout, [&] {
      auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!Box) return;
      for (QAbstractButton* B : Box->buttons())
        if (Box->icon() == QMessageBox::Question && Box->buttonRole(B) == QMessageBox::AcceptRole) return B->click();
      Seen.Error = Box->text();
      Box->buttons().first()->click();
    });
    Boxes.start();
    WhenModal<TRLSaveDialog>([&](TRLSaveDialog* D) {
      D->FileNameEdit->setText(File);
      if (From) {
        D->IntervalRadio->setChecked(true);
        D->FromEdit->setText(QString::number(From));
        D->ToEdit->setText(QString::number(To));
      }
      D->BackgroundCheck->setChecked(Background);
      if (Before) Before();
      D->SaveButton->click();
    });
    P->ActSave->trigger();  // returns once the save is done
    Seen.Status = P->StatusBar->currentMessage();
    return Seen;
  }
  TRunResult CommandLine(const std::string& Aliases, const QString& File) {
    TRunOptions O;
    O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    O.Env.remove(QStringLiteral("DISPLAY"));
    O.Dir = Tmp.path();
    return RunProgram(QStringLiteral(INVENTARIO),
                      {QStringLiteral("--aliases"), QString::fromStdString(Aliases), QStringLiteral("--export"), File}, O);
  }
  QJsonObject ReadXlsx(const QString& File) {
    TRunOptions O;
    O.Dir = Tmp.path();
    const TRunResult R = RunProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral(XLSX_READ_SCRIPT), File}, O);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(R.Out)).object();
  }
  static QJsonArray Sheet(const QJsonObject& Book, int I, const char* What = "rows") {
    return Book[QStringLiteral("sheets")].toArray()[I].toObject()[QLatin1String(What)].toArray();
  }
  static void Change(const std::string& DbFile, const char* Sql) {
    const QString Conn = QStringLiteral("preview-save-change");
    {
      QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
      Db.setDatabaseName(QString::fromStdString(DbFile));
      ASSERT_TRUE(Db.open());
      QSqlQuery Q(Db);
      ASSERT_TRUE(Q.exec(QString::fromUtf8(Sql))) << Q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(Conn);
  }

  QTemporaryDir Tmp{QDir::tempPath() + QStringLiteral("/preview-save-XXXXXX")};
};

// Products the printed page cuts or changes, that the database holds whole.
std::vector<TProductRow> Products() {
  return {{"00123", "Arroz Agulhinha Tipo 1", 12.5, 3},
          {"7891234567895", "A\xC3\xA7\xC3\xBA" "car Cristal", -6.77, 10},
          {"C\xC3\xB3" "d 1", "Caf\xC3\xA9 \xE2\x98\x95 moca", 10, 1},                 // beyond Windows-1252
          {"1234567890123456789012345", std::string(70, 'L') + " fim", 1, 1},           // 25 and 74 characters
          {"007", "Feij\xC3\xA3o \"Especial\"; 1kg", std::nullopt, 2.5},                // null cost
          {"LINHAS", "Primeira linha\nsegunda linha", 1.25, std::nullopt}};
}

TEST_F(PreviewSave, DataWorkbookAndCsvHoldTheRowsTheCommandLineWrites) {
  TInventoryDb Db(Products());
  TSaveSeen Csv, Xlsx;
  RunInPreview(Db.AliasFile, [&](TRLPreviewForm* P) {
    // A background save of the table is written there and then: the status says it is done.
    Csv = SaveAs(P, In("janela.csv"), 0, 0, {}, true);
    Xlsx = SaveAs(P, In("janela.xlsx"));
  });
  // After the preview: under ThreadSanitizer, a child started through
  // QProcess (vfork semantics) leaves this process's own locks unseen, and
  // the preview's layout threads would show as races.
  ASSERT_EQ(CommandLine(Db.AliasFile, In("linha.csv")).ExitCode, 0);
  ASSERT_EQ(CommandLine(Db.AliasFile, In("linha.xlsx")).ExitCode, 0);
  EXPECT_EQ(Csv.Error, QString());
  EXPECT_EQ(Xlsx.Error, QString());
  EXPECT_EQ(Csv.Status, QString::fromUtf8("Salvo em %1").arg(In("janela.csv")));
  // The CSV has no date: byte for byte the command line's.
  const QByteArray Bytes = ReadAll(In("janela.csv"));
  EXPECT_EQ(Bytes.toStdString(), ReadAll(In("linha.csv")).toStdString());
  EXPECT_TRUE(Bytes.contains(Line({"\"C\xC3\xB3" "d 1\"", "\"Caf\xC3\xA9 \xE2\x98\x95 moca\"", "1", "10", "10\n"})))
      << Bytes.toStdString();

  // The workbook: the same five columns and every cell the same, codes as texts.
  const QJsonObject Window = ReadXlsx(In("janela.xlsx")), Line = ReadXlsx(In("linha.xlsx"));
  EXPECT_EQ(Sheet(Window, 0), Sheet(Line, 0));
  EXPECT_EQ(Sheet(Window, 0, "kinds"), Sheet(Line, 0, "kinds"));
  EXPECT_EQ(Sheet(Window, 0)[0].toArray(),
            (QJsonArray{QString::fromUtf8("Código"), QString::fromUtf8("Descrição"), QStringLiteral("Saldo"),
                        QStringLiteral("Custo"), QStringLiteral("Valor")}));
  ASSERT_EQ(Sheet(Window, 0).size(), 7);
  EXPECT_EQ(Sheet(Window, 0)[1].toArray()[0], QJsonValue(QStringLiteral("00123")));
  EXPECT_EQ(Sheet(Window, 0)[5].toArray()[0], QJsonValue(QStringLiteral("1234567890123456789012345")));
  // The title block's date and time are those on the pages (the preparation's).
  const QJsonArray Title = Sheet(Window, 1);
  EXPECT_EQ(Title[1].toArray()[1].toString().left(10), QStringLiteral("2026-03-05"));
  EXPECT_TRUE(Title[2].toArray()[1].toString().contains(QStringLiteral("14:03:07"))) << Title[2].toArray()[1].toString().toStdString();
  EXPECT_EQ(Title[3].toArray(), (QJsonArray{QString::fromUtf8("Páginas"), 1}));
}

TEST_F(PreviewSave, PageIntervalHoldsTheRowsOfItsPages) {
  TInventoryDb Db(NumberedProducts(3000));  // pages of 84 rows
  QJsonObject Middle;
  // The preparation reads the table over three connections, as a large one is read.
  RunInPreview(
      Db.AliasFile,
      [&](TRLPreviewForm* P) {
        EXPECT_EQ(SaveAs(P, In("meio.xlsx"), 2, 3).Error, QString());
        EXPECT_EQ(SaveAs(P, In("quarta.csv"), 4, 4).Error, QString());
      },
      3);
  Middle = ReadXlsx(In("meio.xlsx"));
  const QJsonArray Rows = Sheet(Middle, 0);
  ASSERT_EQ(Rows.size(), 1 + 168);
  EXPECT_EQ(Rows[1].toArray()[0].toString(), QStringLiteral("P0085"));
  EXPECT_EQ(Rows[168].toArray()[0].toString(), QStringLiteral("P0252"));
  EXPECT_EQ(Sheet(Middle, 1)[3].toArray(), (QJsonArray{QString::fromUtf8("Páginas"), 2}));
  const QList<QByteArray> Lines = ReadAll(In("quarta.csv")).split('\n');
  ASSERT_EQ(Lines.size(), 1 + 84 + 1);  // the header, the rows, the empty rest after the last line break
  EXPECT_TRUE(Lines[1].startsWith(Line({"\"P0253\"", "\"Produto 0253\"", "1", ""}))) << Lines[1].toStdString();
  EXPECT_TRUE(Lines[84].startsWith(Line({"\"P0336\"", ""}))) << Lines[84].toStdString();
}

// The pages shown came from the table as it was when the report was prepared:
// a save after the table changed would write other rows than they show, so it
// is refused, the earlier file kept, nothing else left in its folder. Also
// changes the page cannot show (the stock, text past what it prints).
TEST_F(PreviewSave, TableChangedSincePreparationIsRefused) {
  const char* Changes[] = {
      "update acadprod set SALDO_ATU = 4 where CODIGO = '00123'",
      "update acadprod set NOME = NOME || '!' where CODIGO = '1234567890123456789012345'",
      "insert into acadprod (CODIGO, NOME, SALDO_ATU, PRECO_CUST) values ('NOVO', 'Novo', 1, 1)",
      "delete from acadprod where CODIGO = '007'",
  };
  const QString Refused = QString::fromUtf8(
      "Os dados da tabela mudaram desde que o relatório foi preparado; prepare-o de novo para salvá-lo. Nada "
      "foi gravado");
  for (const char* Sql : Changes) {
    SCOPED_TRACE(Sql);
    TInventoryDb Db(Products());
    for (const char* Name : {"antes.xlsx", "antes.csv"}) {
      QFile F(In(Name));
      ASSERT_TRUE(F.open(QIODevice::WriteOnly));
      F.write("the earlier file");
    }
    const QStringList Before = QDir(Tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    RunInPreview(Db.AliasFile, [&](TRLPreviewForm* P) {
      const TSaveSeen Xlsx = SaveAs(P, In("antes.xlsx"), 0, 0, [&] { Change(Db.DbFile, Sql); });
      const TSaveSeen Csv = SaveAs(P, In("antes.csv"));
      for (const TSaveSeen& S : {Xlsx, Csv}) {
        EXPECT_EQ(S.Error, Refused);
        EXPECT_FALSE(S.Status.startsWith(QStringLiteral("Salvo"))) << S.Status.toStdString();
      }
    });
    EXPECT_EQ(ReadAll(In("antes.xlsx")), QByteArray("the earlier file"));
    EXPECT_EQ(ReadAll(In("antes.csv")), QByteArray("the earlier file"));
    EXPECT_EQ(QDir(Tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), Before);
  }
}

// The progress window counts the rows written; its cancel leaves no file (half
// a table is no table), the earlier one kept.
TEST_F(PreviewSave, CancelInTheProgressWindowKeepsTheEarlierFile) {
  TInventoryDb Db(NumberedProducts(10000));  // the window hears every 4,096 rows
  {
    QFile F(In("antes.csv"));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("the earlier file");
  }
  const QStringList Before = QDir(Tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  // Cancel is pressed as the save's progress window comes up.
  struct TCancelOnShow : QObject {
    bool Shown = false;
    bool eventFilter(QObject* O, QEvent* E) override {
      if (auto* W = qobject_cast<TfrmRLFeedBack*>(O); W && E->type() == QEvent::Show && !Shown) {
        Shown = true;
        W->CancelButton()->click();
      }
      return false;
    }
  } Cancel;
  qApp->installEventFilter(&Cancel);
  TSaveSeen Seen;
  RunInPreview(Db.AliasFile, [&](TRLPreviewForm* P) { Seen = SaveAs(P, In("antes.csv")); });
  qApp->removeEventFilter(&Cancel);
  EXPECT_TRUE(Cancel.Shown);
  EXPECT_EQ(Seen.Error, QString());
  EXPECT_FALSE(Seen.Status.startsWith(QStringLiteral("Salvo"))) << Seen.Status.toStdString();
  EXPECT_EQ(ReadAll(In("antes.csv")), QByteArray("the earlier file"));
  EXPECT_EQ(QDir(Tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), Before);
}

// A saved report has only its pages: its preview writes the three columns they print.
TEST_F(PreviewSave, SavedReportsPreviewWritesItsPageTexts) {
  TInventoryDb Db(Products());
  ASSERT_EQ(CommandLine(Db.AliasFile, In("salvo.rpf")).ExitCode, 0);
  TRLStorageHold Hold(LoadReportFile(In("salvo.rpf").toStdString()));
  TInventoryReport Filters;  // the program's writers
  WhenModal<TRLPreviewForm>([&](TRLPreviewForm* P) {
    EXPECT_EQ(SaveAs(P, In("paginas.xlsx")).Error, QString());
    P->reject();
  });
  PreviewPages(Hold.Storage());
  const QJsonObject Book = ReadXlsx(In("paginas.xlsx"));
  const QJsonArray Rows = Sheet(Book, 0);
  ASSERT_EQ(Rows.size(), 7);
  EXPECT_EQ(Rows[0].toArray(), (QJsonArray{QString::fromUtf8("Código"), QString::fromUtf8("Descrição"), QStringLiteral("Custo")}));
  // As printed: the code cut to 20 characters, "?" for what Windows-1252 lacks.
  EXPECT_EQ(Rows[5].toArray()[0].toString(), QStringLiteral("12345678901234567890"));
  EXPECT_EQ(Rows[3].toArray()[1].toString(), QString::fromUtf8("Café ? moca"));
}

}  // namespace
}  // namespace folha::test
