// The save action: the extension rules, the dialog's choices, and real files
// written from the preview natively and through a filter.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "filters/RLPDFFilter.h"
#include "pages/RLConsts.h"
#include "report/RLPreview.h"
#include "report/RLSaveDialog.h"
#include "tests/preview/PreviewTestUtil.h"

namespace folha {
namespace {

using test::MakeStore;
using test::ReadFile;
using test::TRecordingFilter;
using test::WhenModal;

class Save : public ::testing::Test {
protected:
  void SetUp() override {
    SetRLLanguage(TRLLanguage::Portuguese);
    PreviewState() = TRLPreviewState{};
    SaveParams() = TRLSaveParams{};
    ASSERT_TRUE(Dir.isValid());
  }
  void TearDown() override { WaitForBackgroundRuns(); }
  std::string Path(const char* Name) const { return QFile::encodeName(Dir.filePath(QString::fromUtf8(Name))).toStdString(); }

  QTemporaryDir Dir;
};

// Fills the save dialog and presses its save button.
void FillAndSave(TRLSaveDialog* D, const std::string& Name, int Format, int From = 0, int To = 0,
                 bool Background = false) {
  D->FileNameEdit->setText(QString::fromStdString(Name));
  D->FormatCombo->setCurrentIndex(Format);
  if (From) {
    D->FromEdit->clear();
    QTest::keyClicks(D->FromEdit, QString::number(From));
    D->ToEdit->setText(QString::number(To));
  }
  D->BackgroundCheck->setChecked(Background);
  D->SaveButton->click();
}

// Opens the preview of Store, presses save, lets Dialog fill the save dialog, then
// runs After on the still open preview and closes it.
void SaveFromPreview(TRLGraphicStorage* Store, std::function<void(TRLSaveDialog*)> Dialog,
                     std::function<void(TRLPreviewForm*)> After = {}) {
  WhenModal<TRLPreviewForm>([Dialog, After](TRLPreviewForm* F) {
    WhenModal<TRLSaveDialog>(Dialog);
    F->ActSave->trigger();
    if (After) After(F);
    F->reject();
  });
  PreviewPages(Store);
}

TEST_F(Save, ExtensionRulesPickTheFormat) {
  TRLPDFFilter Pdf;
  TRecordingFilter Rec;
  struct Case {
    const char* Typed;
    TRLCustomSaveFilter* Chosen;
    TRLCustomSaveFilter* Filter;
    const char* Final;
  } Cases[] = {
      {"x", nullptr, nullptr, "x.rpf"},
      {"x", &Pdf, &Pdf, "x.pdf"},
      {"x", &Rec, &Rec, "x.rec"},
      {"x.PDF", nullptr, &Pdf, "x.PDF"},         // the extension decides
      {"x.pdf", &Rec, &Pdf, "x.pdf"},
      {"x.abc", &Pdf, nullptr, "x.abc"},         // unknown: native, name kept
      {"x.rpf", &Pdf, nullptr, "x.rpf"},
      {"/tmp/a.b/x", &Pdf, &Pdf, "/tmp/a.b/x.pdf"},  // a dotted folder is no extension
  };
  for (const Case& C : Cases) {
    const TRLSaveTarget T = ResolveSaveTarget(C.Typed, C.Chosen);
    EXPECT_EQ(T.Filter, C.Filter) << C.Typed;
    EXPECT_EQ(T.FileName, C.Final) << C.Typed;
  }
}

TEST_F(Save, TypedExtensionDecidesTheFileWrittenFromTheDialog) {
  auto Store = MakeStore(2);
  TRLPDFFilter Pdf;
  Pdf.ShowProgress = false;
  struct Case { const char* Typed; int Format; const char* Written; std::string Start; };
  const Case Cases[] = {
      {"a.pdf", 0, "a.pdf", "%PDF-1.2"},           // native entry, PDF name
      {"b", 1, "b.pdf", "%PDF-1.2"},               // no extension: the entry's
      {"c.txt", 1, "c.txt", "RLGraphicStorage3"},  // unknown extension: native
  };
  for (const Case& C : Cases) {
    SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) { FillAndSave(D, Path(C.Typed), C.Format); });
    EXPECT_EQ(ReadFile(QString::fromStdString(Path(C.Written))).substr(0, C.Start.size()), C.Start)
        << C.Typed;
  }
}

