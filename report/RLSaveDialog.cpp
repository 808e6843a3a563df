/*
 * Saves the preview's report through a single process-wide parameter set, which both the dialog
 * and the save action work on. ExecuteSave resets the page range, proposes a name and opens the
 * dialog, which holds those parameters by reference and writes the user's choices into them only
 * on acceptance. ResolveSaveTarget then settles the final name and format, and either a filter or
 * the storage itself writes the file. The remembered filter pointer can outlive its registration,
 * so it goes through LiveSaveFilter before it is used to preselect a format or propose a name.
 */
#include "report/RLSaveDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "filters/RLFilters.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMetaFile.h"
#include "report/RLPreviewTexts.h"

namespace folha {
namespace {

QString ToQ(const std::string& FileName) { return QFile::decodeName(QByteArray::fromStdString(FileName)); }
std::string FromQ(const QString& FileName) { return QFile::encodeName(FileName).toStdString(); }

// The extension of the last path component, with its dot; empty when it has none.
QString ExtensionOf(const QString& FileName) {
  const QString Suffix = QFileInfo(FileName).suffix();
  return Suffix.isEmpty() ? QString() : QLatin1Char('.') + Suffix;
}

const char* const kNativeExt = ".rpf";

// Messages carry UTF-8 texts and paths; a message that is not UTF-8 is pack text.
QString ErrorText(const char* Message) {
  const QByteArray Bytes(Message);
  // Decoding puts U+FFFD in place of invalid bytes, so finding that character below means the
  // message was not UTF-8.
  const QString Text = QString::fromUtf8(Bytes);
  return Text.contains(QChar::ReplacementCharacter) ? FromAnsi(Bytes.toStdString()) : Text;
}

}  // namespace

TRLSaveParams& SaveParams() {
  static TRLSaveParams Params;
  return Params;
}

TRLCustomSaveFilter* LiveSaveFilter(TRLCustomSaveFilter* Filter) {
  if (!Filter) return nullptr;
  const auto& L = ActiveFilters();
  // The search compares addresses only, so the remembered filter's own members are not read before
  // it is found in the list.
  return std::find(L.begin(), L.end(), static_cast<TRLCustomFilter*>(Filter)) != L.end() ? Filter
                                                                                          : nullptr;
}

std::vector<TRLCustomSaveFilter*> SaveFilterEntries() {
  std::vector<TRLCustomSaveFilter*> Result;
  // Active filters that are not save filters fail the cast and are left out; the rest keep their
  // order, which the dialog's format indexes rely on.
  for (TRLCustomFilter* F : ActiveFilters())
    if (auto* S = dynamic_cast<TRLCustomSaveFilter*>(F)) Result.push_back(S);
  return Result;
}

TRLSaveTarget ResolveSaveTarget(const std::string& TypedName, TRLCustomSaveFilter* Chosen) {
  TRLSaveTarget Target;
  Target.FileName = TypedName;
  if (!ExtensionOf(ToQ(TypedName)).isEmpty()) {
    // The extension decides; one no filter knows is kept and written natively.
    Target.Filter = SaveFilterByFileExt(TypedName);
    // The chosen format is ignored here: with a PDF filter chosen, "report.txt" still goes by
    // ".txt".
    return Target;
  }
  Target.Filter = Chosen;
  // DefaultExt carries its own dot, so nothing is put between the two: "report" with the native
  // format becomes "report.rpf".
  Target.FileName += Chosen ? Chosen->DefaultExt : std::string(kNativeExt);
  return Target;
}

QString FileChooserFilter(TRLCustomSaveFilter* Filter) {
  const QString Name = Filter ? Filter->EffectiveDisplayName() : QStringLiteral("Folha");
  const QString Ext = Filter ? QString::fromStdString(Filter->DefaultExt) : QString::fromLatin1(kNativeExt);
  return Name + QStringLiteral(" (*") + Ext + QLatin1Char(')');
}

std::string FileNameFromTitle(const std::string& Title) {
  std::string Clean;
  // Bytes are read unsigned because accented letters lie above 127; as signed values they would be
  // negative and dropped by the control character test.
  for (unsigned char C : Title) {
    if (C < 32 || C == 127) continue;
    if (std::string_view("\"*/:<>?\\|").find(static_cast<char>(C)) != std::string_view::npos) continue;
    Clean += static_cast<char>(C);
  }
  // Trimming follows the removal, so a title of nothing but removed characters and spaces ends up
  // empty, and ExecuteSave falls back to an earlier name.
  const QString Name = FromAnsi(Clean).trimmed();
  if (Name.isEmpty()) return {};
  return FromQ(QFileInfo(Name).absoluteFilePath());
}

TRLSaveDialog::TRLSaveDialog(TRLSaveParams& Params, QWidget* Parent)
    : QDialog(Parent), FParams(Params), FFilters(SaveFilterEntries()) {
  const TRLLocaleStrings& T = LocaleStrings();
  const TRLPreviewTexts& PT = PreviewTexts();
  setWindowTitle(LS(T.LocalizeSave));
  setObjectName(QStringLiteral("RLSaveDialog"));

  FileNameEdit = new QLineEdit(ToQ(Params.FileName));
  BrowseButton = new QToolButton;
  BrowseButton->setText(QStringLiteral("..."));
  auto* NameRow = new QHBoxLayout;
  NameRow->addWidget(FileNameEdit, 1);
  NameRow->addWidget(BrowseButton);

  FormatCombo = new QComboBox;
  FormatCombo->addItem(LS(T.LocalizeDefaultEntry));
  // Entries follow FFilters with the native one ahead of them, so the filter at position 1 sits at
  // index 2. ChosenFilter undoes this offset; both must change together.
  for (TRLCustomSaveFilter* F : FFilters) FormatCombo->addItem(F->EffectiveDisplayName());
  // A filter that is gone becomes nullptr, which is not in the list, so the native entry is
  // selected.
  const auto It = std::find(FFilters.begin(), FFilters.end(), LiveSaveFilter(Params.Filter));
  FormatCombo->setCurrentIndex(It == FFilters.end() ? 0 : 1 + static_cast<int>(It - FFilters.begin()));

  auto* Top = new QFormLayout;
  Top->addRow(LS(PT.FileLabel), NameRow);
  Top->addRow(LS(PT.FormatLabel), FormatCombo);

  AllPagesRadio = new QRadioButton(LS(PT.AllPages));
  IntervalRadio = new QRadioButton(LS(PT.Interval));
  SelectionRadio = new QRadioButton(LS(PT.Selection));
  SelectionRadio->setEnabled(false);  // the preview has no page selection
  auto* Group = new QButtonGroup(this);
  Group->addButton(AllPagesRadio);
  Group->addButton(IntervalRadio);
  Group->addButton(SelectionRadio);
  FromEdit = new QLineEdit(QString::number(Params.MinPage));
  ToEdit = new QLineEdit(QString::number(Params.MaxPage));
  (Params.PageRange == rkInterval ? IntervalRadio : AllPagesRadio)->setChecked(true);
  // textEdited fires for the user's typing but not for setText, so only a real edit switches the
  // choice to the interval.
  connect(FromEdit, &QLineEdit::textEdited, IntervalRadio, [this] { IntervalRadio->setChecked(true); });
  connect(ToEdit, &QLineEdit::textEdited, IntervalRadio, [this] { IntervalRadio->setChecked(true); });

  auto* Interval = new QHBoxLayout;
  Interval->addWidget(IntervalRadio);
  Interval->addWidget(FromEdit);
  Interval->addWidget(new QLabel(QStringLiteral("-")));
  Interval->addWidget(ToEdit);
  auto* RangeBox = new QGroupBox(LS(PT.RangeTitle));
  auto* RangeLayout = new QVBoxLayout(RangeBox);
  RangeLayout->addWidget(AllPagesRadio);
  RangeLayout->addLayout(Interval);
  RangeLayout->addWidget(SelectionRadio);

  BackgroundCheck = new QCheckBox(LS(T.LocalizeSaveInBackground));
  BackgroundCheck->setChecked(Params.SaveInBackground);

  auto* Buttons = new QDialogButtonBox;
  SaveButton = Buttons->addButton(LS(T.LocalizeSave), QDialogButtonBox::AcceptRole);
  CancelButton = Buttons->addButton(LS(T.LocalizeCancel), QDialogButtonBox::RejectRole);
  SaveButton->setDefault(true);
  // accept is virtual, so this connection reaches the override that stores the choices.
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(BrowseButton, &QToolButton::clicked, this, &TRLSaveDialog::Browse);

  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Top);
  Main->addWidget(RangeBox);
  Main->addWidget(BackgroundCheck);
  Main->addWidget(Buttons);
}

