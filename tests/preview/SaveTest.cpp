// SPDX-License-Identifier: GPL-3.0-or-later
// The save action: the extension rules, the dialog's choices, and real files
// written from the preview natively and through a filter.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <future>

#include "HangGuard.h"
#include "widgets/RLFeedBack.h"
#include "filters/RLPDFFilter.h"
#include "pages/RLConsts.h"
#include "widgets/RLPreview.h"
#include "widgets/RLThumbnailPanel.h"
#include "widgets/RLSaveDialog.h"
#include "tests/preview/PreviewTestUtil.h"

namespace folha {
namespace {

using test::MakeStore;
using test::ReadFile;
using test::RunProgram;
using test::TRunOptions;
using test::TRunResult;
using test::TRecordingFilter;
using test::WhenModal;

// A private home and config folder: what a save remembers goes there, and the
// user's own settings are neither read nor touched.
class TPrivateHome {
public:
  // The members copy the old environment before the body overwrites it. FHadConfig is kept apart
  // because qgetenv gives an empty array both for an unset variable and for an empty one, so
  // FConfig alone could not tell the destructor which to restore.
  explicit TPrivateHome(const QString& Root)
      : FHome(qgetenv("HOME")), FConfig(qgetenv("XDG_CONFIG_HOME")), FHadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    // mkpath creates home and Documents in one call, so the folder that Documents() names is there
    // before the first dialog opens.
    QDir(Root).mkpath(QStringLiteral("home/Documents"));
    qputenv("HOME", QFile::encodeName(Root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Root + QStringLiteral("/config")));
  }
  ~TPrivateHome() {
    qputenv("HOME", FHome);
    // A variable that was not there goes back to unset, since an empty XDG_CONFIG_HOME would still
    // count as set for code that tests its presence.
    if (FHadConfig) qputenv("XDG_CONFIG_HOME", FConfig);
    else qunsetenv("XDG_CONFIG_HOME");
  }

private:
  QByteArray FHome, FConfig;
  bool FHadConfig;
};

// Fixture for the save tests. Its members are built before SetUp and destroyed after TearDown, so
// the private home surrounds everything a test does, including the wait for background runs.
class Save : public ::testing::Test {
protected:
  void SetUp() override {
    // PreviewState() and SaveParams() hand out state shared by the whole process, so it is reset
    // here or one test's format, folder or options would leak into the next. A fresh TRLSaveParams
    // also takes in stored choices, so the private home has to be in place by now, as it is.
    SetRLLanguage(TRLLanguage::Portuguese);
    PreviewState() = TRLPreviewState{};
    SaveParams() = TRLSaveParams{};
    ASSERT_TRUE(Dir.isValid());
  }
  // A worker may still be writing into Dir when a test body ends early on a failed assertion.
  // Waiting here comes before the members are destroyed, so its folder does not vanish under it.
  void TearDown() override { WaitForBackgroundRuns(); }
  // Takes a UTF-8 name and returns the full path in the file system's own encoding, the form the
  // std::string file names of the save code have in these tests.
  std::string Path(const char* Name) const { return QFile::encodeName(Dir.filePath(QString::fromUtf8(Name))).toStdString(); }
  QString Documents() const { return Dir.filePath(QStringLiteral("home/Documents")); }

