// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Export filter framework: every writer (PDF, Excel, printer) is a filter driven
// page by page over a range of a page store, in the foreground or on one worker
// thread, with an optional progress window and cancel.
#include <QString>
#include <QStringList>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/RLPageStore.h"

namespace folha {

class TRLProgressWindow;
class TFilterThread;
class TRLPipelineRun;

// A page a writer has made ready apart from the document (its bytes encoded,
// say), handed back to the same writer, in page order, to be written.
class TRLPreparedPage {
public:
  virtual ~TRLPreparedPage() = default;
  int PageNo = 0;  // the page's 1-based number in the run's store
};

// How a background run ended, told on the main thread once its thread has finished.
struct TRLRunEnd {
  enum TKind {
    reCompleted,  // every page of the range written
    reCanceled,   // stopped by its cancel: the output holds the pages written so far
    reAborted,    // ended by the application quitting: nothing was made
    reFailed      // an error ended it (Error): nothing was made
  };
  TKind Kind = reCompleted;
  int PagesDone = 0;  // pages written
  int Total = 0;      // pages of the run's range
  QString Error;
};

// What the main thread hears of a background run while it goes: the pages done
// (a few times a second, never making the run wait) and, once, how it ended.
struct TRLRunWatch {
  std::function<void(int Done, int Total)> Progress;
  std::function<void(const TRLRunEnd& End)> Ended;
};

class TRLCustomFilter : public TRLStorageUser {
public:
  TRLCustomFilter();            // enters ActiveFilters
  ~TRLCustomFilter() override;  // leaves ActiveFilters, detaches from its store
  TRLCustomFilter(const TRLCustomFilter&) = delete;
  TRLCustomFilter& operator=(const TRLCustomFilter&) = delete;

  // The run protocol, called by ProcessPages: OpenDocument, then WritePage for
  // each page (AdvancePage between two pages), then exactly one of
  //   CloseDocument  the run completed (also when cancelled: the pages so far
  //                  are the document): finish the output and commit it;
  //   AbortDocument  the run failed (a page that threw or could not be read back,
  //                  the application ending it): drop what was written, so no
  //                  file or print job is made of part of a run.
  // A document whose OpenDocument threw gets neither: OpenDocument cleans up
  // after itself. A CloseDocument that throws is followed by AbortDocument, so
  // AbortDocument must do nothing when nothing is open. AbortDocument runs while
  // the run's error is on its way to the caller and must not throw (ProcessPages
  // keeps the run's error over anything it throws). Writers learn the outcome
  // from these calls alone, never from an exception being handled.
  virtual void OpenDocument() = 0;
  virtual void CloseDocument() = 0;
  virtual void AbortDocument() = 0;
  virtual void AdvancePage() = 0;
  virtual void WritePage(TRLGraphicSurface* Page) = 0;

  // Writers whose pages can be made ready apart from the document say so with
  // PreparesPages and implement the two steps below; a run may then prepare
  // several pages at once on worker threads while it writes the earlier ones.
  //   PreparePage    any thread, several pages at once, in any order, between
  //                  OpenDocument and the run's end: reads the page (and what the
  //                  run keeps unchanged: the store's settings and macros) and
  //                  changes no state of the writer that it does not guard itself.
  //   WritePrepared  the run's writing thread, in page order, where WritePage
  //                  would be called (AdvancePage before each page but the first).
  // WritePrepared(PreparePage(*Page)) writes the same bytes as WritePage(Page).
  virtual bool PreparesPages() const { return false; }
  virtual std::unique_ptr<TRLPreparedPage> PreparePage(const TRLGraphicSurface& Page, int PageNo);
  virtual void WritePrepared(std::unique_ptr<TRLPreparedPage> Page);
  // FDisplayName, or Name when that is empty.
  virtual QString EffectiveDisplayName() const;

  // LastPage -1 means the store's last page. InBackground starts a TFilterThread
  // and returns at once; the run holds a lease on the store until it ends (the
  // store is handed back, and let go, on this thread). A foreground run throws
  // what the writer threw. Before anything is opened, ERLError is thrown for a
  // range that holds no page (CheckPageRange), a store that a background run
  // reads, and a filter whose own background run still goes on.
  // A background run's progress window lives on the calling (main) thread and
  // follows the run's page count from a timer there: the worker never waits
  // for that thread, so closing windows or waiting for the run there is safe
  // at any moment of it.
  void FilterPages(TRLGraphicStorage* Storage, int FirstPage, int LastPage, bool InBackground);
  void ProcessPages(TFilterThread* Thread);
  // Returns (processing events) once no background run of this filter is left.
  // A filter must not be freed while its background run goes on: the worker
  // calls its virtual operations. Concrete filters that may be freed then call
  // this first thing in their destructor (the base destructor is too late).
  void WaitForBackgroundRun();