TEST_F(Save, FileNamesProposedFromTheTitleAndChooserFilters) {
  EXPECT_EQ(FileNameFromTitle(""), "");
  EXPECT_EQ(FileNameFromTitle("  \t "), "");
  const std::string Cleaned = FileNameFromTitle(" In\x01v:e*n?t\"a<r>i|o/2\\0\x7f ");
  EXPECT_EQ(QFileInfo(QString::fromStdString(Cleaned)).fileName(), QStringLiteral("Inventario20"));
  EXPECT_TRUE(QFileInfo(QString::fromStdString(Cleaned)).isAbsolute());

  TRLPDFFilter Pdf;
  EXPECT_EQ(FileChooserFilter(&Pdf), QStringLiteral("Documento PDF (*.pdf)"));
  EXPECT_EQ(FileChooserFilter(nullptr), QStringLiteral("Folha (*.rpf)"));
}

TEST_F(Save, DialogListsNativeThenLiveSaveFiltersInOrder) {
  auto Store = MakeStore(3);
  TRecordingFilter Rec("Gravador");
  struct TPrintOnly : TRLCustomPrintFilter {
    TPrintOnly() { FDisplayName = QStringLiteral("Impressora"); }
    void OpenDocument() override {}
    void CloseDocument() override {}
    void AdvancePage() override {}
    void WritePage(TRLGraphicSurface*) override {}
  } Printer;
  TRLPDFFilter Pdf;
  Store->SetTitle(Utf8ToAnsi(" Inventário: março "));
  bool Ran = false;
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    Ran = true;
    // The title proposes the name, in the current folder.
    EXPECT_EQ(D->FileNameEdit->text(), QDir::current().absoluteFilePath(QString::fromUtf8("Inventário março")));
    EXPECT_EQ(D->windowTitle(), QStringLiteral("Salvar"));
    QStringList Items;
    for (int I = 0; I < D->FormatCombo->count(); ++I) Items << D->FormatCombo->itemText(I);
    EXPECT_EQ(Items, (QStringList{QString::fromUtf8("Padrão"), QStringLiteral("Gravador"),
                                  QStringLiteral("Documento PDF")}));
    EXPECT_EQ(D->FormatCombo->currentIndex(), 0);
    EXPECT_TRUE(D->AllPagesRadio->isChecked());
    EXPECT_FALSE(D->SelectionRadio->isEnabled());
    EXPECT_EQ(D->FromEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(D->ToEdit->text(), QStringLiteral("3"));
    EXPECT_EQ(D->BackgroundCheck->text(), QStringLiteral("Salvar em segundo plano"));
    EXPECT_FALSE(D->BackgroundCheck->isChecked());
    QTest::keyClicks(D->FromEdit, QStringLiteral("2"));
    EXPECT_TRUE(D->IntervalRadio->isChecked()) << "typing a first page picks the interval";
    D->FileNameEdit->clear();
    D->SaveButton->click();
    EXPECT_TRUE(D->isVisible()) << "no file name: the dialog stays";
    D->CancelButton->click();
  });
  EXPECT_TRUE(Ran);
}

TEST_F(Save, FileChooserOffersTheChosenFormatFirst) {
  auto Store = MakeStore(1);
  TRLPDFFilter Pdf;
  const QString Chosen = Dir.filePath(QStringLiteral("escolhido"));
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    D->FormatCombo->setCurrentIndex(1);
    WhenModal<QFileDialog>([&](QFileDialog* Chooser) {
      EXPECT_EQ(Chooser->nameFilters(),
                (QStringList{QStringLiteral("Documento PDF (*.pdf)"), QStringLiteral("Folha (*.rpf)")}));
      EXPECT_EQ(Chooser->defaultSuffix(), QStringLiteral("pdf"));
      Chooser->selectFile(Chosen);
      static_cast<QDialog*>(Chooser)->accept();  // as the dialog's own button does
    });
    D->BrowseButton->click();
    EXPECT_EQ(D->FileNameEdit->text(), Chosen + QStringLiteral(".pdf"));
    D->CancelButton->click();
  });
}