  // Dir must stay declared before Home: Home's initializer uses Dir.path(), and the reverse order
  // of destruction restores the environment before the folder is deleted.
  QTemporaryDir Dir;
  TPrivateHome Home{Dir.path()};
};

// Fills the save dialog and presses its save button.
void FillAndSave(TRLSaveDialog* D, const std::string& Name, int Format, int From = 0, int To = 0,
                 bool Background = false) {
  // The name goes in before the format, because picking another format can rewrite the extension:
  // "x.rpf" followed by entry 1 turns into "x.pdf".
  D->FileNameEdit->setText(QString::fromStdString(Name));
  D->FormatCombo->setCurrentIndex(Format);
  // From = 0 means no interval: the page fields stay as the dialog proposes them, and To is
  // ignored.
  if (From) {
    // Cleared first so the digits replace the proposed 1 and do not join it: typing 2 after it
    // could give 12. Real keystrokes are used because typing a first page is what switches the
    // dialog to the interval.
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
  // PreviewPages and trigger() return only once their window has closed, so each handler is set
  // before the call that opens the window. Dialog must therefore end by saving or cancelling; if
  // it left the save dialog open, trigger() would not return and After would never run.
  WhenModal<TRLPreviewForm>([Dialog, After](TRLPreviewForm* F) {
    WhenModal<TRLSaveDialog>(Dialog);
    F->ActSave->trigger();
    if (After) After(F);
    // Ends PreviewPages. Callers can then check the written files in straight-line code after
    // SaveFromPreview.
    F->reject();
  });
  PreviewPages(Store);
}

TEST_F(Save, ExtensionRulesPickTheFormat) {
  // Building a filter is enough to make it known: ResolveSaveTarget finds Pdf by its extension
  // even in the rows where Chosen is null. It stays known while the object lives.
  TRLPDFFilter Pdf;
  TRecordingFilter Rec;
  // A null Filter or Chosen stands for the native format. Only a dot after the first character of
  // the file name starts an extension: in ".pdf" the dot is at position 0, so ".rpf" is added,
  // while in "..pdf" the second dot is at position 1 and selects the PDF filter.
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
      {".pdf", nullptr, nullptr, ".pdf.rpf"},     // a hidden file's name is no extension
      {"/tmp/.pdf", &Pdf, &Pdf, "/tmp/.pdf.pdf"},
      {"..pdf", &Rec, &Pdf, "..pdf"},             // but a later dot is one
      {"r.", &Pdf, nullptr, "r."},                // a bare dot: native, name kept
      {"/tmp/r.", nullptr, nullptr, "/tmp/r."},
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
  // Start holds the leading bytes expected in the file. They show which writer ran whatever the
  // name says: the first row asks for native and gets a PDF, the last asks for PDF and gets a
  // native file.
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
  // A title with nothing usable gives an empty name, not the bare documents folder.
  EXPECT_EQ(FileNameFromTitle(""), "");
  EXPECT_EQ(FileNameFromTitle("  \t "), "");
  const std::string Cleaned = FileNameFromTitle(" In\x01v:e*n?t\"a<r>i|o/2\\0\x7f ");
  EXPECT_EQ(QFileInfo(QString::fromStdString(Cleaned)).fileName(), QStringLiteral("Inventario20"));
  EXPECT_TRUE(QFileInfo(QString::fromStdString(Cleaned)).isAbsolute());

  TRLPDFFilter Pdf;
  // The chooser's caption is the filter's display name plus its pattern. The native entry reads
  // "Folha" here, though the save dialog's format list calls it "Padrão".
  EXPECT_EQ(FileChooserFilter(&Pdf), QStringLiteral("Documento PDF (*.pdf)"));
  EXPECT_EQ(FileChooserFilter(nullptr), QStringLiteral("Folha (*.rpf)"));
}

TEST_F(Save, DialogListsNativeThenLiveSaveFiltersInOrder) {
  auto Store = MakeStore(3);
  // Rec is built before Pdf, and the list expected below has the same order after the native
  // entry.
  TRecordingFilter Rec("Gravador");
  // A live filter that prints but does not save. It must not appear among the formats, so three
  // entries are expected, not four. The empty overrides are there just to make the class
  // instantiable.
  struct TPrintOnly : TRLCustomPrintFilter {
    TPrintOnly() { FDisplayName = QStringLiteral("Impressora"); }
    void OpenDocument() override {}
    void CloseDocument() override {}
    void AbortDocument() override {}
    void AdvancePage() override {}
    void WritePage(TRLGraphicSurface*) override {}
  } Printer;
  TRLPDFFilter Pdf;
  // The title is stored in the ANSI code page and must come back as proper text in the dialog. The
  // outer blanks and the colon are dropped, the inner blank stays: "Inventário março".
  Store->SetTitle(Utf8ToAnsi(" Inventário: março "));
  // The checks sit in a callback, so a dialog that never opened would let the test pass without
  // checking anything. Ran catches that.
  bool Ran = false;
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    Ran = true;
    // The title proposes the name, in the documents folder before any save.
    EXPECT_EQ(D->FileNameEdit->text(), Documents() + QString::fromUtf8("/Inventário março"));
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
    // The refused save left the dialog open, so it has to be cancelled for trigger() to return.
    D->CancelButton->click();
  });
  EXPECT_TRUE(Ran);
}

TEST_F(Save, EmbedFontsChoiceReachesThePdfOnly) {
  const struct { TRLLanguage Language; const char* Text; } Texts[] = {
      {TRLLanguage::Portuguese, "Incorporar fontes"}, {TRLLanguage::Spanish, "Incorporar fuentes"},
      {TRLLanguage::French, "Incorporer les polices"}, {TRLLanguage::English, "Embed fonts"}};
  for (const auto& T : Texts) {
    // The language is set before the dialog is built, so each round checks the caption of a new
    // dialog and not a retranslated one.
    SetRLLanguage(T.Language);
    TRLSaveParams Params;
    TRLSaveDialog D(Params);
    EXPECT_EQ(D.EmbedFontsCheck->text(), QString::fromUtf8(T.Text));
    EXPECT_FALSE(D.EmbedFontsCheck->isChecked()) << "off unless asked for";
  }
  SetRLLanguage(TRLLanguage::Portuguese);

  auto Store = MakeStore(2);
  TRLPDFFilter Pdf;
  Pdf.ShowProgress = false;
  // The order matters: the second save must undo the choice kept from the first, and the dialog
  // opened after the loop expects the box to be off.
  const struct { const char* Name; bool Embed; } Saves[] = {{"com.pdf", true}, {"sem.pdf", false}};
  for (const auto& C : Saves) {
    SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
      D->EmbedFontsCheck->setChecked(C.Embed);
      FillAndSave(D, Path(C.Name), 2);
    });
    const std::string Bytes = ReadFile(QString::fromStdString(Path(C.Name)));
    ASSERT_EQ(Bytes.substr(0, 8), "%PDF-1.2") << C.Name;
    // FontFile2 is the PDF key for an embedded TrueType font program. Comparing its presence with
    // Embed checks both directions: there when asked for, absent otherwise.
    EXPECT_EQ(Bytes.find("/FontFile2") != std::string::npos, C.Embed) << C.Name;
  }
  // The choice is kept for the next save, like the other options.
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    EXPECT_FALSE(D->EmbedFontsCheck->isChecked());
    D->EmbedFontsCheck->setChecked(true);
    FillAndSave(D, Path("nativo.rpf"), 0);  // the native file has no fonts to embed
  });
  EXPECT_EQ(ReadFile(QString::fromStdString(Path("nativo.rpf"))).substr(0, 17), "RLGraphicStorage3");
  // The choice is remembered even though the format just written had no use for it.
  EXPECT_TRUE(SaveParams().EmbedFonts);
}

