// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory window on the offscreen platform: the run from the show event,
// the warning for an empty table, and the error box for each bad input, after
// which the window stays usable.
#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "app/untRelatorioInventario.h"
#include "db/RLQuery.h"
#include "pages/RLConsts.h"
#include "report/RLReport.h"
#include "widgets/RLPreview.h"
#include "widgets/RLReportProgress.h"

namespace folha::test {
namespace {

// Every modal window that comes up while it lives: what it showed, and whether
// the inventory window was on screen at that moment. Message boxes are answered
// with their first button, other dialogs rejected.
class TModalWatcher {
public:
  struct TSeen {
    QString Class, Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    bool FormOnScreen = false;
  };

  explicit TModalWatcher(QPointer<TFrmInventario>& Form) : FForm(Form) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
  }
  std::vector<TSeen> Seen;

private:
  void Poll() {
    QWidget* W = QApplication::activeModalWidget();
    if (!W) return;
    TSeen S;
    S.Class = QString::fromLatin1(W->metaObject()->className());
    S.Title = W->windowTitle();
    S.FormOnScreen = FForm && FForm->windowHandle() && FForm->windowHandle()->isVisible();
    if (auto* Box = qobject_cast<QMessageBox*>(W)) {
      S.Text = Box->text();
      S.Icon = Box->icon();
      for (QAbstractButton* B : Box->buttons()) S.Buttons << B->text();
      Seen.push_back(S);
      Box->buttons().first()->click();
    } else if (auto* D = qobject_cast<QDialog*>(W)) {
      Seen.push_back(S);
      D->reject();
    } else {
      Seen.push_back(S);
      W->close();
    }
  }
  QPointer<TFrmInventario>& FForm;
  QTimer FTimer;
};

class Form : public ::testing::Test {
protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    SetRLLanguage(TRLLanguage::Portuguese);
  }
  void TearDown() override {
    delete F.data();
    FrmInventario = nullptr;
  }
  // A new form reading AliasFile, counting termination requests.
  void Create(const std::string& AliasFile) {
    F = new TFrmInventario();
    FrmInventario = F;
    F->qryRelatorio->AliasFile = AliasFile;
    F->RequestTerminate = [this] { ++Terminations; };
  }
  bool OnScreen() const { return F && F->windowHandle() && F->windowHandle()->isVisible(); }

  QPointer<TFrmInventario> F;
  int Terminations = 0;
};

TEST_F(Form, RowsShowThePreviewBeforeTheWindowAndThenTerminate) {
  TInventoryDb Db(NumberedProducts(5));
  Create(Db.AliasFile);
  bool FormOnScreenDuringPrepare = true;
  F->RLReport1->OnProgress = [&](int, int, int) { FormOnScreenDuringPrepare = OnScreen(); };
  TModalWatcher Watcher(F);
  F->show();
  EXPECT_FALSE(FormOnScreenDuringPrepare);
  ASSERT_EQ(Watcher.Seen.size(), 1u);
  EXPECT_EQ(Watcher.Seen[0].Class, QStringLiteral("folha::TRLPreviewForm"));
  EXPECT_EQ(Watcher.Seen[0].Title, QString::fromUtf8("Pré-visualização"));
  EXPECT_FALSE(Watcher.Seen[0].FormOnScreen);
  EXPECT_EQ(Terminations, 1);
  EXPECT_EQ(F->RLReport1->Storage()->PageCount(), 1);
}

TEST_F(Form, EmptyTableShowsOnlyTheWarning) {
  TInventoryDb Db({});
  Create(Db.AliasFile);
  bool Prepared = false;
  F->RLReport1->OnProgress = [&](int, int, int) { Prepared = true; };
  TModalWatcher Watcher(F);
  F->show();
  ASSERT_EQ(Watcher.Seen.size(), 1u);
  const TModalWatcher::TSeen& Box = Watcher.Seen[0];
  EXPECT_EQ(Box.Class, QStringLiteral("QMessageBox"));
  EXPECT_EQ(Box.Title, QStringLiteral("Aviso"));
  EXPECT_EQ(Box.Text, QString::fromUtf8("Não Retornou Dados!"));
  EXPECT_EQ(Box.Icon, QMessageBox::Warning);
  EXPECT_EQ(Box.Buttons, QStringList{QStringLiteral("OK")});
  EXPECT_FALSE(Box.FormOnScreen);
  EXPECT_FALSE(Prepared);
  EXPECT_EQ(F->RLReport1->Storage()->PageCount(), 0);
  EXPECT_EQ(Terminations, 1);
}

