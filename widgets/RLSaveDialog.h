// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview's save action: the save parameters kept for the whole process (and
// the folder and format remembered across runs), the extension rules that pick
// the output format from a typed file name, and the modal save dialog.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "report/RLExport.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace folha {

class TRLGraphicStorage;
class TRLCustomSaveFilter;
struct TRLRunEnd;

enum TRLPageRange { rkAllPages, rkSelection, rkInterval };

// The stored value option (in SaveSettingsFile()), off when never set.
bool StoredValueCells();
void StoreValueCells(bool On);

struct TRLSaveParams {
  std::string FileName;
  int MinPage = 1;
  int MaxPage = 9999;
  int FromPage = 1;
  int ToPage = 9999;
  TRLPageRange PageRange = rkAllPages;
  bool SaveInBackground = false;
  bool EmbedFonts = false;  // a PDF save embeds font subsets
  int Options = 0;
  // The format of the last save; nullptr is the native report file. Only trusted
  // while the filter is still in ActiveFilters (see LiveSaveFilter).
  TRLCustomSaveFilter* Filter = nullptr;
  // The native file last written, proposed again when no filter was chosen.
  std::string LastNativeFileName;
  // The folder of the last save in this process; empty before the first.
  QString LastFolder;
  // Whether the folder and format remembered by an earlier run were read.
  bool SettingsRead = false;
  // The value option of the writers that have one ("Números como números"): kept
  // in the settings file by the dialog, so each run starts from the last choice.
  bool ValueCells = StoredValueCells();
};

// One set per process, kept from one save to the next.
TRLSaveParams& SaveParams();

// Filter when it is still a live save filter, else nullptr.
TRLCustomSaveFilter* LiveSaveFilter(TRLCustomSaveFilter* Filter);

// The save filters the dialog offers after the native entry, in registration order.
std::vector<TRLCustomSaveFilter*> SaveFilterEntries();

// One entry of the save dialog's format list: the native report file first, then
// every live save filter with its display name and default extension. A new
// writer joins the list (and the file chooser's types) by being a live filter.
struct TRLSaveFormat {
  TRLCustomSaveFilter* Filter = nullptr;  // nullptr: the native report file
  QString Name;                           // as listed
  QString Ext;                            // with its dot: ".rpf", ".pdf"
};
std::vector<TRLSaveFormat> SaveFormats();

// The entry of Formats that a file name with an extension is written as (the
// extension rules below: an unknown extension is the native file); -1 for a
// name without extension, whose format the list decides.
int FormatIndexOfName(const std::vector<TRLSaveFormat>& Formats, const QString& FileName);

// FileName made to carry Formats[Index]'s extension: unchanged when it has no
// extension or already resolves to that format; a known extension is replaced,
// an unknown one kept with the format's extension appended.
QString NameForFormat(const std::vector<TRLSaveFormat>& Formats, int Index, const QString& FileName);

// Where a name typed without a folder goes: the folder of the last save (in
// this run, else remembered from an earlier one) while it exists, else the
// user's documents folder, else the home folder.
QString DefaultSaveFolder();
// A typed name made absolute: "~/" is the home folder; a relative name goes
// into DefaultSaveFolder().
QString AbsoluteSaveName(const QString& Typed);

// The file that remembers the last save's folder and format across runs:
// folha/inventario.ini under the user's config folder ($XDG_CONFIG_HOME).
QString SaveSettingsFile();

// The file chooser's type filter for one format entry: "Name (*.ext)".
QString FileChooserFilter(TRLCustomSaveFilter* Filter);

// A report title made into a file name: trimmed, with control characters and
// " * / : < > ? \ | and DEL removed, placed in DefaultSaveFolder(); empty stays
// empty.
std::string FileNameFromTitle(const std::string& Title);

class TRLSaveDialog : public QDialog {
  Q_OBJECT
public:
  // Shows Params and the format list; Accept() writes the choices back into Params.
  TRLSaveDialog(TRLSaveParams& Params, QWidget* Parent = nullptr);

  // The format list's entries (SaveFormats() when the dialog was made).
  const std::vector<TRLSaveFormat>& Formats() const { return FFormats; }
  TRLCustomSaveFilter* ChosenFilter() const;
  // Takes the typed name (made absolute), asks before an existing file is
  // replaced, and writes the choices back into the parameters.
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
  QCheckBox* EmbedFontsCheck;  // "Incorporar fontes": PDF only
  // Shown while the chosen format has a value option.
  QCheckBox* ValueCellsCheck;
  // ManySheetsNotice of the chosen format and range; hidden when empty.
  QLabel* NoticeLabel;
  QPushButton* SaveButton;
  QPushButton* CancelButton;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void Browse();
  // The name and the format list follow each other: a typed extension picks
  // its format, a chosen format puts its extension on the name.
  void FormatChanged(int Index);
  void NameEdited(const QString& Text);
  // The value option is shown while the chosen format has one, the notice
  // while the format and the range call for it; the embedding of fonts is
  // offered for PDF only.
  void ShowValueOption();
  void ShowNotice();
  void FitHeight();
  int FMaxPage = 0;
  TRLSaveParams& FParams;
  std::vector<TRLSaveFormat> FFormats;
  bool FNameSelected = false;
};

// What a save did: the file written (or being written in the background).
struct TRLSaved {
  std::string FileName;
  bool InBackground = false;
};

// The status line's texts of a save, in the pack's language: finished or
// started; a background save's pages so far; how a background save ended.
QString SavedMessage(const TRLSaved& Saved);
QString SaveProgressMessage(const std::string& FileName, int Done, int Total);
QString SaveEndMessage(const std::string& FileName, const TRLRunEnd& End);

// The save button's action: resets the range, proposes a name, runs the dialog and
// writes the file (natively, or through the chosen filter); then remembers its
// folder and format. Errors are shown in a message box on Parent. Status, when
// given, hears what the status line should say: the save done or started, then,
// for a background save, its progress and its end (on this thread, while the
// caller lives on: a preview closes only once its background run has ended).
// Report, when given, is the report that made Storage's pages: its data
// writers write its rows (RunExport), in the foreground.
void ExecuteSave(TRLGraphicStorage* Storage, QWidget* Parent, std::function<void(const QString& Text)> Status = {},
                 TRLReport* Report = nullptr);

}  // namespace folha
