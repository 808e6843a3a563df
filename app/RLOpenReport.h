// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reopening a saved native report: show it in the preview (from which it can be
// printed or saved again) or convert it to another file without any window.
#include <string>

namespace folha {

// Loads FileName (.rpf). With ExportTo empty the pages are shown in the modal
// preview; otherwise they are written to ExportTo by its extension, as the
// export of a prepared report is (.pdf and .xls through the PDF and Excel
// writers, a name without extension gets ".rpf", anything else the native
// file), over the pages FromPage..ToPage (1-based; ToPage -1 means the last;
// the native file always holds every page). REQUIRES a QApplication. Errors go
// to standard error; returns the command line's exit status (0 written or
// shown, 2 any error). ValueCells sets the value option of a writer that has one.
int RunOpenReport(const std::string& FileName, const std::string& ExportTo, int FromPage = 1,
                  int ToPage = -1, bool EmbedFonts = false, bool ValueCells = false);

struct TRLCommandLine;
// Loads Command.OpenFile and prints its pages Command.FromPage..ToPage on
// Command's printer (the default when none is named) with its copies, without
// any window. Same exit statuses and messages as RunOpenReport.
int PrintOpenReport(const TRLCommandLine& Command);

}  // namespace folha
