// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RLCommandLine.h"

#include <QElapsedTimer>
#include <QString>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

#include "app/untRelatorioInventario.h"
#include "db/RLQuery.h"
#include "filters/RLFilters.h"
#include "filters/RLPDFFilter.h"
#include "filters/RLPipeline.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLStream.h"
#include "pages/RLTempFiles.h"
#include "printing/RLPrinters.h"
#include "printing/RLSpoolFilter.h"
#include "report/RLReport.h"
#include "report/RLTableExport.h"
#include "widgets/RLSaveDialog.h"
#include "xls/RLXLSFilter.h"

namespace folha {
namespace {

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
    return FEnabled && (Force || !FShown || FTimer.elapsed() >= 100);
  }
  void Show(const QString& Text, bool Force = false) {
    if (!Due(Force)) return;
    FTimer.restart();
    FShown = true;
    std::fprintf(stderr, "\r%s\x1b[K", Text.toLocal8Bit().constData());
    std::fflush(stderr);
  }
  // Clears the line, so that a following message starts at its beginning.
  void Finish() {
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
  const size_t Dot = FileName.find_last_of('.'), Slash = FileName.find_last_of('/');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return false;
  std::string Ext = FileName.substr(Dot);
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

bool IsBatchAction(const TRLCommandLine& Command) {
  return Command.Action == TRLCommandLine::caExport || Command.Action == TRLCommandLine::caPrint ||
         (Command.Action == TRLCommandLine::caOpen && (!Command.ExportFile.empty() || Command.PrintOpened));
}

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

void PrintWithoutWindow(TRLGraphicStorage* Store, int FromPage, int ToPage,
                        const std::function<void(int, int)>& OnProgress) {
  // The shared printing filter outlives this run: leave it as it was found.
  struct TSpoolSettings {
    TRLSpoolFilter* Spool = SpoolFilter();
    bool ShowProgress = Spool->ShowProgress;
    ~TSpoolSettings() {
      Spool->ShowProgress = ShowProgress;
      Spool->OnProgress = nullptr;
    }
  } Settings;
  Settings.Spool->ShowProgress = false;
  Settings.Spool->OnProgress = OnProgress;
  RLPrinter().TakeSubmittedJobs();
  PrintPages(Store, nullptr, FromPage, ToPage, false);
  // As lp says it: scripts that follow the job with lpstat or cancel read it.
  for (const TRLPrintJob& Job : RLPrinter().TakeSubmittedJobs())
    std::printf("request id is %s-%d (1 file(s))\n", Job.Queue.toLocal8Bit().constData(), Job.Id);
}

TRLSaveTarget ExportTarget(const std::string& FileName) { return ResolveSaveTarget(FileName, nullptr); }

namespace {

// Joined when the run ends, however it ends.
struct TRLJoinedThread {
  std::thread Thread;
  ~TRLJoinedThread() {
    if (Thread.joinable()) Thread.join();
  }
};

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
    if (Command.Action == TRLCommandLine::caPrint) SelectCommandPrinter(Command);
    TInventoryReport Form;
    Form.qryRelatorio->AliasFile = Command.AliasFile;
    TRLReport& Report = *Form.RLReport1;
    Report.Batch = true;
    if (Setup) Setup(Form);
    // Below 0: the runs size themselves by the cores and the page count.
    const int Threads = Command.Threads;
    // The pipelined export: the writer writes each page as the engine makes it.
    const bool Pipelined = Command.Action == TRLCommandLine::caExport && Threads != 0 && !AfterPrepare;
    // Its pages go to the writer, or straight into the native file, without a
    // page file, whose making would have removed those that killed runs left.
    // The sweep lists the whole temporary folder: it runs beside the query.
    TRLJoinedThread Sweep;
    if (Pipelined) Sweep.Thread = std::thread(RemoveStalePageFiles);
    // The database's sort may use as many threads (the serial order none); by
    // default SQLite's own choice.
    Form.qryRelatorio->SortThreads = Command.Threads < 0 ? -1 : Command.Threads;

    std::optional<TRLSaveTarget> Target;
    if (Command.Action == TRLCommandLine::caExport) Target = ExportTarget(Command.ExportFile);
    // The data workbook and the CSV hold the query's rows as the database gives
    // them (no page is laid out for them), every text whole.
    TRLDataFilter* const DataWriter = Target && !AfterPrepare ? dynamic_cast<TRLDataFilter*>(Target->Filter) : nullptr;
    Form.qryRelatorio->Utf8Text = DataWriter != nullptr;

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
    auto FilterProgress = [&](const char* Caption) {
      const QString Text = LS(Caption);
      return [&Progress, Text](int Done, int Total) {
        if (!Progress.Due(Done == Total)) return;
        Progress.Show(QStringLiteral("%1 %2/%3").arg(Text).arg(Done).arg(Total), Done == Total);
      };
    };
    // A filter's own progress hook (set up by Setup) still hears every page.
    auto AlsoShow = [](std::function<void(int, int)> Own, std::function<void(int, int)> Show) {
      if (!Own) return Show;
      return std::function<void(int, int)>([Own, Show](int Done, int Total) {
        Own(Done, Total);
        Show(Done, Total);
      });
    };
    auto PrepareFailed = [&] {
      Progress.Finish();
      PrintError(Report.LastError().empty() ? RLMsg(TRLMsg::OperationAborted) : Report.LastError());
      return Report.LastErrorInternal() ? ExitInternalError : ExitError;
    };

    // A workbook of a sheet a page: the page plan says how many before any
    // page is laid out. Too many are refused now; many are worth a word.
    if (Target && Target->Filter && Target->Filter->MaxSheetPages() > 0) {
      const int Pages = Report.RowsOfPages(Form.qryRelatorio->RecordCount(), Command.FromPage, Command.ToPage).Pages;
      if (const auto* Xls = dynamic_cast<const TRLXLSFilter*>(Target->Filter)) Xls->CheckPageCount(Pages);
      const QString Notice = ManySheetsNotice(Target->Filter, Pages);
      if (!Notice.isEmpty()) PrintError(Notice.toLocal8Bit().toStdString());
    }
    if (DataWriter) {
      SetUpExportFilter(Command, *Target);
      ExportTableRows(Report, *DataWriter, Command.FromPage, Command.ToPage, FilterProgress(L.LocalizeSavingReport));
      Progress.Finish();
      return ExitWritten;
    }
    // The native file is written as its pages are made, where the run can say
    // its page count first (the store's run below); the save then only completes it.
    if (Target && !Target->Filter) {
      // A target that cannot be made fails now, as the save it is, rather than
      // part way through the preparation that would write it (nothing is left).
      { TRLAtomicFile Probe(Target->FileName); }
      Report.Storage()->WriteThrough(Target->FileName);
    }
    if (Pipelined && Target->Filter) {
      TRLCustomSaveFilter* Filter = Target->Filter;
      SetUpExportFilter(Command, *Target);
      // The hook is called on the writer's thread: the terminal line stays the
      // engine's until it is done, then Finish shows the writing.
      TRLPipelineRun Run(*Filter, Command.FromPage, Command.ToPage, Threads);
      Report.PageSink = &Run;
      const bool Prepared = Report.Prepare();
      Report.PageSink = nullptr;
      if (Run.Begun()) {
        // The engine's own failure, unless the run stopped it (then the run's
        // error, or its cancel, is the outcome).
        if (!Report.LastError().empty())
          Run.Fail(Report.LastErrorInternal()
                       ? std::make_exception_ptr(ERLInternalError(ERLInternalError::TShown(), Report.LastError()))
                       : std::make_exception_ptr(ERLError(Report.LastError())));
        else if (!Prepared && !Run.Stopped())
          Run.Fail(std::make_exception_ptr(ERLAbort()));
        Progress.Finish();
        Run.Finish(FilterProgress(L.LocalizeSavingReport));
        Progress.Finish();
        return ExitWritten;
      }
      // The count could not be known before layout: the pages were stored.
      if (!Prepared) return PrepareFailed();
      Progress.Finish();
      Filter->OnProgress = AlsoShow(Filter->OnProgress, FilterProgress(L.LocalizeSavingReport));
      Filter->FilterPages(Report.Storage(), Command.FromPage, Command.ToPage, false);
      Progress.Finish();
      return ExitWritten;
    }

    if (Pipelined) {
      // The native file keeps every page in the store, with the settings known
      // before the first one when the count is; pages laid out on several
      // threads are stored in order as they are made.
      TRLStoreRun Run(Threads);
      Report.PageSink = &Run;
      const bool Prepared = Report.Prepare();
      Report.PageSink = nullptr;
      if (!Report.LastError().empty()) return PrepareFailed();
      Run.Finish();  // the run's own failure, if any
      if (!Prepared) return PrepareFailed();
    } else if (!Report.Prepare()) {
      return PrepareFailed();
    }
    Progress.Finish();
    if (AfterPrepare) AfterPrepare(Report);
    TRLGraphicStorage* Store = Report.Storage();

    if (Command.Action == TRLCommandLine::caExport) {
      if (Target->Filter) {
        SetUpExportFilter(Command, *Target);
        Target->Filter->OnProgress = AlsoShow(Target->Filter->OnProgress, FilterProgress(L.LocalizeSavingReport));
        Target->Filter->FilterPages(Store, Command.FromPage, Command.ToPage, false);
      } else {
        if (Command.RangeGiven) {
          CheckPageRange(Store->PageCount(), Command.FromPage, Command.ToPage);
          Progress.Finish();
          PrintError(RLMsg(TRLMsg::RangeNotForNativeFile));
        }
        Progress.Show(LS(L.LocalizeSavingReport), true);
        Store->SaveToFile(Target->FileName);
      }
    } else {
      PrintWithoutWindow(Store, Command.FromPage, Command.ToPage, FilterProgress(L.LocalizePrintingInProgress));
    }
    Progress.Finish();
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
