// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLSaveDialog.h"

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
#include <QSettings>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "filters/RLFilters.h"
#include "filters/RLPDFFilter.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLPageStore.h"
#include "widgets/RLPreviewTexts.h"

namespace folha {
namespace {

// Lets the user choose a name, format and page range for a report, then exports it, keeping those
// choices in one process-wide parameter set and partly in a settings file. ExecuteSave fills the
// parameters, runs the dialog on them, resolves the accepted name and format to a target, and only
// then exports. Inside the dialog, name and format follow each other: editing the name moves the
// format list, and changing the format rewrites the extension. Formats are passed around as
// positions in one list whose entry 0 is the native format with a null filter. The settings have
// to be read before the remembered folder or filter is used.
QString ToQ(const std::string& FileName) { return QFile::decodeName(QByteArray::fromStdString(FileName)); }
// File names are std::string in the file system's encoding on the save side and QString in the
// widgets. A name crosses between them through this pair, not through fromUtf8, which would be
// wrong where the two encodings differ.
std::string FromQ(const QString& FileName) { return QFile::encodeName(FileName).toStdString(); }

// The extension of the last path component, with its dot, by the save's own
// rule (FileExtension); empty when it has none.
QString ExtensionOf(const QString& FileName) { return ToQ(FileExtension(FromQ(FileName))); }

// Brings both spellings of a filter's extension to one form: "pdf" and ".pdf" both give ".pdf".
// NameForFormat and the settings file count on the dot being there.
QString WithLeadingDot(const std::string& Ext) {
  QString S = QString::fromUtf8(Ext);
  if (!S.startsWith(QLatin1Char('.'))) S.prepend(QLatin1Char('.'));
  return S;
}

// The dialog's own texts beyond the pack's table, one line per language (UTF-8).
struct TSaveTexts {
  const char* OverwriteQuestion;  // %1: the file's name
  const char* Replace;
};

const TSaveTexts kSavePortuguese = {"O arquivo \"%1\" já existe.\nDeseja substituí-lo?", "Substituir"};
const TSaveTexts kSaveEnglish = {"The file \"%1\" already exists.\nDo you want to replace it?", "Replace"};
const TSaveTexts kSaveFrench = {"Le fichier « %1 » existe déjà.\nVoulez-vous le remplacer ?", "Remplacer"};
const TSaveTexts kSaveSpanish = {"El archivo \"%1\" ya existe.\n¿Desea reemplazarlo?", "Reemplazar"};

const TSaveTexts& SaveTexts() { return ForLanguage(kSavePortuguese, kSaveEnglish, kSaveFrench, kSaveSpanish); }

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

// Keys of the settings file.
const char* const kFolderKey = "save/folder";
const char* const kFormatKey = "save/format";  // the format's extension: ".pdf"

// The remembered format's filter (nullptr: native, also for a format no live
// filter writes any more).
TRLCustomSaveFilter* FilterOfExtension(const QString& Ext) {
  // The lookup takes a file name, so a stem is put in front: ".pdf" is asked for as "x.pdf". An
  // empty value, as on a first run with nothing stored, means native.
  return Ext.isEmpty() ? nullptr : SaveFilterByFileExt(FromQ(QStringLiteral("x") + Ext));
}

// Reads what an earlier run remembered, once per process.
void ReadSaveSettings(TRLSaveParams& P) {
  if (P.SettingsRead) return;
  P.SettingsRead = true;
  QSettings S(SaveSettingsFile(), QSettings::IniFormat);
  // Stored values only fill gaps: a folder or filter already set in this process wins over the
  // file.
  if (P.LastFolder.isEmpty()) P.LastFolder = S.value(QLatin1String(kFolderKey)).toString();
  if (!P.Filter) P.Filter = FilterOfExtension(S.value(QLatin1String(kFormatKey)).toString());
}

// A settings file that cannot be written costs only the memory of this save.
void WriteSaveSettings(const QString& Folder, TRLCustomSaveFilter* Filter) {
  QSettings S(SaveSettingsFile(), QSettings::IniFormat);
  S.setValue(QLatin1String(kFolderKey), Folder);
  // The extension is stored rather than the filter, which exists only in this process. The native
  // format is written out too, so that it replaces a format remembered earlier.
  S.setValue(QLatin1String(kFormatKey), Filter ? WithLeadingDot(Filter->DefaultExt) : QString::fromLatin1(kNativeReportExt));
  S.sync();
}

}  // namespace

namespace {
const char* const kValueCellsKey = "save/numbersAsNumbers";
}  // namespace

// Opens the file at each call, unlike ReadSaveSettings, so it sees what StoreValueCells wrote
// last. With nothing stored the answer is false.
bool StoredValueCells() {
  return QSettings(SaveSettingsFile(), QSettings::IniFormat).value(QLatin1String(kValueCellsKey), false).toBool();
}

void StoreValueCells(bool On) {
  QSettings S(SaveSettingsFile(), QSettings::IniFormat);
  S.setValue(QLatin1String(kValueCellsKey), On);
  S.sync();
}

// Built on the first call and kept until the process ends, which is how the filter, folder and
// check boxes of one save reach the next dialog.
TRLSaveParams& SaveParams() {
  static TRLSaveParams Params;
  return Params;
}

// Compares addresses with the list of active filters and calls nothing on Filter, so a remembered
// pointer whose filter has since gone can be passed in. Use the result, not the argument, before
// touching a filter kept from an earlier save.
TRLCustomSaveFilter* LiveSaveFilter(TRLCustomSaveFilter* Filter) {
  if (!Filter) return nullptr;
  const auto& L = ActiveFilters();
  return std::find(L.begin(), L.end(), static_cast<TRLCustomFilter*>(Filter)) != L.end() ? Filter
                                                                                          : nullptr;
}

// The active list holds filters of other kinds as well; the cast keeps those that save, in list
// order. SaveFormats builds its entries in this same order.
std::vector<TRLCustomSaveFilter*> SaveFilterEntries() {
  std::vector<TRLCustomSaveFilter*> Result;
  for (TRLCustomFilter* F : ActiveFilters())
    if (auto* S = dynamic_cast<TRLCustomSaveFilter*>(F)) Result.push_back(S);
  return Result;
}

// Gives the "Name (*.ext)" form that QFileDialog expects. Browse also finds the picked type again
// by comparing this text.
QString FileChooserFilter(TRLCustomSaveFilter* Filter) {
  const QString Name = Filter ? Filter->EffectiveDisplayName() : QStringLiteral("Folha");
  const QString Ext = Filter ? QString::fromStdString(Filter->DefaultExt) : QString::fromLatin1(kNativeReportExt);
  return Name + QStringLiteral(" (*") + Ext + QLatin1Char(')');
}

// Drops control characters and those that file systems reserve; the slash goes too, so a title
// cannot select a folder. "Vendas 1/2: total" becomes "Vendas 12 total", placed in the default
// folder and without an extension. A title with nothing left gives an empty name, which makes
// ExecuteSave fall back to an earlier one.
std::string FileNameFromTitle(const std::string& Title) {
  std::string Clean;
  // Unsigned, because accented letters in the ANSI title are above 127; as negative signed values
  // they would pass the test for being below 32 and be dropped.
  for (unsigned char C : Title) {
    if (C < 32 || C == 127) continue;
    if (std::string_view("\"*/:<>?\\|").find(static_cast<char>(C)) != std::string_view::npos) continue;
    Clean += static_cast<char>(C);
  }
  const QString Name = FromAnsi(Clean).trimmed();
  if (Name.isEmpty()) return {};
  return FromQ(AbsoluteSaveName(Name));
}

// The native format has to stay first: the constructor and FormatIndexOfName fall back to index 0.
std::vector<TRLSaveFormat> SaveFormats() {
  std::vector<TRLSaveFormat> Formats{{nullptr, LS(LocaleStrings().LocalizeDefaultEntry), QString::fromLatin1(kNativeReportExt)}};
  for (TRLCustomSaveFilter* F : SaveFilterEntries())
    Formats.push_back({F, F->EffectiveDisplayName(), WithLeadingDot(F->DefaultExt)});
  return Formats;
}

// Returns -1 for a name without extension, which tells the caller to leave the chosen format
// alone. The null filter passed to the resolver makes the name alone decide. A native result is a
// null filter and so matches entry 0.
int FormatIndexOfName(const std::vector<TRLSaveFormat>& Formats, const QString& FileName) {
  if (ExtensionOf(FileName).isEmpty()) return -1;
  // The rules of the save itself, so that the list shows what will be written.
  TRLCustomSaveFilter* Filter = ResolveSaveTarget(FromQ(FileName), nullptr).Filter;
  for (size_t I = 0; I < Formats.size(); ++I)
    if (Formats[I].Filter == Filter) return static_cast<int>(I);
  return 0;
}

// Replaces an extension the list knows and appends to one it does not. With .pdf and .xls listed,
// turning to .xls makes "r.pdf" into "r.xls", but "r.v2" into "r.v2.xls", since ".v2" may be part
// of the name. A name without extension, a bad index or a name that already resolves to the format
// comes back unchanged.
QString NameForFormat(const std::vector<TRLSaveFormat>& Formats, int Index, const QString& FileName) {
  const QString Ext = ExtensionOf(FileName);
  if (Index < 0 || Index >= static_cast<int>(Formats.size()) || Ext.isEmpty()) return FileName;
  if (FormatIndexOfName(Formats, FileName) == Index) return FileName;
  // A bare trailing dot is replaced like a known extension ("r." becomes "r.pdf").
  const bool Known = Ext == QLatin1String(".") || std::any_of(Formats.begin(), Formats.end(), [&](const TRLSaveFormat& F) {
    return F.Ext.compare(Ext, Qt::CaseInsensitive) == 0;
  });
  const QString Stem = Known ? FileName.left(FileName.size() - Ext.size()) : FileName;
  return Stem + Formats[static_cast<size_t>(Index)].Ext;
}

// Tries the remembered folder, then the documents folder, then home. The first two must still
// exist as directories, so a folder deleted or unmounted since the last save is passed over. It
// reads the settings itself and can be called before any save.
QString DefaultSaveFolder() {
  TRLSaveParams& P = SaveParams();
  ReadSaveSettings(P);
  if (!P.LastFolder.isEmpty() && QFileInfo(P.LastFolder).isDir()) return P.LastFolder;
  const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!Documents.isEmpty() && QFileInfo(Documents).isDir()) return Documents;
  return QDir::homePath();
}

