// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RLCommandLine.h"

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

#include "app/RLInventoryReport.h"
#include "db/RLQuery.h"
#include "filters/RLFilters.h"
#include "filters/RLPDFFilter.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLStream.h"
#include "pages/RLTempFiles.h"
#include "report/RLExport.h"
#include "report/RLReport.h"
#include "xls/RLXLSFilter.h"

namespace folha {
namespace {

// Accepts the text only if from_chars consumes all of it: "12x" stops at the x and fails, " 5" and
// "+5" fail at the first character, and a number too large for int fails through the error code.
// "-3" does parse, so callers check the lower bound themselves. Out may already be overwritten
// when the result is false, as with "12x".
bool ParseInt(const std::string& Text, int& Out) {
  const char* End = Text.data() + Text.size();
  auto [Ptr, Ec] = std::from_chars(Text.data(), End, Out);
  return !Text.empty() && Ec == std::errc() && Ptr == End;
}

// One status line on a terminal's standard error, rewritten in place at most
// ten times a second so that a million rows do not cost a million writes.
class TTerminalProgress {
public:
  explicit TTerminalProgress(bool Enabled) : FEnabled(Enabled) { FTimer.start(); }
  ~TTerminalProgress() { Finish(); }
  // Whether Show would write now: callers build the text only then (it is
  // asked once per row).
  bool Due(bool Force = false) const {
    // The first text passes at once because FShown is still false; later ones wait for 100 ms
    // since the last write. Force skips the wait but not FEnabled.
    return FEnabled && (Force || !FShown || FTimer.elapsed() >= 100);
  }
  void Show(const QString& Text, bool Force = false) {
    if (!Due(Force)) return;
    FTimer.restart();
    FShown = true;
    // The carriage return goes back to column one and the escape sequence erases from the cursor
    // to the end of the line, so a shorter text leaves no tail of a longer one.
    std::fprintf(stderr, "\r%s\x1b[K", Text.toLocal8Bit().constData());
    std::fflush(stderr);
  }
  // Clears the line, so that a following message starts at its beginning.
  void Finish() {
    // Makes repeated calls harmless: RunBatch finishes the line before its messages and the
    // destructor calls this once more.
    if (!FShown) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    FShown = false;
  }

private:
  bool FEnabled;
  bool FShown = false;
  QElapsedTimer FTimer;
};

void PrintError(const std::string& Utf8) { std::fprintf(stderr, "%s\n", Utf8.c_str()); }

// The extension that makes an export a PDF document (the filters are not made
// yet when the arguments are read).
// Whether the last path component of FileName has the extension Wanted (lower
// case, with its dot), in any letter case.
bool HasExtension(const std::string& FileName, const char* Wanted) {
  // A dot before the last slash belongs to a directory: "out.pdf/report" has no extension, while
  // "out/report.PDF" has ".pdf".
  const size_t Dot = FileName.find_last_of('.'), Slash = FileName.find_last_of('/');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return false;
  std::string Ext = FileName.substr(Dot);
  // The cast matters for bytes above 127, as in accented names: tolower is undefined for a
  // negative char.
  for (char& C : Ext) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return Ext == Wanted;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& Args, TRLCommandLine& Out,
                      std::string& Error) {
  Out = TRLCommandLine();
  bool HasPrinter = false, HasCopies = false;
  std::set<std::string> Given;  // the options with a value seen so far
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    auto Value = [&](std::string& V) {
      if (I + 1 >= Args.size()) {
        Error = RLMsg(TRLMsg::ArgNeedsValue, A);
        return false;
      }
      // A second value would silently replace the first: a file or printer the
      // user did not mean.
      if (!Given.insert(A).second) {
        Error = RLMsg(TRLMsg::ArgGivenTwice, A);
        return false;
      }
      V = Args[++I];
      return true;
    };
    auto SetAction = [&](TRLCommandLine::TAction Action) {
      if (Out.Action != TRLCommandLine::caRun && Out.Action != Action) {
        Error = RLMsg(TRLMsg::ArgOtherAction, A);
        return false;
      }
      Out.Action = Action;
      return true;
    };
    std::string V;
    if (A == "--help" || A == "-h") {
      Out.Action = TRLCommandLine::caHelp;
      return true;
    } else if (A == "--version") {
      Out.Action = TRLCommandLine::caVersion;
      return true;
    } else if (A == "--export") {
      // With --open the export converts the saved report instead.
      if (Out.Action != TRLCommandLine::caOpen && !SetAction(TRLCommandLine::caExport)) return false;
      if (!Value(Out.ExportFile)) return false;
      if (Out.ExportFile.empty()) {
        Error = RLMsg(TRLMsg::ArgNeedsFileName, "--export");
        return false;
      }
    } else if (A == "--open" || (!A.empty() && A[0] != '-')) {
      // A file name alone opens it, as a double click on a saved report does.
      if (!Out.OpenFile.empty()) {
        Error = RLMsg(TRLMsg::ArgOneSavedReport, A);
        return false;
      }
      if (Out.Action == TRLCommandLine::caExport) Out.Action = TRLCommandLine::caRun;
      if (Out.Action == TRLCommandLine::caPrint) Out.Action = TRLCommandLine::caRun, Out.PrintOpened = true;
      if (!SetAction(TRLCommandLine::caOpen)) return false;
      if (A != "--open") Out.OpenFile = A;
      else if (!Value(Out.OpenFile)) return false;
      if (Out.OpenFile.empty()) {
        Error = RLMsg(TRLMsg::ArgNeedsFileName, "--open");
        return false;
      }
    } else if (A == "--print") {
      // With --open the saved report is printed.
      if (Out.Action == TRLCommandLine::caOpen) Out.PrintOpened = true;
      else if (!SetAction(TRLCommandLine::caPrint)) return false;
    } else if (A == "--printer") {
      if (!Value(Out.PrinterName)) return false;
      HasPrinter = true;
    } else if (A == "--copies") {
      if (!Value(V)) return false;
      if (!ParseInt(V, Out.Copies) || Out.Copies < 1) {
        Error = RLMsg(TRLMsg::ArgCopies, V);
        return false;
      }
      HasCopies = true;
    } else if (A == "--from" || A == "--to") {
      if (!Value(V)) return false;
      int N = 0;
      if (!ParseInt(V, N) || N < 1) {
        Error = RLMsg(TRLMsg::ArgPageNumber, A, V);
        return false;
      }
      (A == "--from" ? Out.FromPage : Out.ToPage) = N;
      Out.RangeGiven = true;
    } else if (A == "--embed-fonts") {
      Out.EmbedFonts = true;
    } else if (A == "--xls-values") {
      Out.XlsValues = true;
    } else if (A == "--threads") {
      if (!Value(V)) return false;
      if (!ParseInt(V, Out.Threads) || Out.Threads < 0 || Out.Threads > 256) {
        Error = RLMsg(TRLMsg::ArgThreads, V);
        return false;
      }
    } else if (A == "--aliases") {
      if (!Value(Out.AliasFile)) return false;
      if (Out.AliasFile.empty()) {
        Error = RLMsg(TRLMsg::ArgNeedsFileName, "--aliases");
        return false;
      }
    } else {
      Error = RLMsg(TRLMsg::ArgUnknown, A);
      return false;
    }
  }
  if (Out.PrintOpened && !Out.ExportFile.empty()) {
    Error = RLMsg(TRLMsg::ArgPrintAndExport);
    return false;
  }
  if ((HasPrinter || HasCopies) && Out.Action != TRLCommandLine::caPrint && !Out.PrintOpened) {
    Error = RLMsg(TRLMsg::ArgPrinterWithPrint);
    return false;
  }
  if (Out.RangeGiven && !IsBatchAction(Out)) {
    Error = RLMsg(TRLMsg::ArgRangeWithAction);
    return false;
  }
  // A range that holds no page would write a document that readers refuse.
  if (Out.ToPage != -1 && Out.FromPage > Out.ToPage) {
    Error = RLMsg(TRLMsg::ArgFromAfterTo, Out.FromPage, Out.ToPage);
    return false;
  }
  if (Out.EmbedFonts && !(IsBatchAction(Out) && HasExtension(Out.ExportFile, ".pdf"))) {
    Error = RLMsg(TRLMsg::ArgEmbedFontsPdf);
    return false;
  }
  if (Out.XlsValues && !(IsBatchAction(Out) && HasExtension(Out.ExportFile, ".xls"))) {
    Error = RLMsg(TRLMsg::ArgXlsValuesXls);
    return false;
  }
  if (Out.Threads >= 0 && Out.ExportFile.empty()) {
    Error = RLMsg(TRLMsg::ArgThreadsWithExport);
    return false;
  }
  if (Out.Action == TRLCommandLine::caOpen && !Out.AliasFile.empty()) {
    Error = RLMsg(TRLMsg::ArgAliasesWithOpen);
    return false;
  }
  return true;
}

bool ReadProgramArguments(int argc, char** argv, TRLCommandLine& Out) {
  std::string Error;
  if (ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), Out, Error)) return true;
  std::fprintf(stderr, "inventario: %s\n\n%s", Error.c_str(), CommandLineUsage().c_str());
  return false;
}

