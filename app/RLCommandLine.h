// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Batch use of the program: prepare the inventory report and write it to a file
// or a printer, without any window. Without arguments the program runs as the
// window program.
#include <functional>
#include <string>
#include <vector>

#include "report/RLExport.h"

namespace folha {

class TRLReport;

struct TRLCommandLine {
  enum TAction { caRun, caHelp, caVersion, caExport, caPrint, caOpen };
  TAction Action = caRun;
  std::string ExportFile;  // caExport; with caOpen, where the saved report is converted to
  std::string OpenFile;    // caOpen: a saved native report (--open FILE, or FILE alone)
  bool PrintOpened = false;  // caOpen: print the saved report without a window (--print)
  std::string AliasFile;  // empty: the usual alias file lookup
  std::string PrinterName;
  int FromPage = 1;
  int ToPage = -1;  // -1: the last page
  bool RangeGiven = false;
  int Copies = 0;   // 0: the printer's setting
  bool EmbedFonts = false;  // --embed-fonts: a PDF export embeds font subsets
  bool XlsValues = false;  // --xls-values: number texts of an .xls export as numbers
  // --threads: 0 prepares every page, then writes them from the store on one
  // thread; N >= 1 writes the pages as they are made, N threads laying them out
  // and preparing them;
  // -1 the default (DefaultPipelineWorkers, filters/RLPipeline.h).
  int Threads = -1;
};

// Exit statuses of a batch run.
enum : int { ExitWritten = 0, ExitNoRows = 1, ExitError = 2, ExitInternalError = 3 };

// Parses the arguments after the program name. False with Error set for bad
// arguments (the caller prints Error and the usage, and exits with ExitError).
bool ParseCommandLine(const std::vector<std::string>& Args, TRLCommandLine& Out,
                      std::string& Error);
// ParseCommandLine of a program's arguments (argv[1..argc-1]); on bad ones it
// prints the error and the usage on standard error and returns false (the
// program then exits with ExitError).
bool ReadProgramArguments(int argc, char** argv, TRLCommandLine& Out);
// The usage text (UTF-8), ending with a line break.
std::string CommandLineUsage();
std::string VersionText();

// True when the action needs no display (the offscreen platform is forced):
// exporting, printing, and converting or printing a saved report.
bool IsBatchAction(const TRLCommandLine& Command);

// Printing needs the printer support, which only the whole program links: it
// fills these in (InstallCommandPrinting, app/RLFullProgram.h) before a run
// prints. The export module leaves them empty.
struct TRLCommandPrinting {
  // Makes the printer and copies the command names the printer layer's; an
  // unknown printer is an ERLError.
  void (*SelectPrinter)(const TRLCommandLine& Command) = nullptr;
  // Prints what Job names on the selected printer, without a progress window,
  // and says the job's request id as lp does. Throws on failure.
  void (*Print)(TRLExport Job) = nullptr;
};
TRLCommandPrinting& CommandPrinting();

class TInventoryReport;
// Runs an export or print without any window; REQUIRES a QCoreApplication (a
// QApplication and CommandPrinting filled in to print). Messages go to standard error; returns the exit
// status. Setup (tests) runs once the template is made, before the query is
// opened. AfterPrepare (tests) runs between preparing the
// pages and writing them, which only a run that stores every page first has:
// given one, the run takes that order whatever Command.Threads says.
int RunBatch(const TRLCommandLine& Command,
             const std::function<void(TRLReport&)>& AfterPrepare = {},
             const std::function<void(TInventoryReport&)>& Setup = {});

}  // namespace folha