// A relative name is taken from the default save folder, not from the process's working directory.
// For "~/r.pdf", mid(1) keeps the slash, giving the home path followed by "/r.pdf". An empty name
// would yield the folder itself, so callers test for empty first.
QString AbsoluteSaveName(const QString& Typed) {
  if (Typed.startsWith(QLatin1String("~/"))) return QDir::cleanPath(QDir::homePath() + Typed.mid(1));
  if (QFileInfo(Typed).isAbsolute()) return QDir::cleanPath(Typed);
  return QDir::cleanPath(QDir(DefaultSaveFolder()).absoluteFilePath(Typed));
}

QString SaveSettingsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/folha/inventario.ini");
}

QString SavedMessage(const TRLSaved& Saved) {
  const TRLPreviewStatusTexts& X = PreviewStatusTexts();
  return U(Saved.InBackground ? X.SavingInBackgroundTo : X.SavedTo).arg(ToQ(Saved.FileName));
}

QString SaveProgressMessage(const std::string& FileName, int Done, int Total) {
  return U(PreviewStatusTexts().SavingProgress).arg(ToQ(FileName)).arg(Done).arg(Total);
}

// Only the canceled text carries page counts; the failed text carries the error instead.
QString SaveEndMessage(const std::string& FileName, const TRLRunEnd& End) {
  const TRLPreviewStatusTexts& X = PreviewStatusTexts();
  const QString File = ToQ(FileName);
  switch (End.Kind) {
    case TRLRunEnd::reCompleted: return U(X.SavedTo).arg(File);
    case TRLRunEnd::reCanceled: return U(X.SaveCanceled).arg(File).arg(End.PagesDone).arg(End.Total);
    case TRLRunEnd::reAborted: return U(X.SaveStopped).arg(File);
    case TRLRunEnd::reFailed: break;
  }
  return U(X.SaveFailed).arg(File, End.Error);
}