// caOpen alone shows the preview and needs a display; an export file or PrintOpened turns it into
// a batch run.
bool IsBatchAction(const TRLCommandLine& Command) {
  return Command.Action == TRLCommandLine::caExport || Command.Action == TRLCommandLine::caPrint ||
         (Command.Action == TRLCommandLine::caOpen && (!Command.ExportFile.empty() || Command.PrintOpened));
}

TRLCommandPrinting& CommandPrinting() {
  static TRLCommandPrinting Printing;
  return Printing;
}

namespace {

// The export target's filter, set up from the command.
void SetUpExportFilter(const TRLCommandLine& Command, const TRLSaveTarget& Target) {
  Target.Filter->FileName = Target.FileName;
  Target.Filter->ShowProgress = false;
  if (Target.Filter->HasValueCellsOption()) Target.Filter->SetValueCells(Command.XlsValues);
  if (auto* Pdf = dynamic_cast<TRLPDFFilter*>(Target.Filter)) Pdf->EmbedFonts = Command.EmbedFonts;
}

}  // namespace

int RunBatch(const TRLCommandLine& Command, const std::function<void(TRLReport&)>& AfterPrepare,
             const std::function<void(TInventoryReport&)>& Setup) {
  const TRLLocaleStrings& L = LocaleStrings();
  TTerminalProgress Progress(isatty(2) != 0);
  try {
    // Before the query runs: a wrong printer name should not cost a whole preparation.
    const bool Printing = Command.Action == TRLCommandLine::caPrint;
    const TRLCommandPrinting& Printer = CommandPrinting();
    if (Printing && (!Printer.SelectPrinter || !Printer.Print))
      throw ERLInternalError("this module of the program cannot print");
    if (Printing) Printer.SelectPrinter(Command);
    TInventoryReport Form;
    Form.qryRelatorio->AliasFile = Command.AliasFile;
    TRLReport& Report = *Form.RLReport1;
    Report.Batch = true;
    if (Setup) Setup(Form);
    // The database's sort may use as many threads (the serial order none); by
    // default SQLite's own choice.
    Form.qryRelatorio->SortThreads = Command.Threads < 0 ? -1 : Command.Threads;
    // Likewise its connections, no more than the threads asked for: the
    // serial order reads on one.
    Form.qryRelatorio->ReadRanges = Command.Threads < 0 ? -1 : std::max(1, Command.Threads);
    TRLSaveTarget Target;
    if (!Printing) Target = ResolveSaveTarget(Command.ExportFile);
    // The data workbook and the CSV hold the query's rows as the database gives
    // them (no page is laid out for them), every text whole.
    Form.qryRelatorio->Utf8Text = !AfterPrepare && dynamic_cast<TRLDataFilter*>(Target.Filter);

    Form.qryRelatorio->Close();
    Form.qryRelatorio->Open();
    if (Form.qryRelatorio->RecordCount() <= 0) {
      PrintError("Não Retornou Dados!");
      return ExitNoRows;
    }

    const QString Preparing = LS(L.LocalizeReportProgressCaption);
    const QString PageWord = LS(L.LocalizePageWord);
    Report.OnProgress = [&](int Row, int Count, int Page) {
      if (!Progress.Due(Row == Count)) return;
      Progress.Show(QStringLiteral("%1 %2 %3 (%4/%5)")
                        .arg(Preparing, PageWord)
                        .arg(Page)
                        .arg(Row)
                        .arg(Count),
                    Row == Count);
    };
    const QString Writing = LS(Printing ? L.LocalizePrintingInProgress : L.LocalizeSavingReport);
    // A workbook of a sheet a page: the page plan says how many before any
    // page is laid out. Too many are refused now; many are worth a word.
    if (Target.Filter && Target.Filter->MaxSheetPages() > 0) {
      const int Pages = Report.RowsOfPages(Form.qryRelatorio->RecordCount(), Command.FromPage, Command.ToPage).Pages;
      if (const auto* Xls = dynamic_cast<const TRLXLSFilter*>(Target.Filter)) Xls->CheckPageCount(Pages);
      const QString Notice = ManySheetsNotice(Target.Filter, Pages);
      if (!Notice.isEmpty()) PrintError(Notice.toLocal8Bit().toStdString());
    }

    TRLExport Job;
    Job.Report = &Report;
    Job.FromPage = Command.FromPage;
    Job.ToPage = Command.ToPage;
    // Printing takes the serial order: the printer's job is made from the store.
    Job.Threads = Printing ? 0 : Command.Threads;
    Job.AfterPrepare = AfterPrepare;
    // The terminal line is the engine's until the pages are made, then the writing's.
    Job.OnWriting = [&] { Progress.Finish(); };
    Job.OnWritten = [&](int Done, int Total) {
      if (Total == 0) {
        Progress.Show(Writing, true);
        return;
      }
      if (!Progress.Due(Done == Total)) return;
      Progress.Show(QStringLiteral("%1 %2/%3").arg(Writing).arg(Done).arg(Total), Done == Total);
    };
    TRLExportRun Run;
    if (Printing) {
      Printer.Print(Job);
    } else {
      if (Target.Filter) SetUpExportFilter(Command, Target);
      Job.Filter = Target.Filter;
      Job.NativeFile = Target.FileName;
      Run = RunExport(Job);
    }
    Progress.Finish();
    if (Run.RangeIgnored) PrintError(RLMsg(TRLMsg::RangeNotForNativeFile));
    // Threads were asked for: a run that made its pages on one thread says why.
    if (Command.Threads > 0 && !Run.SerialReason.empty())
      PrintError("inventario: " + RLMsg(TRLMsg::SerialLine, Run.SerialReason));
    return ExitWritten;
  } catch (const ERLAbort&) {
    Progress.Finish();
    PrintError(RLMsg(TRLMsg::OperationAborted));
    return ExitError;
  } catch (const ERLInternalError& E) {
    Progress.Finish();
    PrintError(E.what());
    return ExitInternalError;
  } catch (const std::exception& E) {
    Progress.Finish();
    PrintError(E.what());
    return ExitError;
  }
}

}  // namespace folha
