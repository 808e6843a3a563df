// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RLFullProgram.h"

#include <QString>
#include <QStringList>
#include <cstdio>

#include "app/RLCommandLine.h"
#include "app/RLOpenReport.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLReportFile.h"
#include "printing/RLPrinters.h"
#include "printing/RLSpoolFilter.h"
#include "widgets/RLPreview.h"

namespace folha {

// Adds printing and the preview to the command line. InstallCommandPrinting hands
// SelectCommandPrinter and PrintWithoutWindow to RunBatch through the shared CommandPrinting
// record, so it must run before a batch print; PrintOpenReport calls the same two directly for a
// saved report. The selected printer and its copies stay in the shared RLPrinter object, which is
// why selection comes before printing.
void SelectCommandPrinter(const TRLCommandLine& Command) {
  TRLPrinterWrapper& Printer = RLPrinter();
  if (!Command.PrinterName.empty() && !Printer.SetPrinterName(QString::fromLocal8Bit(Command.PrinterName.c_str())))
    throw ERLError(RLMsg(TRLMsg::PrinterUnknown, Command.PrinterName));
  if (Printer.PrinterName().isEmpty()) {
    std::string Message = NoPrinterMessage().toStdString();
    if (!TRLPrinterWrapper::PrinterNames().isEmpty())
      Message = RLMsg(TRLMsg::PrintersThere, Message, TRLPrinterWrapper::PrinterNames().join(QStringLiteral(", ")));
    throw ERLError(Message);
  }
  if (Command.Copies > 0) Printer.SetCopies(Command.Copies);
}

void PrintWithoutWindow(TRLExport Job) {
  // The shared printing filter outlives this run: leave it as it was found.
  struct TSpoolSettings {
    // Must stay declared before ShowProgress, whose initializer reads through it: members are
    // initialized in declaration order.
    TRLSpoolFilter* Spool = SpoolFilter();
    bool ShowProgress = Spool->ShowProgress;
    // Runs on every way out, so the old setting returns even when RunExport throws.
    ~TSpoolSettings() { Spool->ShowProgress = ShowProgress; }
  } Settings;
  Settings.Spool->ShowProgress = false;
  Job.Filter = Settings.Spool;
  // Discards jobs left from earlier printing, so that the loop after RunExport names only this
  // run's.
  RLPrinter().TakeSubmittedJobs();
  RunExport(Job);
  // As lp says it: scripts that follow the job with lpstat or cancel read it.
  for (const TRLPrintJob& Printed : RLPrinter().TakeSubmittedJobs())
    std::printf("request id is %s-%d (1 file(s))\n", Printed.Queue.toLocal8Bit().constData(), Printed.Id);
}

void InstallCommandPrinting() {
  TRLCommandPrinting& Printing = CommandPrinting();
  Printing.SelectPrinter = SelectCommandPrinter;
  Printing.Print = PrintWithoutWindow;
}

int PrintOpenReport(const TRLCommandLine& Command) {
  return RunReported([&] {
    // A wrong printer name is told before the file is read.
    SelectCommandPrinter(Command);
    // Declared before Job and kept until the return, because Job.Pages points to the storage it
    // holds.
    TRLStorageHold Hold(LoadReportFile(Command.OpenFile));
    TRLExport Job;
    Job.Pages = Hold.Storage();
    Job.FromPage = Command.FromPage;
    Job.ToPage = Command.ToPage;
    PrintWithoutWindow(Job);
    return ExitWritten;
  });
}

int ShowOpenReport(const std::string& FileName) {
  return WithOpenReport(FileName, [](TRLGraphicStorage* Store) {
    PreviewPages(Store);
    return ExitWritten;
  });
}

}  // namespace folha