// The format list is taken once, here, and combo positions are indexes into it, so the two must be
// filled in the same order. Params supplies the starting values and is written back only in
// accept, so a canceled dialog leaves it as it was.
TRLSaveDialog::TRLSaveDialog(TRLSaveParams& Params, QWidget* Parent)
    : QDialog(Parent), FParams(Params), FFormats(SaveFormats()) {
  const TRLLocaleStrings& T = LocaleStrings();
  const TRLPreviewTexts& PT = PreviewTexts();
  setWindowTitle(LS(T.LocalizeSave));
  setObjectName(QStringLiteral("RLSaveDialog"));

  FileNameEdit = new QLineEdit(ToQ(Params.FileName));
  // Room for a full path: the proposed names carry their folder.
  FileNameEdit->setMinimumWidth(FileNameEdit->fontMetrics().averageCharWidth() * 48);
  BrowseButton = new QToolButton;
  BrowseButton->setText(QStringLiteral("..."));
  auto* NameRow = new QHBoxLayout;
  NameRow->addWidget(FileNameEdit, 1);
  NameRow->addWidget(BrowseButton);

  FormatCombo = new QComboBox;
  for (const TRLSaveFormat& F : FFormats) FormatCombo->addItem(F.Name);
  // If the remembered filter is no longer active, Last is null and the search below lands on the
  // native entry.
  TRLCustomSaveFilter* Last = LiveSaveFilter(Params.Filter);
  const auto It = std::find_if(FFormats.begin(), FFormats.end(),
                               [Last](const TRLSaveFormat& F) { return F.Filter == Last; });
  FormatCombo->setCurrentIndex(It == FFormats.end() ? 0 : static_cast<int>(It - FFormats.begin()));

  auto* Top = new QFormLayout;
  Top->addRow(LS(PT.FileLabel), NameRow);
  Top->addRow(LS(PT.FormatLabel), FormatCombo);

  AllPagesRadio = new QRadioButton(LS(PT.AllPages));
  IntervalRadio = new QRadioButton(LS(PT.Interval));
  SelectionRadio = new QRadioButton(LS(PT.Selection));
  SelectionRadio->setEnabled(false);  // the preview has no page selection
  // The group makes the three buttons exclusive by itself, without depending on which parent
  // widget the layouts give them later.
  auto* Group = new QButtonGroup(this);
  Group->addButton(AllPagesRadio);
  Group->addButton(IntervalRadio);
  Group->addButton(SelectionRadio);
  FromEdit = new QLineEdit(QString::number(Params.MinPage));
  ToEdit = new QLineEdit(QString::number(Params.MaxPage));
  (Params.PageRange == rkInterval ? IntervalRadio : AllPagesRadio)->setChecked(true);
  // Typing a page number implies the interval choice. textEdited fires for the user's typing only,
  // so text set by code does not switch the range.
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
  EmbedFontsCheck = new QCheckBox(LS(PT.EmbedFonts));
  EmbedFontsCheck->setObjectName(QStringLiteral("EmbedFontsCheck"));
  EmbedFontsCheck->setChecked(Params.EmbedFonts);
  ValueCellsCheck = new QCheckBox(LS(PT.NumbersAsNumbers));
  ValueCellsCheck->setChecked(Params.ValueCells);
  NoticeLabel = new QLabel;
  NoticeLabel->setObjectName(QStringLiteral("NoticeLabel"));
  NoticeLabel->setWordWrap(true);
  FMaxPage = Params.MaxPage;

  auto* Buttons = new QDialogButtonBox;
  SaveButton = Buttons->addButton(LS(T.LocalizeSave), QDialogButtonBox::AcceptRole);
  CancelButton = Buttons->addButton(LS(T.LocalizeCancel), QDialogButtonBox::RejectRole);
  SaveButton->setDefault(true);
  // accept is virtual, so this connection reaches the override below, which may keep the dialog
  // open.
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(BrowseButton, &QToolButton::clicked, this, &TRLSaveDialog::Browse);
  // Connected after the starting index is set; otherwise choosing the remembered format would
  // already rewrite the proposed name.
  connect(FormatCombo, &QComboBox::currentIndexChanged, this, &TRLSaveDialog::FormatChanged);
  connect(FileNameEdit, &QLineEdit::textEdited, this, &TRLSaveDialog::NameEdited);
  for (QLineEdit* E : {FromEdit, ToEdit}) connect(E, &QLineEdit::textChanged, this, &TRLSaveDialog::ShowNotice);
  for (QRadioButton* R : {AllPagesRadio, IntervalRadio}) connect(R, &QRadioButton::toggled, this, &TRLSaveDialog::ShowNotice);

  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Top);
  Main->addWidget(RangeBox);
  Main->addWidget(ValueCellsCheck);
  Main->addWidget(BackgroundCheck);
  Main->addWidget(EmbedFontsCheck);
  Main->addWidget(NoticeLabel);
  Main->addWidget(Buttons);
  // No signal has fired for the starting format, so its options are set up by hand. This must come
  // last, as it ends in FitHeight, which needs the finished layout.
  ShowValueOption();
}

