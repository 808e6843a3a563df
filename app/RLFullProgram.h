// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What only the whole program does from the command line: printing (it links
// the printer support) and showing a saved report in the preview. The export
// module has the rest (app/RLCommandLine.h, app/RLOpenReport.h).
#include <string>

#include "report/RLExport.h"

namespace folha {

struct TRLCommandLine;

// The printer and copies the command names become the printer layer's; an
// unknown printer is an ERLError.
void SelectCommandPrinter(const TRLCommandLine& Command);
// Prints what Job names (its Filter set here: the shared printing filter) on
// the selected printer, without a progress window, and says the job's request
// id as lp does. Throws on failure.
void PrintWithoutWindow(TRLExport Job);
// Lets RunBatch print (CommandPrinting): the two above.
void InstallCommandPrinting();

// Loads Command.OpenFile and prints its pages Command.FromPage..ToPage on
// Command's printer (the default when none is named) with its copies, without
// any window. Same exit statuses and messages as RunOpenReport.
int PrintOpenReport(const TRLCommandLine& Command);

// Loads FileName (.rpf) and shows its pages in the modal preview, from which
// they can be printed or saved again. REQUIRES a QApplication. Same exit
// statuses and messages as RunOpenReport.
int ShowOpenReport(const std::string& FileName);

}  // namespace folha