TEST_F(Save, ValueOptionShownForItsFormatsAndKeptAcrossRuns) {
  struct TValueFilter : TRecordingFilter {
    TValueFilter() : TRecordingFilter("Planilha Excel", ".xls") {}
    bool HasValueCellsOption() const override { return true; }
    bool ValueCells() const override { return On; }
    void SetValueCells(bool V) override { On = V; }
    bool On = false;
  } Xls;
  TRLPDFFilter Pdf;
  auto Store = MakeStore(1);
  // The stored value is written first, because the new TRLSaveParams on the next line starts from
  // it.
  StoreValueCells(false);
  SaveParams() = TRLSaveParams{};
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    EXPECT_EQ(D->ValueCellsCheck->text(), QString::fromUtf8("Números como números"));
    EXPECT_FALSE(D->ValueCellsCheck->isChecked());  // off by default
    const bool Shown[] = {false, true, false};       // native, Excel, PDF
    for (int I = 0; I < 3; ++I) {
      D->FormatCombo->setCurrentIndex(I);
      // isVisibleTo asks whether the box would show once the dialog does, so the answer reflects
      // the format just chosen and not the state of the window.
      EXPECT_EQ(D->ValueCellsCheck->isVisibleTo(D), Shown[I]) << I;
    }
    // The loop ended on the PDF entry, where the box is hidden, so the spreadsheet is chosen again
    // before ticking it.
    D->FormatCombo->setCurrentIndex(1);
    D->ValueCellsCheck->setChecked(true);
    D->FileNameEdit->setText(QString::fromStdString(Path("valores")));
    D->SaveButton->click();
  });
  EXPECT_TRUE(Xls.On);
  EXPECT_FALSE(ReadFile(QString::fromStdString(Path("valores.xls"))).empty());
  // The next run of the program starts from the stored choice.
  EXPECT_TRUE(StoredValueCells());
  // Stands in for a restart: the state in memory is thrown away, and only what was stored can
  // bring the choice back as true.
  SaveParams() = TRLSaveParams{};
  EXPECT_TRUE(SaveParams().ValueCells);
  Xls.On = false;
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    EXPECT_TRUE(D->ValueCellsCheck->isChecked());
    D->ValueCellsCheck->setChecked(false);
    FillAndSave(D, Path("texto"), 1);
  });
  EXPECT_FALSE(Xls.On);
  // The stored value follows the choice in both directions: on after the first save, off again
  // after this one.
  EXPECT_FALSE(StoredValueCells());
}

TEST_F(Save, ManySheetsAreToldOfForTheWorkbookOfASheetAPage) {
  struct TSheetFilter : TRecordingFilter {
    TSheetFilter() : TRecordingFilter("Planilha Excel", ".xls") {}
    int MaxSheetPages() const override { return 65535; }
  } Xls;
  TRLPDFFilter Pdf;
  auto Store = MakeStore(1001);
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    const bool Shown[] = {false, true, false};  // native, Excel, PDF
    for (int I = 0; I < 3; ++I) {
      D->FormatCombo->setCurrentIndex(I);
      EXPECT_EQ(D->NoticeLabel->isVisibleTo(D), Shown[I]) << I;
    }
    D->FormatCombo->setCurrentIndex(1);
    // The count in the system's number format, the words in the pack's language.
    EXPECT_NE(D->NoticeLabel->text().indexOf(QString::fromUtf8("São ") + QLocale().toString(1001) + QString::fromUtf8(" páginas")), -1)
        << D->NoticeLabel->text().toStdString();
    EXPECT_NE(D->NoticeLabel->text().indexOf(QStringLiteral(".xlsx")), -1);
    // A range of a thousand pages is not many; one more is.
    D->IntervalRadio->setChecked(true);
    D->FromEdit->setText(QStringLiteral("2"));
    D->ToEdit->setText(QStringLiteral("1001"));
    EXPECT_FALSE(D->NoticeLabel->isVisibleTo(D));
    D->FromEdit->setText(QStringLiteral("1"));
    EXPECT_TRUE(D->NoticeLabel->isVisibleTo(D));
    D->CancelButton->click();
  });
}