// Runs at construction and at each format change. A disabled or hidden box keeps its check mark,
// and accept reads it all the same, so passing through another format does not lose the user's
// choice.
void TRLSaveDialog::ShowValueOption() {
  TRLCustomSaveFilter* F = ChosenFilter();
  // Only a PDF document has fonts to embed.
  EmbedFontsCheck->setEnabled(dynamic_cast<TRLPDFFilter*>(F) != nullptr);
  ValueCellsCheck->setVisible(F && F->HasValueCellsOption());
  ShowNotice();
}

// Counts the pages the current range covers and asks for a notice about them. With 10 pages and an
// interval of 3 to 99, the count is min(99, 10) - max(3, 1) + 1 = 8. While either field is not a
// number, the whole report is counted.
void TRLSaveDialog::ShowNotice() {
  int Pages = FMaxPage;
  if (IntervalRadio->isChecked()) {
    bool FromOk = false, ToOk = false;
    const int From = FromEdit->text().toInt(&FromOk), To = ToEdit->text().toInt(&ToOk);
    if (FromOk && ToOk) Pages = std::min(To, FMaxPage) - std::max(From, 1) + 1;
  }
  const QString Notice = ManySheetsNotice(ChosenFilter(), Pages);
  NoticeLabel->setText(Notice);
  NoticeLabel->setVisible(!Notice.isEmpty());
  FitHeight();
}

