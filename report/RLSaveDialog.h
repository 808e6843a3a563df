#pragma once
// The preview's save action: the save parameters kept for the whole process, the
// extension rules that pick the output format from a typed file name, and the
// modal save dialog.
#include <QDialog>
#include <QString>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace folha {

class TRLGraphicStorage;
class TRLCustomSaveFilter;

enum TRLPageRange { rkAllPages, rkSelection, rkInterval };

struct TRLSaveParams {
  std::string FileName;
  int MinPage = 1;
  int MaxPage = 9999;
  int FromPage = 1;
  int ToPage = 9999;
  TRLPageRange PageRange = rkAllPages;
  bool SaveInBackground = false;
  int Options = 0;
  // The format of the last save; nullptr is the native report file. Only trusted
  // while the filter is still in ActiveFilters (see LiveSaveFilter).
  TRLCustomSaveFilter* Filter = nullptr;
  // The native file last written, proposed again when no filter was chosen.
  std::string LastNativeFileName;
};

// One set per process, kept from one save to the next.
TRLSaveParams& SaveParams();

// Filter when it is still a live save filter, else nullptr.
TRLCustomSaveFilter* LiveSaveFilter(TRLCustomSaveFilter* Filter);

// The save filters the dialog offers after the native entry, in registration order.
std::vector<TRLCustomSaveFilter*> SaveFilterEntries();

struct TRLSaveTarget {
  TRLCustomSaveFilter* Filter = nullptr;  // nullptr: the native report file
  std::string FileName;
};

// A typed name with an extension picks the filter by that extension (unknown means
// native, name unchanged); without one the chosen format's extension is appended
// (".rpf" for native).
TRLSaveTarget ResolveSaveTarget(const std::string& TypedName, TRLCustomSaveFilter* Chosen);

// The file chooser's type filter for one format entry: "Name (*.ext)".
QString FileChooserFilter(TRLCustomSaveFilter* Filter);

// A report title made into a file name: trimmed, with control characters and
// " * / : < > ? \ | and DEL removed, expanded to a full path; empty stays empty.
std::string FileNameFromTitle(const std::string& Title);

class TRLSaveDialog : public QDialog {
  Q_OBJECT
public:
  // Shows Params and the format list; Accept() writes the choices back into Params.
  TRLSaveDialog(TRLSaveParams& Params, QWidget* Parent = nullptr);

  // Index into the format list: 0 native, then SaveFilterEntries() order.
  TRLCustomSaveFilter* ChosenFilter() const;
  void accept() override;

  QLineEdit* FileNameEdit;
  QToolButton* BrowseButton;
  QComboBox* FormatCombo;
  QRadioButton* AllPagesRadio;
  QRadioButton* IntervalRadio;
  QRadioButton* SelectionRadio;
  QLineEdit* FromEdit;
  QLineEdit* ToEdit;
  QCheckBox* BackgroundCheck;
  QPushButton* SaveButton;
  QPushButton* CancelButton;

private:
  void Browse();
  TRLSaveParams& FParams;
  std::vector<TRLCustomSaveFilter*> FFilters;
};

// The save button's action: resets the range, proposes a name, runs the dialog and
// writes the file (natively, or through the chosen filter). Errors are shown in a
// message box on Parent. Returns false when the dialog was cancelled or the save failed.
bool ExecuteSave(TRLGraphicStorage* Storage, QWidget* Parent);

}  // namespace folha