// What the dialog shows follows the format chosen: fonts to embed only for a
// PDF document, the value option for its format, and no gap left between the
// rows when an option goes. The proposed name's name part is selected, so a
// typed name replaces just that.
TEST_F(Save, DialogFollowsTheFormatAndSelectsTheProposedName) {
  struct TValueFilter : TRecordingFilter {
    TValueFilter() : TRecordingFilter("Planilha Excel", ".xls") {}
    bool HasValueCellsOption() const override { return true; }
  } Xls;
  TRLPDFFilter Pdf;
  TRLSaveParams Params;
  const QString Folder = Dir.filePath(QStringLiteral("pasta.v2"));
  Params.FileName = QFile::encodeName(Folder + QStringLiteral("/gui.xls")).toStdString();
  TRLSaveDialog D(Params);
  D.show();
  QApplication::processEvents();
  auto* Range = D.findChild<QGroupBox*>();
  ASSERT_NE(Range, nullptr);
  auto Gap = [&] {
    return Range->mapTo(&D, QPoint(0, 0)).y() - D.FormatCombo->mapTo(&D, QPoint(0, D.FormatCombo->height())).y();
  };
  auto Below = [&] {
    return D.SaveButton->mapTo(&D, QPoint(0, 0)).y() - D.BackgroundCheck->mapTo(&D, QPoint(0, 0)).y();
  };
  ASSERT_EQ(D.FormatCombo->currentIndex(), 0);
  const int FirstGap = Gap(), FirstBelow = Below(), FirstHeight = D.height();
  const struct {
    int Format;
    bool Fonts, Values;
  } Steps[] = {{1, false, true}, {2, true, false}, {0, false, false}, {1, false, true}, {0, false, false}};
  for (const auto& S : Steps) {
    D.FormatCombo->setCurrentIndex(S.Format);
    QApplication::processEvents();
    EXPECT_EQ(D.EmbedFontsCheck->isEnabled(), S.Fonts) << S.Format;
    EXPECT_EQ(D.ValueCellsCheck->isVisible(), S.Values) << S.Format;
    EXPECT_EQ(Gap(), FirstGap) << "a gap above the pages after format " << S.Format;
    if (!S.Values) {
      EXPECT_EQ(Below(), FirstBelow) << S.Format;
      EXPECT_EQ(D.height(), FirstHeight) << S.Format;
    }
  }

  TRLSaveParams Named;
  Named.FileName = Params.FileName;
  TRLSaveDialog Typed(Named);
  Typed.show();
  QApplication::processEvents();
  EXPECT_EQ(Typed.FileNameEdit->selectedText(), QStringLiteral("gui"));
  QTest::keyClicks(Typed.FileNameEdit, QStringLiteral("novo"));
  EXPECT_EQ(Typed.FileNameEdit->text(), Folder + QStringLiteral("/novo.xls"));
}

TEST_F(Save, FileChooserOffersTheChosenFormatFirstAndItsTypeDecides) {
  auto Store = MakeStore(1);
  TRLPDFFilter Pdf;
  struct Case {
    int Format;          // chosen in the save dialog before "..."
    const char* Type;    // picked in the chooser ("" keeps the first)
    const char* Typed;   // typed in the chooser
    const char* Name;    // the save dialog's name afterwards
    int FormatAfter;
  } Cases[] = {
      {1, "", "escolhido", "escolhido.pdf", 1},
      {1, "Folha (*.rpf)", "nativo", "nativo.rpf", 0},        // the type picked changes the format
      {0, "Documento PDF (*.pdf)", "doc", "doc.pdf", 1},
      {1, "Folha (*.rpf)", "outro.pdf", "outro.pdf", 1},      // a typed extension still decides
      {1, "Folha (*.rpf)", "", "proposto.rpf", 0},            // the name there follows the type
  };
  for (const Case& C : Cases) {
    SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
      D->FileNameEdit->setText(Dir.filePath(QStringLiteral("proposto.pdf")));
      D->FormatCombo->setCurrentIndex(C.Format);
      WhenModal<QFileDialog>([&](QFileDialog* Chooser) {
        const QStringList Types{QStringLiteral("Documento PDF (*.pdf)"), QStringLiteral("Folha (*.rpf)")};
        EXPECT_EQ(Chooser->nameFilters(), C.Format == 1 ? Types : (QStringList{Types[1], Types[0]}));
        EXPECT_EQ(Chooser->testOption(QFileDialog::DontConfirmOverwrite), true) << "the save dialog asks";
        if (*C.Type) {
          // As a person picks the type: the chooser's own list, by keyboard.
          auto* Types = Chooser->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
          ASSERT_TRUE(Types);
          const int Want = Types->findText(QString::fromUtf8(C.Type));
          ASSERT_GE(Want, 0);
          while (Types->currentIndex() < Want) QTest::keyClick(Types, Qt::Key_Down);
          while (Types->currentIndex() > Want) QTest::keyClick(Types, Qt::Key_Up);
        }
        if (*C.Typed) {
          // Into the chooser's own name field: selectFile leaves that field alone
          // once it has the focus, which it gets when its window becomes active.
          auto* Name = Chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
          ASSERT_TRUE(Name);
          Name->setText(Dir.filePath(QString::fromUtf8(C.Typed)));
        }
        static_cast<QDialog*>(Chooser)->accept();  // as the dialog's own button does
      });
      D->BrowseButton->click();
      EXPECT_EQ(D->FileNameEdit->text(), Dir.filePath(QString::fromUtf8(C.Name))) << C.Typed;
      EXPECT_EQ(D->FormatCombo->currentIndex(), C.FormatAfter) << C.Typed;
      D->CancelButton->click();
    });
  }
}

