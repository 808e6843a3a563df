// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way pages leave the program. RunExport writes a report prepared
// here, or pages made already (a preview's store, a saved report file's), with
// a writer (a save or a print filter) or as the native report file. The
// command line, the save dialog, the print paths and the tests all call it,
// and it alone chooses how the pages are made and written:
//
//   a report whose page count is known before layout, with threads to run on
//     - to a writer: TRLPipelineRun. The engine reads the rows on the calling
//       thread; the pages are laid out on the run's workers (each on a copy
//       of the report, filters/RLOrderedPool.h keeping them in order),
//       prepared there, and written in order on the writer's thread;
//     - to the native file: TRLStoreRun, the same workers making and encoding
//       the pages and the calling thread appending them, in order, to the file
//       in progress;
//   anything else (no threads, a count known only by laying out, a control
//   that cannot print apart, a page range, pages made already): the serial
//   order, every page made on the calling thread, then written;
//   a report to a data writer (TRLDataFilter: the data workbook, the CSV):
//   its query's rows, no page laid out (report/RLTableExport.h); for a report
//   whose pages are made already, its rows read again and checked against
//   those the pages were made from.
//
// Both orders write the same bytes; a run that takes the serial order says why.
#include <functional>
#include <string>

namespace folha {

class TRLCustomFilter;
class TRLCustomSaveFilter;
class TRLGraphicStorage;
class TRLReport;

// The native report file's extension.
inline constexpr char kNativeReportExt[] = ".rpf";

// Where a save goes: a writer, or (nullptr) the native report file.
struct TRLSaveTarget {
  TRLCustomSaveFilter* Filter = nullptr;
  std::string FileName;
};

// A typed name with an extension (FileExtension) picks the writer by that
// extension: an unknown one, and the bare trailing dot of "r.", mean the native
// file with the name unchanged. Without one (also ".pdf", a hidden file's name)
// Chosen's extension is appended (".rpf" for the native file, also when
// nothing was chosen).
TRLSaveTarget ResolveSaveTarget(const std::string& TypedName, TRLCustomSaveFilter* Chosen = nullptr);

struct TRLExport {
  // What is written: a report, prepared here (Report), or pages made already
  // (Pages), or both: the pages Report made already (a preview's), which are
  // written but to a data writer, which writes Report's rows.
  TRLReport* Report = nullptr;
  TRLGraphicStorage* Pages = nullptr;
  // Where: a writer, set up for this run (its file name, its options), or,
  // without one, the native report file NativeFile (it always holds every page).
  TRLCustomFilter* Filter = nullptr;
  std::string NativeFile;
  int FromPage = 1, ToPage = -1;  // -1: the last page
  // A report's: the threads laying out and preparing its pages (below 0: as
  // many as the cores and the page count call for); 0 takes the serial order.
  int Threads = -1;
  // Pages made already, to a writer: it writes on a thread of its own and
  // RunExport returns at once (TRLCustomFilter::FilterPages).
  bool InBackground = false;
  // A report's: called between preparing every page and writing them, which
  // makes the run take the serial order (tests look at the pages there).
  std::function<void(TRLReport&)> AfterPrepare;
  // The pages are made and their writing begins (the preparation's progress
  // is the report's OnProgress).
  std::function<void()> OnWriting;
  // Pages written and the run's total (0: the native file, in one piece), on
  // the calling thread or, while the pages are still made, the writer's.
  std::function<void(int Done, int Total)> OnWritten;
};

struct TRLExportRun {
  // Why the pages were made on the calling thread, one line; empty when they
  // were laid out apart.
  std::string SerialReason;
  // A native file was given a page range: it is checked, and every page written.
  bool RangeIgnored = false;
};

// Whether RunExport writes Job from its report's rows (a data writer's file:
// no page is written, nothing runs in the background; the writer's progress
// window counts the rows, and its cancel leaves no file) rather than from pages.
bool WritesRows(const TRLExport& Job);

// Runs Job. A failure throws: ERLError with its message (a preparation's as
// TRLReport::LastError has it), ERLAbort when it was cancelled before anything
// was written. A writer cancelled while it writes (its Canceled) keeps the
// pages written so far, and that is no failure.
TRLExportRun RunExport(const TRLExport& Job);

}  // namespace folha