TRLCustomSaveFilter* TRLSaveDialog::ChosenFilter() const {
  const int I = FormatCombo->currentIndex();
  // Index 0 and the -1 of an empty selection both give nullptr, the native format.
  return I >= 1 && I <= static_cast<int>(FFilters.size()) ? FFilters[static_cast<size_t>(I - 1)] : nullptr;
}

void TRLSaveDialog::Browse() {
  TRLCustomSaveFilter* Chosen = ChosenFilter();
  // The chooser starts on the first entry, so the current format leads; the native one and the
  // others follow without a repeat.
  QStringList NameFilters{FileChooserFilter(Chosen)};
  if (Chosen) NameFilters << FileChooserFilter(nullptr);
  for (TRLCustomSaveFilter* F : FFilters)
    if (F != Chosen) NameFilters << FileChooserFilter(F);
  QFileDialog Chooser(this, LS(LocaleStrings().LocalizeSave), FileNameEdit->text());
  Chooser.setAcceptMode(QFileDialog::AcceptSave);
  Chooser.setOption(QFileDialog::DontUseNativeDialog);
  Chooser.setNameFilters(NameFilters);
  // A name typed without an extension comes back with this one, and ResolveSaveTarget will then go
  // by it. mid(1) drops the dot.
  Chooser.setDefaultSuffix(Chosen ? QString::fromStdString(Chosen->DefaultExt).mid(1) : QStringLiteral("rpf"));
  if (Chooser.exec() == QDialog::Accepted && !Chooser.selectedFiles().isEmpty())
    FileNameEdit->setText(Chooser.selectedFiles().first());
}

