// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/RLExport.h"

#include <thread>

#include "db/RLQuery.h"
#include "filters/RLDataTable.h"
#include "filters/RLFilters.h"
#include "filters/RLPipeline.h"
#include "filters/RLWindowHooks.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLStream.h"
#include "pages/RLTempFiles.h"
#include "report/RLReport.h"
#include "report/RLTableExport.h"

namespace folha {
namespace {

// The writer's own progress hook hears every page still; Also hears them too
// for the run's length.
struct TAlsoHeard {
  TRLCustomFilter& Filter;
  std::function<void(int, int)> Own;
  bool Set = false;
  TAlsoHeard(TRLCustomFilter& F, const std::function<void(int, int)>& Also) : Filter(F), Own(F.OnProgress) {
    if (!Also) return;
    Set = true;
    if (!Own) {
      F.OnProgress = Also;
      return;
    }
    F.OnProgress = [Own = Own, Also](int Done, int Total) {
      Own(Done, Total);
      Also(Done, Total);
    };
  }
  // Nothing to put back is left alone: a background run may still be reading
  // the filter's hook (it calls the copy it took when it began).
  ~TAlsoHeard() {
    if (Set) Filter.OnProgress = Own;
  }
};

// The preparation's error as it was shown: the program's own fault stays one.
std::exception_ptr PreparationError(const TRLReport& Report) {
  if (Report.LastError().empty()) return std::make_exception_ptr(ERLAbort());
  if (Report.LastErrorInternal())
    return std::make_exception_ptr(ERLInternalError(ERLInternalError::TShown(), Report.LastError()));
  return std::make_exception_ptr(ERLError(Report.LastError()));
}

[[noreturn]] void PreparationFailed(const TRLReport& Report) { std::rethrow_exception(PreparationError(Report)); }

// The pages of Store, written as Job says.
void WriteStore(const TRLExport& Job, TRLGraphicStorage& Store, TRLExportRun& Run) {
  if (Job.OnWriting) Job.OnWriting();
  if (Job.Filter) {
    TAlsoHeard Heard(*Job.Filter, Job.OnWritten);
    Job.Filter->FilterPages(&Store, Job.FromPage, Job.ToPage, Job.InBackground);
    return;
  }
  if (Job.FromPage != 1 || Job.ToPage != -1) {
    // Every page is written, but a range that holds none is a mistake to tell.
    CheckPageRange(Store.PageCount(), Job.FromPage, Job.ToPage);
    Run.RangeIgnored = true;
  }
  if (Job.OnWritten) Job.OnWritten(0, 0);
  Store.SaveToFile(Job.NativeFile);
}

}  // namespace

TRLSaveTarget ResolveSaveTarget(const std::string& TypedName, TRLCustomSaveFilter* Chosen) {
  TRLSaveTarget Target;
  Target.FileName = TypedName;
  if (!FileExtension(TypedName).empty()) {
    // The extension decides; one no filter knows is kept and written natively.
    Target.Filter = SaveFilterByFileExt(TypedName);
    return Target;
  }
  Target.Filter = Chosen;
  Target.FileName += Chosen ? Chosen->DefaultExt : std::string(kNativeReportExt);
  return Target;
}

bool WritesRows(const TRLExport& Job) {
  return Job.Report && !Job.AfterPrepare && dynamic_cast<TRLDataFilter*>(Job.Filter);
}

TRLExportRun RunExport(const TRLExport& Job) {
  TRLExportRun Run;
  if (!Job.Report && !Job.Pages) throw ERLInternalError("an export of neither a report nor pages");
  if (Job.Report && Job.Pages && Job.Report->Storage() != Job.Pages)
    throw ERLInternalError("an export of pages that another report made");
  // The data workbook and the CSV are written from the query's rows: no page
  // is laid out or read for them.
  if (WritesRows(Job)) {
    TRLReport& Report = *Job.Report;
    auto& Data = dynamic_cast<TRLDataFilter&>(*Job.Filter);
    // The writer's progress window, as a run of pages shows it, counting rows.
    // Its cancel leaves no file: half a table is no table.
    Data.Canceled = false;
    std::unique_ptr<TRLProgressWindow> Progress;
    if (Data.ShowProgress) Progress = NewProgressWindow(TRLProgressKind::Saving, [&Data] { Data.Canceled = true; });
    const auto Written = [&](int Done, int Total) {
      if (Job.OnWritten) Job.OnWritten(Done, Total);
      if (!Progress) return;
      Progress->SetMax(Total);
      Progress->SetPosition(Done - 1);
      Progress->StepProgress();  // where the cancel button is heard
      if (Data.Canceled) throw ERLAbort();
    };
    if (Job.Pages) {
      ExportPreparedRows(Report, Data, Job.FromPage, Job.ToPage, Written);
      return Run;
    }
    if (Report.DataSource && !Report.DataSource->Active()) Report.DataSource->Open();
    ExportTableRows(Report, Data, Job.FromPage, Job.ToPage, Written);
    return Run;
  }
  if (Job.Pages) {
    Run.SerialReason = RLMsg(TRLMsg::SerialPagesMade);
    WriteStore(Job, *Job.Pages, Run);
    return Run;
  }
  TRLReport& Report = *Job.Report;
  const bool Pipelined = Job.Threads != 0 && !Job.AfterPrepare;
  if (!Pipelined)
    Run.SerialReason = RLMsg(Job.AfterPrepare ? TRLMsg::SerialStepBetween : TRLMsg::SerialAsked);
  // A pipelined run's pages go to the writer, or straight into the native
  // file, without a page file, whose making would have removed those that
  // killed runs left. The sweep lists the whole temporary folder: it runs
  // beside the query.
  // Joined when the run ends, however it ends.
  std::jthread Sweep;
  if (Pipelined) Sweep = std::jthread(RemoveStalePageFiles);

  // The native file is written as its pages are made, where the run can say
  // its page count first (the store's run below); the save then only completes it.
  if (!Job.Filter) {
    // A target that cannot be made fails now, as the save it is, rather than
    // part way through the preparation that would write it (nothing is left).
    { TRLAtomicFile Probe(Job.NativeFile); }
    Report.Storage()->WriteThrough(Job.NativeFile);
  }

  if (Pipelined && Job.Filter) {
    TRLPipelineRun Pipeline(*Job.Filter, Job.FromPage, Job.ToPage, Job.Threads);
    Report.PageSink = &Pipeline;
    const bool Prepared = Report.Prepare();
    Report.PageSink = nullptr;
    Run.SerialReason = Report.SerialReason();
    if (Pipeline.Begun()) {
      // The engine's own failure, unless the run stopped it (then the run's
      // error, or its cancel, is the outcome).
      if (!Report.LastError().empty() || (!Prepared && !Pipeline.Stopped()))
        Pipeline.Fail(PreparationError(Report));
      if (Job.OnWriting) Job.OnWriting();
      // The writer's hook hears the pages on its own thread while they are
      // made; Finish tells the calling thread's how far it got.
      Pipeline.Finish(Job.OnWritten);
      return Run;
    }
    // The count could not be known before layout: the pages were stored.
    if (!Prepared) PreparationFailed(Report);
    WriteStore(Job, *Report.Storage(), Run);
    return Run;
  }

  if (Pipelined) {
    // The native file keeps every page in the store, with the settings known
    // before the first one when the count is; pages laid out on several
    // threads are stored in order as they are made.
    TRLStoreRun Store(Job.Threads);
    Report.PageSink = &Store;
    const bool Prepared = Report.Prepare();
    Report.PageSink = nullptr;
    Run.SerialReason = Report.SerialReason();
    if (!Report.LastError().empty()) PreparationFailed(Report);
    Store.Finish();  // the run's own failure, if any
    if (!Prepared) PreparationFailed(Report);
  } else if (!Report.Prepare()) {
    PreparationFailed(Report);
  }
  if (Job.AfterPrepare) Job.AfterPrepare(Report);
  WriteStore(Job, *Report.Storage(), Run);
  return Run;
}

}  // namespace folha