TEST_F(Save, NameAndFormatFollowEachOther) {
  auto Store = MakeStore(1);
  TRLPDFFilter Pdf;
  TRecordingFilter Rec;  // formats: 0 Padrão .rpf, 1 PDF .pdf, 2 Recording .rec
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    // A chosen format puts its extension on the name.
    struct Pick { const char* Before; int Format; const char* After; } Picks[] = {
        {"/d/x.rpf", 1, "/d/x.pdf"},
        {"/d/x.pdf", 2, "/d/x.rec"},
        {"/d/x.PDF", 0, "/d/x.rpf"},
        {"/d/x.txt", 1, "/d/x.txt.pdf"},   // an extension no format knows is kept
        {"/d/x.txt", 0, "/d/x.txt"},       // ... and is the native file already
        {"/d/x", 1, "/d/x"},               // no extension: the format decides at the save
        {"/d/.pdf", 2, "/d/.pdf"},         // a hidden file's name has none either
        {"/d/x.", 1, "/d/x.pdf"},          // a bare trailing dot is replaced
        {"", 2, ""},
    };
    for (const Pick& P : Picks) {
      // Moves to another entry first, because a combo box signals only a real change: choosing the
      // format already current would leave the name alone and test nothing.
      D->FormatCombo->setCurrentIndex(P.Format == 0 ? 1 : 0);
      D->FileNameEdit->setText(QString::fromUtf8(P.Before));
      D->FormatCombo->setCurrentIndex(P.Format);
      EXPECT_EQ(D->FileNameEdit->text(), QString::fromUtf8(P.After)) << P.Before << " " << P.Format;
    }
    // A typed extension picks its format; an unknown one the native file.
    struct Type { const char* Typed; int Format; } Types[] = {
        {"y.pdf", 1}, {"y.rec", 2}, {"y.abc", 0}, {"y.REC", 2}, {"y", 2}, {".pdf", 2}, {"y.", 0}};
    // The order of the rows matters. A name without extension leaves the format as it was, so "y"
    // and ".pdf" expect 2 only because "y.REC" came before them. The bare dot of "y." then
    // switches to the native entry.
    for (const Type& T : Types) {
      D->FileNameEdit->clear();
      QTest::keyClicks(D->FileNameEdit, QString::fromUtf8(T.Typed));
      EXPECT_EQ(D->FormatCombo->currentIndex(), T.Format) << T.Typed;
      // Typing changes the format, but that change must not rewrite the name in turn, or the text
      // would shift under the user's keystrokes.
      EXPECT_EQ(D->FileNameEdit->text(), QString::fromUtf8(T.Typed)) << "typing is not rewritten";
    }
    D->CancelButton->click();
  });
}

TEST_F(Save, AsksBeforeReplacingTheFileFinallyWritten) {
  auto Store = MakeStore(2);
  TRLPDFFilter Pdf;
  Pdf.ShowProgress = false;
  const QString Existing = Dir.filePath(QStringLiteral("velho.pdf"));
  {
    // The inner block closes the file, so "antigo" is on disk before the first save looks at it.
    QFile F(Existing);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("antigo");
  }
  int Asked = 0;
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    // "velho" with the PDF entry is written as velho.pdf: that is the question.
    auto Answer = [&](bool Replace) {
      // Replace is captured by value because Answer has returned by the time the box opens. The
      // other variables are captured by reference, since they outlive both questions.
      WhenModal<QMessageBox>([&, Replace](QMessageBox* Box) {
        ++Asked;
        EXPECT_TRUE(Box->text().contains(QStringLiteral("\"velho.pdf\" já existe"))) << Box->text().toStdString();
        ASSERT_EQ(Box->buttons().size(), 2);
        // Cancel is the default, so pressing Enter without reading keeps the old file.
        EXPECT_EQ(Box->defaultButton()->text(), QStringLiteral("Cancelar"));
        // With two buttons, exactly one fits: the one labelled "Substituir" when Replace is true,
        // the other when it is false.
        for (QAbstractButton* B : Box->buttons())
          if ((B->text() == QStringLiteral("Substituir")) == Replace) B->click();
      });
    };
    Answer(false);
    FillAndSave(D, Path("velho"), 1);
    EXPECT_TRUE(D->isVisible()) << "not replaced: the dialog stays for another name";
    EXPECT_EQ(ReadFile(Existing), "antigo");
    Answer(true);
    // The name and format are still in the dialog after the refusal, so pressing save again is
    // enough to raise the question a second time.
    D->SaveButton->click();
  });
  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(ReadFile(Existing).substr(0, 8), "%PDF-1.2");
  // A new name is not asked about.
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) { FillAndSave(D, Path("novo"), 1); });
  EXPECT_EQ(Asked, 2);
  EXPECT_TRUE(QFile::exists(Dir.filePath(QStringLiteral("novo.pdf"))));
}

TEST_F(Save, NameWithoutFolderGoesToTheLastSavesFolderElseDocuments) {
  auto Store = MakeStore(1);
  TRLPDFFilter Pdf;
  Pdf.ShowProgress = false;
  QString Status;
  // Does the work of SaveFromPreview but also reads the status bar, which has to happen after the
  // save and before the preview closes.
  auto SaveAs = [&](const QString& Typed) {
    WhenModal<TRLPreviewForm>([&, Typed](TRLPreviewForm* F) {
      WhenModal<TRLSaveDialog>([&, Typed](TRLSaveDialog* D) { FillAndSave(D, Typed.toStdString(), 1); });
      F->ActSave->trigger();
      Status = F->StatusBar->currentMessage();
      F->reject();
    });
    PreviewPages(Store.get());
  };
  // Nothing has been saved yet in this home, so the name goes to the documents folder.
  SaveAs(QStringLiteral("primeiro"));
  const QString First = Documents() + QStringLiteral("/primeiro.pdf");
  EXPECT_TRUE(QFile::exists(First));
  EXPECT_EQ(Status, QStringLiteral("Salvo em ") + First);

  ASSERT_TRUE(QDir(Dir.path()).mkpath(QStringLiteral("relatórios")));
  // This save names its folder, which becomes the last one used, so the bare "terceiro" lands
  // beside it and not in Documents.
  SaveAs(Dir.filePath(QString::fromUtf8("relatórios/segundo")));
  SaveAs(QStringLiteral("terceiro"));
  EXPECT_TRUE(QFile::exists(Dir.filePath(QString::fromUtf8("relatórios/terceiro.pdf"))));
  // "~" stands for HOME, which TPrivateHome points at Dir's home folder.
  SaveAs(QStringLiteral("~/quarto"));
  EXPECT_TRUE(QFile::exists(Dir.filePath(QStringLiteral("home/quarto.pdf"))));
}

