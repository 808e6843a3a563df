// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The print dialog and the printer setup, as the preview uses them.
#include <QDialog>

class QWidget;
class QComboBox;
class QLabel;
class QRadioButton;
class QLineEdit;
class QSpinBox;
class QCheckBox;
class QPushButton;

namespace folha {

class TRLGraphicStorage;
class TRLCustomPrintFilter;

// Print parameters, one set per process (the preview's print button resets the
// range and copies each time; the filter and the background choice are kept).
struct TRLPrintParams {
  enum TRange { prAll, prSelection, prInterval, prCurrent };
  int MinPage = 1, MaxPage = 9999;
  int CurrentPage = 1;  // the page the preview shows, for prCurrent
  int FromPage = 1, ToPage = 9999;
  TRange Range = prAll;
  int Copies = 1;
  bool PrintToFile = false;
  bool PrintInBackground = false;
  TRLCustomPrintFilter* Filter = nullptr;  // none: the shared printing filter
  int Orientation = 1;                     // 1 portrait, 2 landscape
};
TRLPrintParams& PrintParams();

// One printer as the print dialog lists it: its description (else its name),
// the queue's name when the description differs, its location, and a mark on
// the default printer, e.g. "Laser do escritório [laser1] — Sala 2 (padrão)".
QString PrinterEntryText(const QString& Name, const QString& Description, const QString& Location,
                         bool IsDefault);

// The modal print dialog. Widgets carry object names (PrinterList, FilterList,
// OptionsLabel, OptionsList, RangeAll, RangeCurrent, RangeSelection, RangeInterval, FromEdit,
// ToEdit, CopiesEdit, PrintToFile, PrintInBackground, OkButton, CancelButton)
// so that tests and scripts can drive it.
class TRLPrintDialog : public QDialog {
  Q_OBJECT
public:
  // Shows the system's printers and the print filters; reads PrintParams().
  explicit TRLPrintDialog(QWidget* Parent = nullptr);
  // Writes the choices into PrintParams() (range resolved to FromPage/ToPage,
  // chosen option handed to the filter) and returns the chosen printer name.
  QString Apply();

  // Items show PrinterEntryText; their data is the printer's name.
  QComboBox* FPrinters;
  QComboBox* FFilters;
  QLabel* FOptionsLabel;
  QComboBox* FOptions;
  QRadioButton* FRangeAll;
  QRadioButton* FRangeCurrent;
  QRadioButton* FRangeSelection;
  QRadioButton* FRangeInterval;
  QLineEdit* FFromEdit;
  QLineEdit* FToEdit;
  QSpinBox* FCopies;
  QCheckBox* FPrintToFile;
  QCheckBox* FInBackground;
  QPushButton* FOkButton;
  QPushButton* FCancelButton;

private:
  void FilterChanged();
  QList<TRLCustomPrintFilter*> FFilterList;  // index 0: none (the shared printing filter)
};

// The print filters the dialog offers after the default entry: live print
// filters whose display name is not empty, in registration order.
QList<TRLCustomPrintFilter*> PrintFilterEntries();

// Shows the modal print dialog for Storage; on OK hands printer, copies and range
// to the printer layer and runs PrintPages. CurrentPage (1-based) is the page the
// "current page" choice prints. Errors (no printer at all, a job the printer
// refuses) are shown in a message box on Parent and the caller goes on.
// Returns false when cancelled or failed.
bool ExecutePrintDialog(TRLGraphicStorage* Storage, QWidget* Parent, int CurrentPage = 1);
// Opens the printer properties of the current printer (Qt's print dialog, which
// a test can close through QApplication::activeModalWidget()). The chosen
// printer and copies go to the printer layer when it is confirmed. With no
// printer at all, the error is shown in a message box instead.
void ExecutePrinterSetup(QWidget* Parent);

}  // namespace folha