// Cancel in the preview's status line while the pages are still being made
// (the count is known, so the preview opens on the first page instead of a
// progress window): no preview, and the run still ends the program.
TEST_F(Form, CancelWhilePreparingShowsNoPreview) {
  TInventoryDb Db(NumberedProducts(3000));
  Create(Db.AliasFile);
  bool Clicked = false, ProgressWindow = false;
  F->RLReport1->OnProgress = [&](int, int, int) {
    ProgressWindow = ProgressWindow || F->RLReport1->ProgressForm() != nullptr;
    auto* P = qobject_cast<TRLPreviewForm*>(QApplication::activeModalWidget());
    if (Clicked || !P) return;
    Clicked = true;
    P->PreparationCancel->click();
  };
  F->show();
  EXPECT_TRUE(Clicked);
  EXPECT_FALSE(ProgressWindow);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  for (QWidget* W : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<TRLPreviewForm*>(W) && W->isVisible()) << "a preview is left on screen";
  EXPECT_TRUE(F->RLReport1->Canceled());
  EXPECT_LT(F->RLReport1->Storage()->PageCount(), 36);
  EXPECT_EQ(Terminations, 1);
}

// The query stays open after a run; "Relatório" must still read the table afresh,
// its row count included, so that rows added or removed in between show.
TEST_F(Form, EveryRunReadsTheTableAfresh) {
  TInventoryDb Db(NumberedProducts(5));
  Create(Db.AliasFile);
  auto Change = [&](const char* Sql) {
    const QString Conn = QStringLiteral("form-change");
    {
      QSqlDatabase D = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
      D.setDatabaseName(QString::fromStdString(Db.DbFile));
      ASSERT_TRUE(D.open());
      QSqlQuery Q(D);
      ASSERT_TRUE(Q.exec(QString::fromLatin1(Sql))) << Q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(Conn);
  };
  {
    TModalWatcher Watcher(F);
    F->show();
    ASSERT_EQ(Watcher.Seen.size(), 1u);
    EXPECT_EQ(Watcher.Seen[0].Class, QStringLiteral("folha::TRLPreviewForm"));
  }
  ASSERT_TRUE(F->qryRelatorio->Active());
  EXPECT_EQ(F->qryRelatorio->RecordCount(), 5);

  Change("insert into acadprod select CODIGO || 'b', NOME || 'b', SALDO_ATU, PRECO_CUST from acadprod");
  {
    TModalWatcher Watcher(F);
    F->cxButton2->click();
    ASSERT_EQ(Watcher.Seen.size(), 1u);
    EXPECT_EQ(Watcher.Seen[0].Class, QStringLiteral("folha::TRLPreviewForm"));
  }
  EXPECT_EQ(F->qryRelatorio->RecordCount(), 10);

  Change("delete from acadprod");
  {
    TModalWatcher Watcher(F);
    F->cxButton2->click();
    ASSERT_EQ(Watcher.Seen.size(), 1u);
    EXPECT_EQ(Watcher.Seen[0].Text, QString::fromUtf8("Não Retornou Dados!"));
  }
  EXPECT_EQ(Terminations, 3);
}

// Each bad input gives the standard error box naming the problem; the window
// then stays on screen and nothing asks the program to end.
TEST_F(Form, BadInputShowsTheErrorBoxAndTheWindowStays) {
  struct TCase {
    const char* Name;
    std::function<std::string(TInventoryDb&)> Aliases;  // the alias file to use
    TInventoryDb::TSchema Schema;
    const char* Mentions;
  };
  const std::vector<TCase> Cases = {
      {"no alias file", [](TInventoryDb& Db) { return Db.Path("none.ini").toStdString(); },
       TInventoryDb::scNormal, "none.ini"},
      {"unknown alias",
       [](TInventoryDb& Db) { return Db.Write("other.ini", "[OUTRO]\ndriver=sqlite\ndatabase=x.db\n"); },
       TInventoryDb::scNormal, "VARKOSA"},
      {"missing database file",
       [&](TInventoryDb& Db) {
         return Db.Write("missing.ini", "[VARKOSA]\ndriver=sqlite\ndatabase=sumiu.db\n");
       },
       TInventoryDb::scNormal, "sumiu.db"},
      {"missing table", [](TInventoryDb& Db) { return Db.AliasFile; }, TInventoryDb::scNoTable,
       "acadprod"},
      {"no cost column", [](TInventoryDb& Db) { return Db.AliasFile; },
       TInventoryDb::scNoCostColumn, "PRECO_CUST"},
      {"corrupt database",
       [&](TInventoryDb& Db) {
         std::ofstream(Db.DbFile, std::ios::trunc) << std::string(4096, 'x');
         return Db.AliasFile;
       },
       TInventoryDb::scNormal, "varkosa.db"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TInventoryDb Db(NumberedProducts(3), C.Schema);
    Create(C.Aliases(Db));
    {
      TModalWatcher Watcher(F);
      F->show();
      QTest::qWait(20);
      ASSERT_EQ(Watcher.Seen.size(), 1u);
      const TModalWatcher::TSeen& Box = Watcher.Seen[0];
      EXPECT_EQ(Box.Icon, QMessageBox::Critical);
      EXPECT_EQ(Box.Title, QString::fromUtf8("Relatório..."));
      EXPECT_FALSE(Box.Text.isEmpty());
      EXPECT_TRUE(Box.Text.contains(QString::fromUtf8(C.Mentions))) << Box.Text.toStdString();
      EXPECT_EQ(Box.Buttons, QStringList{QStringLiteral("OK")});
    }
    EXPECT_TRUE(OnScreen());
    EXPECT_EQ(F->windowTitle(), QString::fromUtf8("Consulta Inventário"));
    EXPECT_EQ(Terminations, 0);
    // "Sair" closes the window and frees the form.
    F->cxButton1->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(F.isNull());
    EXPECT_EQ(FrmInventario, nullptr);
  }
}

TEST_F(Form, WindowStaysUsableAfterAnError) {
  TInventoryDb Db(NumberedProducts(2), TInventoryDb::scNoTable);
  Create(Db.AliasFile);
  {
    TModalWatcher Watcher(F);
    F->show();
    QTest::qWait(20);
    ASSERT_EQ(Watcher.Seen.size(), 1u);
    EXPECT_EQ(Watcher.Seen[0].Icon, QMessageBox::Critical);
  }
  ASSERT_TRUE(OnScreen());

  // The window as designed: fixed 275 x 93, no maximize, centred, its controls.
  EXPECT_EQ(F->size(), QSize(275, 93));
  EXPECT_EQ(F->minimumSize(), F->maximumSize());
  EXPECT_FALSE(F->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(F->windowFlags() & Qt::WindowMinimizeButtonHint);
  const QPoint ScreenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((F->frameGeometry().center() - ScreenCentre).manhattanLength(), 40);
  EXPECT_EQ(F->GroupBox1->title(), QString::fromUtf8("Inventário"));
  EXPECT_EQ(F->GroupBox1->geometry(), QRect(11, 8, 254, 73));
  EXPECT_EQ(F->cxButton2->text(), QString::fromUtf8("Relatório"));
  EXPECT_EQ(F->cxButton2->geometry(), QRect(46, 31, 75, 25));
  EXPECT_EQ(F->cxButton1->text(), QStringLiteral("Sair"));
  EXPECT_EQ(F->cxButton1->geometry(), QRect(134, 31, 75, 25));

  // Once the table is there, "Relatório" reads it afresh and shows the report;
  // pressing it again while the pages are prepared does not start a second run.
  {
    TInventoryDb Fixed(NumberedProducts(90));
    F->qryRelatorio->AliasFile = Fixed.AliasFile;
    F->RLReport1->OnProgress = [this](int Row, int, int) {
      if (Row == 2) F->cxButton2->click();
    };
    TModalWatcher Watcher(F);
    F->cxButton2->click();
    ASSERT_EQ(Watcher.Seen.size(), 1u);
    EXPECT_EQ(Watcher.Seen[0].Title, QString::fromUtf8("Pré-visualização"));
    EXPECT_EQ(F->RLReport1->Storage()->PageCount(), 2);
    EXPECT_EQ(Terminations, 1);
  }

  // Escape, with the focus on a button, closes the window and frees the form.
  F->cxButton2->setFocus();
  QTest::keyClick(F->cxButton2, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(F.isNull());
  EXPECT_EQ(FrmInventario, nullptr);
}

}  // namespace
}  // namespace folha::test