// The two runs of the next test: each is this test program started anew in the
// home its parent made private, so nothing but the settings file carries over.
class SaveRun : public ::testing::Test {
protected:
  void SetUp() override { SetRLLanguage(TRLLanguage::Portuguese); }
  void TearDown() override { WaitForBackgroundRuns(); }
};

// The DISABLED_ prefix keeps googletest from running this test in an ordinary run, where
// FOLHA_TEST_TARGET is not set. The parent test asks for it by name.
TEST_F(SaveRun, DISABLED_SavingAsPdf) {
  auto Store = MakeStore(1);
  TRLPDFFilter Pdf;
  Pdf.ShowProgress = false;
  const QString Target = qEnvironmentVariable("FOLHA_TEST_TARGET");
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    EXPECT_EQ(D->FormatCombo->currentIndex(), 0) << "the first run starts on the native file";
    FillAndSave(D, Target.toStdString() + "/um", 1);
  });
  EXPECT_TRUE(QFile::exists(Target + QStringLiteral("/um.pdf")));
}

TEST_F(SaveRun, DISABLED_Remembering) {
  auto Store = MakeStore(1);
  TRLPDFFilter Pdf;
  Pdf.ShowProgress = false;
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
    EXPECT_EQ(D->FormatCombo->currentIndex(), 1) << "the format of the last run";
    // Neither folder nor extension is given, so both must come from the earlier run. The parent
    // checks for dois.pdf in the target folder.
    D->FileNameEdit->setText(QStringLiteral("dois"));
    D->SaveButton->click();
  });
}

TEST_F(Save, FolderAndFormatAreRememberedByTheNextRun) {
  const QString Target = Dir.filePath(QStringLiteral("saídas"));
  ASSERT_TRUE(QDir().mkpath(Target));
  auto Run = [&](const char* Test) {
    TRunOptions O;
    O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    O.Env.insert(QStringLiteral("FOLHA_TEST_TARGET"), Target);
    O.MergeStderr = true;
    O.TimeoutMs = 60000;
    const TRunResult R = RunProgram(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=SaveRun.") + QLatin1String(Test)},
        O);
    EXPECT_EQ(R.ExitCode, 0) << R.Out;
    // An exit code of 0 is not enough: googletest also returns 0 when the filter matches no test,
    // as after a renaming. The summary line proves that one ran.
    EXPECT_NE(R.Out.find("[  PASSED  ] 1 test."), std::string::npos) << "the run's test did not run:\n" << R.Out;
  };
  // The order is fixed: the second process reads the folder and format that the first one stored.
  Run("DISABLED_SavingAsPdf");
  Run("DISABLED_Remembering");
  EXPECT_TRUE(QFile::exists(Target + QStringLiteral("/dois.pdf")));
  QSettings Remembered(SaveSettingsFile(), QSettings::IniFormat);
  EXPECT_EQ(Remembered.value(QStringLiteral("save/folder")).toString(), Target);
  // The format is stored as its extension and not as a list position, so the setting does not
  // depend on which filters are live or in what order.
  EXPECT_EQ(Remembered.value(QStringLiteral("save/format")).toString(), QStringLiteral(".pdf"));
  // Confirms that the settings file lies inside the temporary folder, so the runs did not write to
  // the user's own.
  EXPECT_TRUE(SaveSettingsFile().startsWith(Dir.path())) << SaveSettingsFile().toStdString();
}

TEST_F(Save, NativeSaveWritesTheStoreBytes) {
  auto Store = MakeStore(3);
  const std::string Target = Path("relatorio");
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) { FillAndSave(D, Target, 0); });
  // The store is written again to memory and compared byte for byte, so the saved file must match
  // its own serialized form, with no header or trailer added.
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
  // The numbers are format 1, from page 2 to page 3. The recording filter writes one line per
  // page, so the five-page store must give exactly two lines.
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
    // The keystrokes also select the interval. Without that all four pages would be written; with
    // it the unreadable start counts as 1 and the end stays 2.
    QTest::keyClicks(D->FromEdit, QStringLiteral("abc"));
    D->ToEdit->setText(QStringLiteral("2"));
    D->SaveButton->click();
  });
  EXPECT_EQ(ReadFile(QString::fromStdString(Target)), "Page 1\nPage 2\n");
}