TEST_F(Save, NativeSaveWritesTheStoreBytes) {
  auto Store = MakeStore(3);
  const std::string Target = Path("relatorio");
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) { FillAndSave(D, Target, 0); });
  TRLMemoryStream Expected;
  Store->SaveToStream(Expected);
  const std::string Written = ReadFile(QString::fromStdString(Target + ".rpf"));
  ASSERT_FALSE(Written.empty());
  EXPECT_EQ(Written, Expected.Data());
}

TEST_F(Save, IntervalThroughAFilterWritesThosePagesAndIsProposedAgain) {
  auto Store = MakeStore(5);
  TRecordingFilter Rec;
  const std::string Target = Path("paginas");
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) { FillAndSave(D, Target, 1, 2, 3); },
                  [&](TRLPreviewForm* F) {
                    // The second save proposes the file the chosen filter wrote.
                    WhenModal<TRLSaveDialog>([&](TRLSaveDialog* D) {
                      EXPECT_EQ(D->FileNameEdit->text().toStdString(), Target + ".rec");
                      EXPECT_EQ(D->FormatCombo->currentIndex(), 1);
                      D->CancelButton->click();
                    });
                    F->ActSave->trigger();
                  });
  EXPECT_EQ(ReadFile(QString::fromStdString(Target + ".rec")), "Page 2\nPage 3\n");
}

TEST_F(Save, IntervalFromFieldThatIsNotANumberStartsAtPageOne) {
  auto Store = MakeStore(4);
  TRecordingFilter Rec;
  const std::string Target = Path("x.rec");
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    D->FileNameEdit->setText(QString::fromStdString(Target));
    QTest::keyClicks(D->FromEdit, QStringLiteral("abc"));
    D->ToEdit->setText(QStringLiteral("2"));
    D->SaveButton->click();
  });
  EXPECT_EQ(ReadFile(QString::fromStdString(Target)), "Page 1\nPage 2\n");
}

TEST_F(Save, BackgroundSaveEndsBeforeThePreviewCloses) {
  auto Store = MakeStore(6);
  TRecordingFilter Rec;
  Rec.DelayMs = 40;
  const std::string Target = Path("fundo");
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) { FillAndSave(D, Target, 1, 0, 0, true); },
                  [&](TRLPreviewForm* F) {
                    EXPECT_EQ(BackgroundRunCount(), 1);
                    // The store is the worker's until it ends: no second run meanwhile.
                    EXPECT_FALSE(F->ActSave->isEnabled());
                    EXPECT_FALSE(F->ActPrint->isEnabled());
                  });
  EXPECT_EQ(BackgroundRunCount(), 0);
  EXPECT_EQ(ReadFile(QString::fromStdString(Target + ".rec")),
            "Page 1\nPage 2\nPage 3\nPage 4\nPage 5\nPage 6\n");
}

TEST_F(Save, FailedSaveShowsTheErrorAndThePreviewStaysOpen) {
  auto Store = MakeStore(2);
  // A path below a regular file cannot be created, not even by root.
  QFile Blocker(Dir.filePath(QStringLiteral("arquivo")));
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  Blocker.close();
  const std::string Target = Path("arquivo/relatorio.rpf");
  QString Shown;
  SaveFromPreview(
      Store.get(),
      [&](TRLSaveDialog* D) {
        WhenModal<QMessageBox>([&](QMessageBox* Box) {
          Shown = Box->text();
          Box->accept();
        });
        FillAndSave(D, Target, 0);
      },
      [&](TRLPreviewForm* F) {
        EXPECT_TRUE(F->isVisible());
        EXPECT_TRUE(F->ActSave->isEnabled());
      });
  EXPECT_FALSE(Shown.isEmpty());
  EXPECT_TRUE(Shown.contains(QStringLiteral("relatorio"))) << Shown.toStdString();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Target)));
}

}  // namespace
}  // namespace folha
