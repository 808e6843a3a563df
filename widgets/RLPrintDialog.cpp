// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLPrintDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "filters/RLFilters.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLPageStore.h"
#include "printing/RLPrinters.h"
#include "printing/RLSpoolFilter.h"
#include "widgets/RLPreviewTexts.h"

namespace folha {

namespace {

// The dialog's own captions, one line per language of the pack's table.
struct TPrintDialogTexts {
  // The four language tables below fill these fields by position, so a caption that is added or
  // moved here must be added or moved at the same place in each of them.
  const char* Printer;
  const char* Name;
  const char* Filter;
  const char* Range;
  const char* All;
  const char* Selection;
  const char* Pages;
  const char* To;
  const char* Copies;
  const char* CopiesCount;
  const char* PrintToFile;
  const char* Ok;
  const char* Cancel;
  const char* CurrentPage;  // %1: its number
  // Put in parentheses behind the system's default printer in the list.
  const char* DefaultPrinter;
};

const TPrintDialogTexts kTextsPortuguese = {
    "Impressora", "Nome:", "Filtro:", "Intervalo de impressão", "Tudo", "Seleção", "Páginas",
    "até", "Cópias", "Número de cópias:", "Imprimir em arquivo", "OK", "Cancelar",
    "Página atual (%1)", "padrão"};
const TPrintDialogTexts kTextsEnglish = {
    "Printer", "Name:", "Filter:", "Print range", "All", "Selection", "Pages",
    "to", "Copies", "Number of copies:", "Print to file", "OK", "Cancel",
    "Current page (%1)", "default"};
const TPrintDialogTexts kTextsFrench = {
    "Imprimante", "Nom :", "Filtre :", "Étendue", "Tout", "Sélection", "Pages",
    "à", "Copies", "Nombre de copies :", "Imprimer dans un fichier", "OK", "Annuler",
    "Page courante (%1)", "par défaut"};
const TPrintDialogTexts kTextsSpanish = {
    "Impresora", "Nombre:", "Filtro:", "Intervalo de impresión", "Todo", "Selección", "Páginas",
    "a", "Copias", "Número de copias:", "Imprimir a archivo", "Aceptar", "Cancelar",
    "Página actual (%1)", "predeterminada"};

// Asks for the language on each call, so a dialog opened after a change of language gets the new
// captions; a language without its own table gets English.
const TPrintDialogTexts& Texts() {
  return ForLanguage(kTextsPortuguese, kTextsEnglish, kTextsFrench, kTextsSpanish);
}

QString T(const char* Utf8) { return QString::fromUtf8(Utf8); }

// A remembered filter is only trusted while it is still alive.
TRLCustomPrintFilter* LivePrintFilter(TRLCustomPrintFilter* Filter) {
  // Only addresses are compared, and Filter is not dereferenced, so the pointer of a filter that
  // has since been destroyed can be passed in. Null comes back as null.
  const auto& Live = ActiveFilters();
  return std::find(Live.begin(), Live.end(), Filter) != Live.end() ? Filter : nullptr;
}

// A typed page number; text that is not a number counts as 0.
int PageNumber(const QString& Text) {
  // Surrounding blanks are dropped first, so " 12 " gives 12; an empty field is no number either.
  bool Ok = false;
  const int N = Text.trimmed().toInt(&Ok);
  return Ok ? N : 0;
}

void ShowError(QWidget* Parent, const std::exception& E) {
  QMessageBox::critical(Parent, QApplication::applicationDisplayName(), MessageText(E.what()));
}

}  // namespace

// With name "Laser1", description "Office", location "Room 2" and the default flag, the English
// text is "Office [Laser1] — Room 2 (default)". A description that is empty or repeats the name
// leaves the name alone, without brackets.
QString PrinterEntryText(const QString& Name, const QString& Description, const QString& Location,
                         bool IsDefault) {
  QString Text = Description.trimmed();
  if (Text.isEmpty() || Text == Name) Text = Name;
  else Text += QStringLiteral(" [") + Name + QLatin1Char(']');
  if (!Location.trimmed().isEmpty()) Text += QStringLiteral(" \u2014 ") + Location.trimmed();
  if (IsDefault) Text += QStringLiteral(" (") + T(Texts().DefaultPrinter) + QLatin1Char(')');
  return Text;
}

// One set of parameters lives for the whole program, so the filter and the background choice carry
// over from one dialog to the next. ExecutePrintDialog sets range, pages, copies and orientation
// anew each time.
TRLPrintParams& PrintParams() {
  static TRLPrintParams Params;
  return Params;
}

// Filters of other kinds are left out by the cast, and a print filter without a display name
// cannot be chosen here. The pointers are borrowed from the list of active filters.
QList<TRLCustomPrintFilter*> PrintFilterEntries() {
  QList<TRLCustomPrintFilter*> Result;
  for (TRLCustomFilter* F : ActiveFilters())
    if (auto* P = dynamic_cast<TRLCustomPrintFilter*>(F))
      if (!P->EffectiveDisplayName().isEmpty()) Result.append(P);
  return Result;
}

// Reads its starting values from PrintParams, so these must be filled in before the dialog is
// built. It does not write the user's choices back; Apply does that after the dialog has closed.
TRLPrintDialog::TRLPrintDialog(QWidget* Parent) : QDialog(Parent) {
  const TPrintDialogTexts& X = Texts();
  TRLPrintParams& P = PrintParams();
  setWindowTitle(LS(LocaleStrings().LocalizePrint));
  setModal(true);

  // Printer and filter.
  auto* PrinterBox = new QGroupBox(T(X.Printer), this);
  auto* PrinterForm = new QFormLayout(PrinterBox);
  FPrinters = new QComboBox(PrinterBox);
  FPrinters->setObjectName(QStringLiteral("PrinterList"));
  const QString DefaultName = QPrinterInfo::defaultPrinterName();
  for (const QString& Name : TRLPrinterWrapper::PrinterNames()) {
    const QPrinterInfo Info = QPrinterInfo::printerInfo(Name);
    // The bare printer name goes along as item data, because the text shown may also hold
    // description, location and the default mark.
    FPrinters->addItem(PrinterEntryText(Name, Info.description(), Info.location(), Name == DefaultName), Name);
    if (Name == DefaultName) {
      QFont Bold = FPrinters->font();
      Bold.setBold(true);
      FPrinters->setItemData(FPrinters->count() - 1, Bold, Qt::FontRole);
    }
  }
  // Searched by item data, not by text. When the current printer is not among the entries, the
  // combo box stays at its first one.
  const int Current = FPrinters->findData(RLPrinter().PrinterName());
  if (Current >= 0) FPrinters->setCurrentIndex(Current);
  PrinterForm->addRow(T(X.Name), FPrinters);

  FFilters = new QComboBox(PrinterBox);
  FFilters->setObjectName(QStringLiteral("FilterList"));
  FFilterList = PrintFilterEntries();
  // Filters that lay out by orientation learn it before they are listed.
  for (TRLCustomPrintFilter* F : FFilterList) F->SetOrientation(P.Orientation);
  // The null entry stands for printing without a filter and makes list positions equal to combo
  // box rows; FilterChanged and Apply rely on that.
  FFilterList.prepend(nullptr);
  FFilters->addItem(LS(LocaleStrings().LocalizeDefaultEntry));
  for (int I = 1; I < FFilterList.size(); ++I) FFilters->addItem(FFilterList[I]->EffectiveDisplayName());
  // No filter is found at row 0. A remembered filter that is alive but no longer listed gives -1,
  // which the max turns into row 0 as well.
  FFilters->setCurrentIndex(std::max<int>(0, FFilterList.indexOf(LivePrintFilter(P.Filter))));
  // With the default entry alone there is nothing to choose.
  FFilters->setEnabled(FFilterList.size() > 1);
  PrinterForm->addRow(T(X.Filter), FFilters);

  FOptionsLabel = new QLabel(PrinterBox);
  FOptionsLabel->setObjectName(QStringLiteral("OptionsLabel"));
  FOptions = new QComboBox(PrinterBox);
  FOptions->setObjectName(QStringLiteral("OptionsList"));
  PrinterForm->addRow(FOptionsLabel, FOptions);

  // Range.
  auto* RangeBox = new QGroupBox(T(X.Range), this);
  auto* RangeGrid = new QGridLayout(RangeBox);
  FRangeAll = new QRadioButton(T(X.All), RangeBox);
  FRangeAll->setObjectName(QStringLiteral("RangeAll"));
  FRangeCurrent = new QRadioButton(T(X.CurrentPage).arg(P.CurrentPage), RangeBox);
  FRangeCurrent->setObjectName(QStringLiteral("RangeCurrent"));
  FRangeSelection = new QRadioButton(T(X.Selection), RangeBox);
  FRangeSelection->setObjectName(QStringLiteral("RangeSelection"));
  FRangeInterval = new QRadioButton(T(X.Pages), RangeBox);
  FRangeInterval->setObjectName(QStringLiteral("RangeInterval"));
  FFromEdit = new QLineEdit(QString::number(P.FromPage), RangeBox);
  FFromEdit->setObjectName(QStringLiteral("FromEdit"));
  FToEdit = new QLineEdit(QString::number(P.ToPage), RangeBox);
  FToEdit->setObjectName(QStringLiteral("ToEdit"));
  RangeGrid->addWidget(FRangeAll, 0, 0, 1, 4);
  RangeGrid->addWidget(FRangeCurrent, 1, 0, 1, 4);
  RangeGrid->addWidget(FRangeSelection, 2, 0, 1, 4);
  RangeGrid->addWidget(FRangeInterval, 3, 0);
  RangeGrid->addWidget(FFromEdit, 3, 1);
  RangeGrid->addWidget(new QLabel(T(X.To), RangeBox), 3, 2);
  RangeGrid->addWidget(FToEdit, 3, 3);
  // Radio buttons within one group box exclude each other, so checking one is enough.
  switch (P.Range) {
    case TRLPrintParams::prAll: FRangeAll->setChecked(true); break;
    case TRLPrintParams::prCurrent: FRangeCurrent->setChecked(true); break;
    case TRLPrintParams::prSelection: FRangeSelection->setChecked(true); break;
    case TRLPrintParams::prInterval: FRangeInterval->setChecked(true); break;
  }
  // Typing a first page means an interval.
  connect(FFromEdit, &QLineEdit::textEdited, this, [this] { FRangeInterval->setChecked(true); });
  connect(FToEdit, &QLineEdit::textEdited, this, [this] {
    if (!FRangeSelection->isChecked()) FRangeInterval->setChecked(true);
  });

  // Copies and the check boxes.
  auto* CopiesBox = new QGroupBox(T(X.Copies), this);
  auto* CopiesForm = new QFormLayout(CopiesBox);
  FCopies = new QSpinBox(CopiesBox);
  FCopies->setObjectName(QStringLiteral("CopiesEdit"));
  // The range has to come before the value: a spin box ends at 99 by default and would cut 250
  // copies down to that.
  FCopies->setRange(1, 9999);
  FCopies->setValue(std::max(1, P.Copies));
  CopiesForm->addRow(T(X.CopiesCount), FCopies);

  FPrintToFile = new QCheckBox(T(X.PrintToFile), this);
  FPrintToFile->setObjectName(QStringLiteral("PrintToFile"));
  FPrintToFile->setChecked(P.PrintToFile);
  FPrintToFile->setEnabled(false);  // shown for the layout's sake; printing goes to a printer
  FInBackground = new QCheckBox(LS(LocaleStrings().LocalizePrintInBackground), this);
  FInBackground->setObjectName(QStringLiteral("PrintInBackground"));
  FInBackground->setChecked(P.PrintInBackground);

  auto* Buttons = new QDialogButtonBox(this);
  FOkButton = Buttons->addButton(T(X.Ok), QDialogButtonBox::AcceptRole);
  FOkButton->setObjectName(QStringLiteral("OkButton"));
  FOkButton->setDefault(true);
  FCancelButton = Buttons->addButton(T(X.Cancel), QDialogButtonBox::RejectRole);
  FCancelButton->setObjectName(QStringLiteral("CancelButton"));
  // OK merely closes the dialog with Accepted; nothing is stored until the caller calls Apply.
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* Main = new QVBoxLayout(this);
  Main->addWidget(PrinterBox);
  auto* Row = new QHBoxLayout;
  Row->addWidget(RangeBox);
  Row->addWidget(CopiesBox);
  Main->addLayout(Row);
  Main->addWidget(FPrintToFile);
  Main->addWidget(FInBackground);
  Main->addWidget(Buttons);

  // Connected after the list is filled, since adding the first entry already changes the current
  // index. The direct call then sets up the options for the filter selected at the start.
  connect(FFilters, &QComboBox::currentIndexChanged, this, [this] { FilterChanged(); });
  FilterChanged();
}

// Brings the options row in line with the chosen filter. Row 0 gives a null filter and thus no
// items, which hides label and list; a filter that returns a list, even an empty one, has them
// shown.
void TRLPrintDialog::FilterChanged() {
  TRLCustomPrintFilter* F = FFilterList.value(FFilters->currentIndex());
  const std::optional<QStringList> Items = F ? F->OptionItems() : std::nullopt;
  // Cleared before the early return too, so options of the former filter do not linger in the
  // hidden list.
  FOptions->clear();
  FOptionsLabel->setVisible(bool(Items));
  FOptions->setVisible(bool(Items));
  if (!Items) return;
  FOptionsLabel->setText(F->OptionsTitle() + QLatin1Char(':'));
  FOptions->addItems(*Items);
  // Shows the option the filter itself holds, which Apply writes back after OK.
  FOptions->setCurrentIndex(F->OptionIndex());
}

// Turns the checked range into first and last page: with 12 pages, All gives 1 to 12, and Current
// on page 7 gives 7 to 7. The printer is not part of the shared parameters, so its name is
// returned for the caller to set.
QString TRLPrintDialog::Apply() {
  TRLPrintParams& P = PrintParams();
  if (FRangeAll->isChecked()) {
    P.Range = TRLPrintParams::prAll;
    P.FromPage = 1;
    P.ToPage = P.MaxPage;
  } else if (FRangeCurrent->isChecked()) {
    P.Range = TRLPrintParams::prCurrent;
    P.FromPage = P.CurrentPage;
    P.ToPage = P.CurrentPage;
  } else if (FRangeSelection->isChecked()) {
    // The selection is the one page typed in the from field.
    P.Range = TRLPrintParams::prSelection;
    P.FromPage = PageNumber(FFromEdit->text());
    P.ToPage = P.FromPage;
  } else {
    P.Range = TRLPrintParams::prInterval;
    P.FromPage = PageNumber(FFromEdit->text());
    P.ToPage = PageNumber(FToEdit->text());
  }
  P.Copies = FCopies->value();
  P.PrintInBackground = FInBackground->isChecked();
  P.Filter = FFilterList.value(FFilters->currentIndex());
  // FilterChanged has filled the options list for this same filter, so the row number is an index
  // into its items. A filter without options is not touched.
  if (P.Filter && P.Filter->OptionItems()) P.Filter->SetOptionIndex(FOptions->currentIndex());
  // This is the bare name stored as item data, or an empty string when nothing is selected.
  return FPrinters->currentData().toString();
}

// Returns true only when PrintPages has come back without an exception; cancelling, an abort and
// an error all give false. The parameters are filled first, as the dialog's constructor reads
// them, and Apply must run before the values are used for printing.
bool ExecutePrintDialog(TRLGraphicStorage* Storage, QWidget* Parent, int CurrentPage) {
  try {
    if (TRLPrinterWrapper::PrinterNames().isEmpty()) throw ERLError(NoPrinterMessage().toStdString());
    TRLPrintParams& P = PrintParams();
    P.MinPage = 1;
    P.MaxPage = Storage->PageCount();
    P.FromPage = 1;
    P.ToPage = P.MaxPage;
    P.Range = TRLPrintParams::prAll;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow: an empty store gives page 1. With 10 pages, a current page of 15 becomes 10.
    P.CurrentPage = std::clamp(CurrentPage, 1, std::max(1, P.MaxPage));
    // The printer's own setting is the starting value, so a count chosen in the printer setup
    // appears here again.
    P.Copies = RLPrinter().Copies();
    // The dialog hands this number to each listed filter through SetOrientation: 2 for landscape,
    // 1 for anything else.
    P.Orientation = Storage->Orientation() == MetaOrientationLandscape ? 2 : 1;

    TRLPrintDialog Dialog(Parent);
    if (Dialog.exec() != QDialog::Accepted) return false;
    const QString Printer = Dialog.Apply();
    // A printer that cannot be selected ends the run here with a message, before any page is
    // printed.
    if (!RLPrinter().SetPrinterName(Printer)) throw ERLError(NoPrinterMessage().toStdString());
    RLPrinter().SetCopies(P.Copies);
    // The filter is looked up once more, so one that is no longer active is replaced by null
    // instead of being used.
    PrintPages(Storage, LivePrintFilter(P.Filter), P.FromPage, P.ToPage, P.PrintInBackground);
  } catch (const ERLAbort&) {
    return false;
  } catch (const std::exception& E) {
    ShowError(Parent, E);
    return false;
  }
  return true;
}

// Lets the user set up the shared printer without printing. Errors end in a message box and do not
// reach the caller.
void ExecutePrinterSetup(QWidget* Parent) {
  try {
    TRLPrinterWrapper& W = RLPrinter();
    // With queues but no default printer this is where one is chosen.
    if (TRLPrinterWrapper::PrinterNames().isEmpty()) throw ERLError(NoPrinterMessage().toStdString());
    QPrinter& Printer = W.Printer();
    // The dialog works directly on the wrapper's QPrinter, so the name and the copies can be read
    // from that object afterwards.
    QPrintDialog Dialog(&Printer, Parent);
    // The options for file, selection and page range concern a single print job, which this setup
    // does not start.
    Dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    Dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    Dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    Dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    // Qt's dialog is made for printing and confirms with "Print"; here it only
    // chooses the printer and its settings, so it confirms with OK (Qt's own
    // word for it, translated with Qt's texts).
    Dialog.setWindowTitle(QString::fromUtf8(PreviewTexts().PrinterSetup));
    // A dialog that contains no such button box passes through the loop unchanged.
    for (QDialogButtonBox* Box : Dialog.findChildren<QDialogButtonBox*>())
      if (QPushButton* Ok = Box->button(QDialogButtonBox::Ok))
        Ok->setText(QCoreApplication::translate("QPlatformTheme", "OK"));
    if (Dialog.exec() != QDialog::Accepted) return;
    // The wrapper is told of the choice as well, since ExecutePrintDialog takes its preselected
    // printer and its number of copies from there.
    W.SetPrinterName(Printer.printerName());
    W.SetCopies(Printer.copyCount());
  } catch (const std::exception& E) {
    ShowError(Parent, E);
  }
}

}  // namespace folha