TEST_F(Save, BackgroundSaveEndsBeforeThePreviewCloses) {
  auto Store = MakeStore(6);
  TRecordingFilter Rec;
  // The delay slows the filter so that the worker is still busy when the checks on the open
  // preview run. Without it a short save could finish first.
  Rec.DelayMs = 40;
  const std::string Target = Path("fundo");
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) { FillAndSave(D, Target, 1, 0, 0, true); },
                  [&](TRLPreviewForm* F) {
                    EXPECT_EQ(BackgroundRunCount(), 1);
                    EXPECT_TRUE(Store->Leased());
                    // The store is the worker's until it ends: no second run meanwhile.
                    EXPECT_FALSE(F->ActSave->isEnabled());
                    EXPECT_FALSE(F->ActPrint->isEnabled());
                    // Nor do the thumbnails and the find bar read it meanwhile.
                    F->SetThumbnails(true);
                    // Gives the panel a chance to draw, so the zero below comes from the leased
                    // store and not from events still waiting.
                    QApplication::processEvents();
                    EXPECT_EQ(F->ThumbnailPanel->RenderVisible(), 0);
                    EXPECT_FALSE(F->ThumbnailPanel->HasThumbnail(0));
                    EXPECT_FALSE(F->FindNext(QStringLiteral("Page"), false));
                  });
  // Closing the preview waited for the worker, so the file below is complete although the test
  // itself never waits.
  EXPECT_EQ(BackgroundRunCount(), 0);
  EXPECT_EQ(ReadFile(QString::fromStdString(Target + ".rec")),
            "Page 1\nPage 2\nPage 3\nPage 4\nPage 5\nPage 6\n");
}

// Closing the preview while a background save goes on ends in bounded time:
// the window closes once the file is complete, or, cancelled in its progress
// window first, with the pages written so far. The close comes as the
// progress window shows a page, and the worker waits until the close was asked
// for: the moment where the window once waited for the run inside the run's
// own progress step, which waited for the window.
TEST_F(Save, ClosingDuringABackgroundSaveEndsOnceTheFileIsComplete) {
  struct TCase {
    const char* Name;
    bool CancelFirst;  // Escape on the progress window, then on the preview
    const char* Written;
  };
  const TCase Cases[] = {
      {"fechado", false, "Page 1\nPage 2\nPage 3\nPage 4\nPage 5\nPage 6\n"},
      {"cancelado", true, "Page 1\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Store = MakeStore(6);
    TRecordingFilter Rec;
    Rec.ShowProgress = true;
    std::promise<void> Asked;
    const std::shared_future<void> MayGoOn = Asked.get_future().share();
    Rec.OnProgress = [MayGoOn](int Done, int) {
      if (Done == 1) MayGoOn.wait();
    };
    const std::string Target = Path(C.Name);
    bool Closing = false, OpenWhileRunning = false;
    test::THangGuard Guard(std::string("closing the preview during a background save (") + C.Name + ")");
    WhenModal<TRLPreviewForm>([&](TRLPreviewForm* F) {
      WhenModal<TRLSaveDialog>([&](TRLSaveDialog* D) { FillAndSave(D, Target, 1, 0, 0, true); });
      F->ActSave->trigger();
      // The progress window, once the run has shown it.
      auto* Poll = new QTimer(F);
      QObject::connect(Poll, &QTimer::timeout, F, [&, F, Poll] {
        auto* Progress = dynamic_cast<TfrmRLFeedBack*>(Rec.ProgressForm);
        if (!Progress) return;
        Poll->stop();
        QObject::connect(Progress->ProgressBar(), &QProgressBar::valueChanged, F, [&, F, Progress] {
          if (std::exchange(Closing, true)) return;
          QTimer::singleShot(0, F, [&, F, Progress] {
            if (C.CancelFirst) QTest::keyClick(Progress, Qt::Key_Escape);
            QTest::keyClick(F, Qt::Key_Escape);
            OpenWhileRunning = F->isVisible() && Store->Leased();
            Asked.set_value();
          });
        });
      });
      Poll->start(1);
    });
    PreviewPages(Store.get());
    EXPECT_TRUE(Closing);
    EXPECT_TRUE(OpenWhileRunning);
    EXPECT_FALSE(Store->Leased());
    EXPECT_EQ(BackgroundRunCount(), 0);
    EXPECT_EQ(Rec.ProgressForm, nullptr);
    EXPECT_EQ(ReadFile(QString::fromStdString(Target + ".rec")), C.Written);
  }
}

// The status line follows a background save: its pages while it goes, then how
// it ended, in the pack's language; it no longer says it is saving.
TEST_F(Save, StatusLineTellsHowABackgroundSaveEnded) {
  struct TCase {
    TRLLanguage Language;
    const char* Name;  // in the test folder; "%F" stands for it in the texts
    const char* Progress;
    const char* End;
  };
  const TCase Cases[] = {
      {TRLLanguage::Portuguese, "fundo", "Salvando em segundo plano em %F.rec: página 2 de 5", "Salvo em %F.rec"},
      {TRLLanguage::English, "fundo-en", "Saving in background to %F.rec: page 2 of 5", "Saved to %F.rec"},
      // No such folder: the writer cannot open its file.
      {TRLLanguage::Portuguese, "sem/pasta", nullptr, "Falha ao salvar %F.rec: "},
  };
  QStringList Boxes;
  SetBackgroundErrorHandler([&](const QString& Message) { Boxes << Message; });
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    SetRLLanguage(C.Language);
    auto Store = MakeStore(5);
    TRecordingFilter Rec;
    std::promise<void> Seen;
    const std::shared_future<void> MayGoOn = Seen.get_future().share();
    Rec.OnProgress = [MayGoOn](int Done, int) {
      if (Done == 2) MayGoOn.wait();
    };
    const std::string Target = Path(C.Name);
    auto Expected = [&](const char* Text) {
      return QString::fromUtf8(Text).replace(QStringLiteral("%F"), QString::fromStdString(Target));
    };
    QString Started, Progress, Ended;
    test::THangGuard Guard("a background save told in the status line");
    SaveFromPreview(
        Store.get(), [&](TRLSaveDialog* D) { FillAndSave(D, Target, 1, 0, 0, true); },
        [&](TRLPreviewForm* F) {
          Started = F->StatusBar->currentMessage();
          if (C.Progress) {
            QElapsedTimer Clock;
            Clock.start();
            // The worker waits after page 2 until this has been seen.
            while (F->StatusBar->currentMessage() != Expected(C.Progress) && Clock.elapsed() < 60000)
              QTest::qWait(5);
            Progress = F->StatusBar->currentMessage();
          }
          Seen.set_value();
          Rec.WaitForBackgroundRun();
          Ended = F->StatusBar->currentMessage();
        });
    EXPECT_EQ(Started, Expected(C.Language == TRLLanguage::English ? "Saving in background to %F.rec"
                                                                   : "Salvando em segundo plano em %F.rec"));
    if (C.Progress) {
      EXPECT_EQ(Progress, Expected(C.Progress));
    }
    EXPECT_TRUE(Ended.startsWith(Expected(C.End))) << Ended.toStdString();
    EXPECT_FALSE(Ended.contains(QStringLiteral("Salvando")) || Ended.contains(QStringLiteral("Saving")))
        << Ended.toStdString();
  }
  SetBackgroundErrorHandler({});
  SetRLLanguage(TRLLanguage::Portuguese);
  // The failure is told in its box as well.
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_TRUE(Boxes[0].contains(QStringLiteral("pasta"))) << Boxes[0].toStdString();
}