void TRLSaveDialog::FitHeight() {
  // The dialog takes the height its rows now need: the room of an option or
  // notice that went would otherwise stay behind as a gap between the rows.
  layout()->activate();
  // The notice wraps its words, so its height depends on the width; the size hint alone serves
  // when no row behaves that way. The width is left as the user set it.
  const int Wanted = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
  if (Wanted > 0 && Wanted != height()) resize(width(), Wanted);
}

void TRLSaveDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A dialog can be shown again after being hidden; selecting again then would disturb what the
  // user has typed.
  if (FNameSelected) return;
  FNameSelected = true;
  // As file choosers do: the proposed file's name (not its folder nor its
  // extension) is selected, so typing a new name replaces just that.
  const QString Name = FileNameEdit->text();
  // For "/docs/vendas.pdf", Start is 6 and End is 16 - 4 = 12, which selects "vendas". Without a
  // slash lastIndexOf gives -1, so Start is 0.
  const qsizetype Start = Name.lastIndexOf(QLatin1Char('/')) + 1;
  const qsizetype End = Name.size() - ExtensionOf(Name).size();
  FileNameEdit->setFocus();
  if (End > Start) FileNameEdit->setSelection(int(Start), int(End - Start));
}

TRLCustomSaveFilter* TRLSaveDialog::ChosenFilter() const {
  const int I = FormatCombo->currentIndex();
  return I >= 0 && I < static_cast<int>(FFormats.size()) ? FFormats[static_cast<size_t>(I)].Filter : nullptr;
}

// setText does not emit textEdited, so the new name does not come back through NameEdited.
void TRLSaveDialog::FormatChanged(int Index) {
  ShowValueOption();
  const QString Name = FileNameEdit->text();
  const QString Renamed = NameForFormat(FFormats, Index, Name);
  if (Renamed != Name) FileNameEdit->setText(Renamed);
}

void TRLSaveDialog::NameEdited(const QString& Text) {
  const int Index = FormatIndexOfName(FFormats, Text.trimmed());
  // The name already resolves to that format, so FormatChanged leaves it alone.
  if (Index >= 0) FormatCombo->setCurrentIndex(Index);
}

