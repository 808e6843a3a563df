// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reopening a saved native report: converting it to another file without any
// window. Showing it in the preview and printing it are the whole program's
// (app/RLFullProgram.h).
#include <functional>
#include <string>

namespace folha {

class TRLGraphicStorage;

// Runs Run, telling a failure on standard error as the command line does: the
// error status (2), the internal one (3) for the program's own fault. Returns
// Run's status otherwise.
int RunReported(const std::function<int()>& Run);

// Loads FileName (.rpf) and runs Use on its pages, with the program's writers
// live (made as the inventory form makes its own, where none of a kind is),
// through RunReported; a file that cannot be read is told with its name.
int WithOpenReport(const std::string& FileName, const std::function<int(TRLGraphicStorage*)>& Use);

// Loads FileName (.rpf) and writes its pages to ExportTo by its extension, as
// the export of a prepared report is (.pdf and .xls through the PDF and Excel
// writers, a name without extension gets ".rpf", anything else the native
// file), over the pages FromPage..ToPage (1-based; ToPage -1 means the last;
// the native file always holds every page). REQUIRES a QCoreApplication.
// Errors go to standard error; returns the command line's exit status (0
// written, 2 any error). ValueCells sets the value option of a writer that has one.
int RunOpenReport(const std::string& FileName, const std::string& ExportTo, int FromPage = 1,
                  int ToPage = -1, bool EmbedFonts = false, bool ValueCells = false);

}  // namespace folha