// The store tells the window when the run hands it back: saving, the
// miniatures and the find bar come back without the window asking.
TEST_F(Save, AfterABackgroundSaveThePreviewReadsTheStoreAgain) {
  auto Store = MakeStore(3);
  TRecordingFilter Rec;
  Rec.DelayMs = 20;
  SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) { FillAndSave(D, Path("devolvido"), 1, 0, 0, true); },
                  [&](TRLPreviewForm* F) {
                    EXPECT_TRUE(Store->Leased());
                    F->SetThumbnails(true);
                    Rec.WaitForBackgroundRun();
                    EXPECT_FALSE(Store->Leased());
                    EXPECT_TRUE(F->ActSave->isEnabled());
                    EXPECT_TRUE(F->ActPrint->isEnabled());
                    // The panel's idle step may have drawn them already while the
                    // wait ran the window's events; either way page 1's is there now.
                    F->ThumbnailPanel->RenderVisible();
                    EXPECT_TRUE(F->ThumbnailPanel->HasThumbnail(0));
                    EXPECT_TRUE(F->FindNext(QStringLiteral("Page"), false));
                  });
  EXPECT_EQ(ReadFile(QString::fromStdString(Path("devolvido.rec"))), "Page 1\nPage 2\nPage 3\n");
}

TEST_F(Save, FailedSaveShowsTheErrorAndThePreviewStaysOpen) {
  auto Store = MakeStore(2);
  // A path below a regular file cannot be created, not even by root.
  QFile Blocker(Dir.filePath(QStringLiteral("arquivo")));
  // Creates an ordinary file named "arquivo", which the target path then treats as a folder.
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  Blocker.close();
  const std::string Target = Path("arquivo/relatorio.rpf");
  QString Shown;
  SaveFromPreview(
      Store.get(),
      [&](TRLSaveDialog* D) {
        // The handler for the error box is set before saving, because the box opens while the save
        // is being handled and would otherwise wait for an answer.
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

// An interval that holds no page, through a filter, in the background or to the
// native file, ends in an error box naming it; nothing is written.
TEST_F(Save, IntervalWithoutPagesShowsAnErrorAndWritesNothing) {
  auto Store = MakeStore(3);
  TRecordingFilter Rec;
  struct TCase {
    const char* Name;
    int Format, From, To;
    bool Background;
    const char* Message;
  };
  const TCase Cases[] = {
      {"depois.rec", 1, 5, 9, false, "O intervalo de páginas 5 a 9 não contém nenhuma página: o relatório tem 3 páginas"},
      {"fundo.rec", 1, 4, 4, true, "O intervalo de páginas 4 a 4 não contém nenhuma página: o relatório tem 3 páginas"},
      {"invertido.rec", 1, 3, 2, false, "O intervalo de páginas 3 a 2 não contém nenhuma página: o relatório tem 3 páginas"},
      {"nativo.rpf", 0, 7, 8, false, "O intervalo de páginas 7 a 8 não contém nenhuma página: o relatório tem 3 páginas"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    QString Shown;
    SaveFromPreview(Store.get(), [&](TRLSaveDialog* D) {
      WhenModal<QMessageBox>([&](QMessageBox* Box) {
        Shown = Box->text();
        Box->accept();
      });
      FillAndSave(D, Path(C.Name), C.Format, C.From, C.To, C.Background);
    });
    EXPECT_EQ(Shown, QString::fromUtf8(C.Message));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path(C.Name))));
  }
}

}  // namespace
}  // namespace folha