void TRLSaveDialog::Browse() {
  // The chosen format's type comes first; the others follow in list order.
  const int Chosen = std::max(0, FormatCombo->currentIndex());
  // Maps a position in the chooser's type list to a format index. With three formats and index 2
  // chosen, Order is {2, 0, 1}, so the type at position 1 is format 0.
  std::vector<int> Order{Chosen};
  for (int I = 0; I < static_cast<int>(FFormats.size()); ++I)
    if (I != Chosen) Order.push_back(I);
  QStringList NameFilters;
  for (int I : Order) NameFilters << FileChooserFilter(FFormats[static_cast<size_t>(I)].Filter);

  const QString Typed = FileNameEdit->text().trimmed();
  QFileDialog Chooser(this, LS(LocaleStrings().LocalizeSave),
                      Typed.isEmpty() ? DefaultSaveFolder() : AbsoluteSaveName(Typed));
  Chooser.setAcceptMode(QFileDialog::AcceptSave);
  // The save dialog asks before replacing, once, about the name finally written.
  Chooser.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  Chooser.setNameFilters(NameFilters);
  // The extensions in the list start with a dot; mid(1) passes "pdf" for ".pdf".
  auto SuffixOf = [this](int I) { return FFormats[static_cast<size_t>(I)].Ext.mid(1); };
  Chooser.setDefaultSuffix(SuffixOf(Chosen));
  // A type picked in the chooser puts its extension on the name there, and gives
  // a name typed without extension its suffix.
  connect(&Chooser, &QFileDialog::filterSelected, &Chooser, [&](const QString& Filter) {
    // The captured locals outlive the connection, which ends with Chooser in this same function.
    const qsizetype At = NameFilters.indexOf(Filter);
    if (At < 0) return;
    const int Format = Order[static_cast<size_t>(At)];
    Chooser.setDefaultSuffix(SuffixOf(Format));
    const QStringList Current = Chooser.selectedFiles();
    // With no file selected, the chooser reports its current folder, which must not be given an
    // extension.
    if (Current.isEmpty() || QFileInfo(Current.first()).isDir()) return;
    const QString Renamed = NameForFormat(FFormats, Format, Current.first());
    if (Renamed != Current.first()) Chooser.selectFile(Renamed);
  });
  if (Chooser.exec() != QDialog::Accepted || Chooser.selectedFiles().isEmpty()) return;
  const qsizetype Picked = NameFilters.indexOf(Chooser.selectedNameFilter());
  // First the type picked, then the name: an extension of another format typed
  // in the chooser still decides, as it does at the save.
  if (Picked >= 0) FormatCombo->setCurrentIndex(Order[static_cast<size_t>(Picked)]);
  FileNameEdit->setText(Chooser.selectedFiles().first());
  // setText has not triggered this, as it was not typing, so the format is matched to the name by
  // hand.
  NameEdited(FileNameEdit->text());
}

// Parameters are written only once the name is there and any replacement is confirmed; the earlier
// returns leave both the dialog and the parameters in place.
void TRLSaveDialog::accept() {
  const QString Typed = FileNameEdit->text().trimmed();
  if (Typed.isEmpty()) {
    FileNameEdit->setFocus();  // nothing to save to yet: the dialog stays
    return;
  }
  const QString Name = AbsoluteSaveName(Typed);
  // The question is about the resolved name, the one the save will write, which can differ from
  // the text typed. ExecuteSave resolves the same name and filter again, so both arrive at the
  // same file.
  const QFileInfo Target(ToQ(ResolveSaveTarget(FromQ(Name), ChosenFilter()).FileName));
  if (Target.exists() && !Target.isDir()) {
    const TSaveTexts& X = SaveTexts();
    QMessageBox Ask(QMessageBox::Question, windowTitle(), U(X.OverwriteQuestion).arg(Target.fileName()),
                    QMessageBox::NoButton, this);
    QPushButton* Replace = Ask.addButton(U(X.Replace), QMessageBox::AcceptRole);
    // Cancel is the default, so pressing Enter does not replace a file. Closing the box counts as
    // not replacing as well.
    Ask.setDefaultButton(Ask.addButton(LS(LocaleStrings().LocalizeCancel), QMessageBox::RejectRole));
    Ask.exec();
    if (Ask.clickedButton() != Replace) {
      FileNameEdit->setFocus();
      return;
    }
  }
  FileNameEdit->setText(Name);
  FParams.FileName = FromQ(Name);
  FParams.Filter = ChosenFilter();
  FParams.SaveInBackground = BackgroundCheck->isChecked();
  FParams.EmbedFonts = EmbedFontsCheck->isChecked();
  // The settings file is touched only when the choice changed. This happens on acceptance, so it
  // is remembered even if the export then fails, unlike the folder and format.
  if (ValueCellsCheck->isChecked() != FParams.ValueCells) {
    FParams.ValueCells = ValueCellsCheck->isChecked();
    StoreValueCells(FParams.ValueCells);
  }
  if (IntervalRadio->isChecked()) {
    FParams.PageRange = rkInterval;
    FParams.FromPage = FromEdit->text().trimmed().toInt();  // not a number: 0
    FParams.ToPage = ToEdit->text().trimmed().toInt();
  } else {
    FParams.PageRange = rkAllPages;
    FParams.FromPage = 1;
    FParams.ToPage = FParams.MaxPage;
  }
  QDialog::accept();
}