  void StorageDestroyed(TRLGraphicStorage* Storage) override;

  QString Name;          // component name
  QString FDisplayName;  // DisplayName storage
  TRLGraphicStorage* PageStore = nullptr;
  TRLProgressWindow* ProgressForm = nullptr;  // while a run shows one (filters/RLWindowHooks.h)
  bool ShowProgress = true;
  std::atomic<bool> Canceled{false};
  int FirstPageNo = 0;
  int LastPageNo = 0;
  // The pages of the report the run writes from: the store's count, or the
  // count a pipelined run was told before the first page (its store keeps none).
  int ReportPageCount = 0;
  // Optional progress hook for terminal use (called after each page, on the run's thread).
  std::function<void(int Done, int Total)> OnProgress;
  // Taken (and cleared) by the next FilterPages; only a background run that
  // started tells it anything.
  TRLRunWatch BackgroundWatch;

protected:
  void AttachStorage(TRLGraphicStorage* Storage);
  void DetachStorage();

private:
  friend class TRLPipelineRun;
  // What every run checks before anything is opened: the range holds a page of
  // a report of PageCount pages, and no background run of this filter goes on.
  void CheckRun(int PageCount, int FirstPage, int LastPage) const;
  // The common start of a run, once CheckRun passed: the range set, not
  // cancelled, Storage attached.
  void StartRun(TRLGraphicStorage* Storage, int PageCount, int FirstPage, int LastPage);
  // The end of every run whose OpenDocument succeeded, as the run protocol
  // says: without Error, CloseDocument; with it, or when CloseDocument throws,
  // AbortDocument (what it throws dropped) and the run's error rethrown.
  void EndDocument(std::exception_ptr Error);
  // AbortDocument at the end of a failed run: the run's error is the one reported.
  void AbortKeepingError() noexcept;
};

class TRLCustomSaveFilter : public TRLCustomFilter {
public:
  std::string FileName;    // output path (local 8-bit / UTF-8 file-system name)
  std::string DefaultExt;  // with leading dot, e.g. ".pdf"

  // The value option of writers that have one (texts that read as numbers are
  // written as numbers); the save dialog and the command line offer it for them.
  virtual bool HasValueCellsOption() const { return false; }
  virtual bool ValueCells() const { return false; }
  virtual void SetValueCells(bool On) { (void)On; }
  // A writer that makes a sheet of every page (the .xls workbook): the most
  // pages one run may write. 0 for the others.
  virtual int MaxSheetPages() const { return 0; }
};

// Past this many sheets a workbook of one sheet a page is slow to open in
// spreadsheet programs: the command line and the save dialog say so.
inline constexpr int kManySheetPages = 1000;
// What a save of Pages pages with Filter should be told first: for a workbook
// of one sheet a page past kManySheetPages pages, that it opens slowly and the
// data workbook holds the table on one sheet; else empty.
QString ManySheetsNotice(const TRLCustomSaveFilter* Filter, int Pages);

class TRLCustomPrintFilter : public TRLCustomFilter {
public:
  virtual QString OptionsTitle() const { return {}; }
  virtual std::optional<QStringList> OptionItems() const { return std::nullopt; }
  virtual int OptionIndex() const { return -1; }
  virtual void SetOptionIndex(int Index) { (void)Index; }
  virtual void SetOrientation(int Orientation) { (void)Orientation; }
};

// Throws ERLError naming the range and the page count when FirstPage..LastPage,
// read as FilterPages reads them (below 1 is 1, -1 the last page), holds no page
// of a report of PageCount pages.
void CheckPageRange(int PageCount, int FirstPage, int LastPage);

// Every live filter, in registration order (owns nothing).
std::vector<TRLCustomFilter*>& ActiveFilters();

// The extension of FileName's last component, with its dot: what follows the
// last dot, unless that dot begins the name (".pdf" is a hidden file's name and
// has none). "r." has the extension "." (which no filter has); "" when none.
std::string FileExtension(const std::string& FileName);

// First save filter whose DefaultExt equals FileName's extension (case-insensitive).
TRLCustomSaveFilter* SaveFilterByFileExt(const std::string& FileName);

// Blocks (processing events) until every background run has ended.
void WaitForBackgroundRuns();
int BackgroundRunCount();

// Reports the error that ended a background run; called on the main thread when
// the run's thread has finished. The default shows a critical message box when a
// window can be shown (filters/RLWindowHooks.h), otherwise writes the message to standard error. An
// empty function restores the default.
void SetBackgroundErrorHandler(std::function<void(const QString& Message)> Handler);

}  // namespace folha