void TRLSaveDialog::accept() {
  if (FileNameEdit->text().trimmed().isEmpty()) {
    FileNameEdit->setFocus();  // nothing to save to yet: the dialog stays
    return;
  }
  FParams.FileName = FromQ(FileNameEdit->text().trimmed());
  FParams.Filter = ChosenFilter();
  FParams.SaveInBackground = BackgroundCheck->isChecked();
  if (IntervalRadio->isChecked()) {
    FParams.PageRange = rkInterval;
    FParams.FromPage = FromEdit->text().trimmed().toInt();  // not a number: 0
    FParams.ToPage = ToEdit->text().trimmed().toInt();
  } else {
    // All pages is stored as a concrete range too, because ExecuteSave passes FromPage and ToPage
    // to the filter whatever PageRange says: 1 to 5 for five pages.
    FParams.PageRange = rkAllPages;
    FParams.FromPage = 1;
    FParams.ToPage = FParams.MaxPage;
  }
  // This ends exec(), so the parameters must be complete by now.
  QDialog::accept();
}

bool ExecuteSave(TRLGraphicStorage* Storage, QWidget* Parent) {
  TRLSaveParams& P = SaveParams();
  // The range belongs to one report and is reset for each save; the filter, the background choice
  // and the last native name carry over.
  P.MinPage = 1;
  P.MaxPage = Storage->PageCount();
  P.FromPage = 1;
  P.ToPage = P.MaxPage;
  P.PageRange = rkAllPages;

  P.FileName = FileNameFromTitle(Storage->Title());
  if (P.FileName.empty()) {
    if (TRLCustomSaveFilter* Last = LiveSaveFilter(P.Filter))
      P.FileName = Last->FileName;
    else
      P.FileName = P.LastNativeFileName;
  }

  TRLSaveDialog Dialog(P, Parent);
  if (Dialog.exec() != QDialog::Accepted) return false;

  const TRLSaveTarget Target = ResolveSaveTarget(P.FileName, P.Filter);
  // The resolved filter replaces the chosen one, so a format picked by extension is preselected
  // next time, even if the write below fails.
  P.Filter = Target.Filter;
  try {
    if (Target.Filter) {
      // FilterPages is given no name, so it is set beforehand; it also serves as a later proposal
      // for an untitled report.
      Target.Filter->FileName = Target.FileName;
      Target.Filter->FilterPages(Storage, P.FromPage, P.ToPage, P.SaveInBackground);
    } else {
      Storage->SaveToFile(Target.FileName);
      // Reached only when SaveToFile did not throw, so a failed save leaves the earlier name in
      // place.
      P.LastNativeFileName = Target.FileName;
    }
  } catch (const ERLAbort&) {
    // An abort counts as not saved but shows no message box.
    return false;
  } catch (const std::exception& E) {
    QMessageBox::critical(Parent, QApplication::applicationDisplayName(), ErrorText(E.what()));
    return false;
  }
  return true;
}

}  // namespace folha