// Runs one save from proposal to status message. Page limits and range start afresh from Storage
// each time, while filter, folder and check boxes carry over. Status may be empty, in which case
// no progress or result is reported.
void ExecuteSave(TRLGraphicStorage* Storage, QWidget* Parent, std::function<void(const QString& Text)> Status,
                 TRLReport* Report) {
  TRLSaveParams& P = SaveParams();
  ReadSaveSettings(P);
  P.MinPage = 1;
  P.MaxPage = Storage->PageCount();
  P.FromPage = 1;
  P.ToPage = P.MaxPage;
  P.PageRange = rkAllPages;

  // The title gives the proposed name; without a usable one, it is the file last given to the
  // remembered filter, or the last native file.
  P.FileName = FileNameFromTitle(Storage->Title());
  if (P.FileName.empty()) {
    if (TRLCustomSaveFilter* Last = LiveSaveFilter(P.Filter))
      P.FileName = Last->FileName;
    else
      P.FileName = P.LastNativeFileName;
  }

  TRLSaveDialog Dialog(P, Parent);
  if (Dialog.exec() != QDialog::Accepted) return;

  const TRLSaveTarget Target = ResolveSaveTarget(P.FileName, P.Filter);
  // An extension typed in the name can overrule the chosen format, so the filter actually used is
  // the one remembered for the next dialog.
  P.Filter = Target.Filter;
  TRLExport Save;
  Save.Report = Report;
  Save.Pages = Storage;
  Save.Filter = Target.Filter;
  Save.NativeFile = Target.FileName;
  Save.FromPage = P.FromPage;
  Save.ToPage = P.ToPage;
  // A filter writes pages in the background; a report's rows are written there and then.
  Save.InBackground = Target.Filter && P.SaveInBackground && !WritesRows(Save);
  try {
    if (Target.Filter) {
      // Must be set before RunExport. It also stays on the filter as the name to propose next time
      // for a report without a title.
      Target.Filter->FileName = Target.FileName;
      // The check box speaks for PDF documents only; other formats have no fonts.
      if (auto* Pdf = dynamic_cast<TRLPDFFilter*>(Target.Filter)) Pdf->EmbedFonts = P.EmbedFonts;
      if (Target.Filter->HasValueCellsOption()) Target.Filter->SetValueCells(P.ValueCells);
      if (Save.InBackground && Status) {
        // The callbacks hold their own copies of the name and of Status, because a background save
        // can still report after this function has returned and its locals are gone.
        const std::string File = Target.FileName;
        Target.Filter->BackgroundWatch = {
            [Status, File](int Done, int Total) { Status(SaveProgressMessage(File, Done, Total)); },
            [Status, File](const TRLRunEnd& End) { Status(SaveEndMessage(File, End)); }};
      }
    }
    RunExport(Save);
    // Reached only when RunExport did not throw, so a failed native save is not proposed again.
    if (!Target.Filter) P.LastNativeFileName = Target.FileName;
  } catch (const ERLAbort&) {
    // An abort ends quietly, without a message box; like a failure, it leaves the remembered
    // folder and the settings file unchanged.
    return;
  } catch (const std::exception& E) {
    QMessageBox::critical(Parent, QApplication::applicationDisplayName(), MessageText(E.what()));
    return;
  }
  P.LastFolder = QFileInfo(ToQ(Target.FileName)).absolutePath();
  WriteSaveSettings(P.LastFolder, Target.Filter);
  // For a background save this message says that saving is under way; the final one comes later
  // through the watch's second callback.
  const TRLSaved Saved{Target.FileName, Save.InBackground};
  if (Status) Status(SavedMessage(Saved));
}

}  // namespace folha
