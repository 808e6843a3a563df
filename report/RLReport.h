// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report engine: a report template (TRLReport) made of bands (TRLBand) that
// hold controls (labels, data texts, system information texts, shapes), and
// Prepare, which walks the rows of a query and records every page into the
// report's page store.
//
// Ownership: the report owns its bands, a band owns its controls. The page store
// is created without owner; the report registers with it and unregisters when
// destroyed, so a preview or filter still holding the store keeps it alive.
#include <QDateTime>
#include <QLocale>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filters/RLDataTable.h"
#include "filters/RLWindowHooks.h"
#include "pages/RLPageStore.h"
#include "pages/RLTypes.h"

namespace folha {

class TQuery;
class TQueryRows;
class TRLPageSink;
class TRLSettingsHold;
class TRLBand;
class TRLReport;
class TRLProgressWindow;

enum TRLBandType { btHeader, btTitle, btColumnHeader, btDetail, btColumnFooter, btSummary,
                   btFooter };
constexpr int BandTypeCount = 7;

// Values as ToMetaTextAlignment / ToMetaTextLayout take them.
enum TAlignment : int { taLeftJustify = 0, taRightJustify = 1, taCenter = 2, taJustify = 3 };
enum TTextLayout : int { tlTop = 0, tlCenter = 1, tlBottom = 2 };

enum TRLInfoType { itDate, itHour, itPageNumber };
enum TRLDrawKind { dkRectangle };
enum TRLReportState { rsIdle, rsWriting, rsClosing, rsReady };

// ---- controls --------------------------------------------------------------

class TRLCustomControl {
public:
  TRLCustomControl(TRLBand* Parent, std::string Name);  // appended to Parent's controls
  virtual ~TRLCustomControl() = default;
  TRLCustomControl(const TRLCustomControl&) = delete;
  TRLCustomControl& operator=(const TRLCustomControl&) = delete;

  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  TRect BoundsRect() const { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
  TRLBand* Band() const { return FBand; }
  TRLReport* Report() const;

  std::string Name;
  bool Visible = true;
  bool Transparent = true;
  bool AutoSize = false;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;

  // Engine hooks, called by the band while it prints.
  virtual void CalcSize() { FPrintIt = Visible; }
  virtual void Draw(TRLGraphicSurface& Surface) = 0;
  void SaveDesignBounds();
  void RestoreDesignBounds();
  bool FPrintIt = true;

  // How this control prints apart: a copy of it in Band, for a copy of the
  // report that lays pages out on another thread, its data texts reading Rows
  // where this one reads Query (the report's). Every kind of control says
  // how: where it cannot print apart from the report's own thread, nullptr
  // with WhyNot set to one line saying why, and the whole report lays out on
  // that thread.
  virtual TRLCustomControl* CopyInto(TRLBand* Band, const TQuery* Query, TQuery* Rows,
                                     std::string& WhyNot) const = 0;

protected:
  // Common part of every control drawing: group, background, default borders.
  void DrawFrame(TRLGraphicSurface& Surface);
  void CopyControl(const TRLCustomControl& From);

private:
  TRLBand* FBand;
  int32_t FDesignLeft = 0, FDesignTop = 0, FDesignWidth = 0, FDesignHeight = 0;
};

// What a before-print event reads of the print going on, and all it gets of
// the report: pages may be laid out on several threads at once, each on a
// copy of the report, so the event sees the copy's row, never the report.
struct TRLPrintContext {
  const std::string& Name;  // the text control's
  const TQuery* Row;        // the query at the row being printed (nullptr: none)
  const QLocale& Locale;    // the run's (TRLReport::TextLocale)
  int PageNumber;           // of the page being made
};
// Before-print event of a text control: may replace the text and clear
// PrintIt. It may run on any thread laying pages out, for several pages at
// once: it changes nothing but Text and PrintIt.
using TRLBeforeTextEvent =
    std::function<void(const TRLPrintContext& Print, std::string& Text, bool& PrintIt)>;

class TRLCustomText : public TRLCustomControl {
public:
  using TRLCustomControl::TRLCustomControl;

  TFont Font;
  TAlignment Alignment = taLeftJustify;
  TTextLayout Layout = tlTop;
  // Windows-1252. A label's design text; every print replaces it by the text printed.
  std::string Caption;
  TRLBeforeTextEvent BeforePrint;

  // The text before the event (label caption, field text, system information).
  virtual std::string InternalText() const = 0;
  void CalcSize() override;
  void Draw(TRLGraphicSurface& Surface) override;

protected:
  // The text's settings.
  void CopyText(const TRLCustomText& From);

private:
  // Measuring is most of the cost of a row: half a blank is kept while the font
  // stays the same, and the text size measured by CalcSize is reused by Draw.
  int32_t HalfBlank();
  TFont FHalfFont;
  int32_t FHalf = -1;
  int32_t FTextWidth = -1, FTextHeight = -1;  // of Caption + " ", or -1
};

class TRLLabel final : public TRLCustomText {
public:
  TRLLabel(TRLBand* Parent, std::string Name) : TRLCustomText(Parent, std::move(Name)) {
    AutoSize = true;
  }
  std::string InternalText() const override { return Caption; }
  TRLCustomControl* CopyInto(TRLBand* Band, const TQuery* Query, TQuery* Rows,
                             std::string& WhyNot) const override;
};

class TField;

class TRLDBText final : public TRLCustomText {
public:
  using TRLCustomText::TRLCustomText;
  std::string InternalText() const override;
  TRLCustomControl* CopyInto(TRLBand* Band, const TQuery* Query, TQuery* Rows,
                             std::string& WhyNot) const override;
  std::string DataField;
  TQuery* DataSource = nullptr;  // the report's when not set

private:
  // The field of DataField in Query, looked up once per run: while a run goes on
  // its query stays and a field, once there, stays (fields are only appended).
  const TField* FindDataField(const TQuery& Query) const;
  mutable uint64_t FFieldRun = 0;
  mutable const TQuery* FFieldQuery = nullptr;
  mutable std::string FFieldName;
  mutable const TField* FField = nullptr;
};

class TRLSystemInfo final : public TRLCustomText {
public:
  TRLSystemInfo(TRLBand* Parent, std::string Name) : TRLCustomText(Parent, std::move(Name)) {
    AutoSize = true;
  }
  std::string InternalText() const override;
  TRLCustomControl* CopyInto(TRLBand* Band, const TQuery* Query, TQuery* Rows,
                             std::string& WhyNot) const override;
  TRLInfoType Info = itDate;
};

// The date (itDate: the locale's short date) or the time (itHour: its long time,
// without a time zone) of When, as a system information text prints it; empty
// for the page number. The table's writers give the title block's date and
// time with it too, so that they read as the page shows them.
QString InstantText(TRLInfoType Info, const QDateTime& When, const QLocale& Locale);

class TRLDraw final : public TRLCustomControl {
public:
  using TRLCustomControl::TRLCustomControl;
  void Draw(TRLGraphicSurface& Surface) override;
  TRLCustomControl* CopyInto(TRLBand* Band, const TQuery* Query, TQuery* Rows,
                             std::string& WhyNot) const override;
  TRLDrawKind DrawKind = dkRectangle;
  TBrush Brush;
  TPen Pen;
};

// ---- bands -----------------------------------------------------------------

class TRLBand {
public:
  TRLBand(TRLReport* Parent, std::string Name, TRLBandType BandType);  // appended to Parent
  ~TRLBand();
  TRLBand(const TRLBand&) = delete;
  TRLBand& operator=(const TRLBand&) = delete;

  void SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
  TRLReport* Report() const { return FReport; }
  const std::vector<std::unique_ptr<TRLCustomControl>>& Controls() const { return FControls; }
  void AddControl(TRLCustomControl* Control) { FControls.emplace_back(Control); }

  std::string Name;
  TRLBandType BandType;
  bool Visible = true;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;

private:
  friend class TRLReport;
  TRLReport* FReport;
  std::vector<std::unique_ptr<TRLCustomControl>> FControls;
  TRLGraphicSurface FSurface;  // reused for every print of this band
};

// ---- report ----------------------------------------------------------------

class TRLReport final : public TRLStorageUser {
public:
  explicit TRLReport(std::string Name);
  ~TRLReport() override;
  TRLReport(const TRLReport&) = delete;
  TRLReport& operator=(const TRLReport&) = delete;

  // Template settings.
  std::string Name;
  int32_t PageWidth = kA4Width, PageHeight = kA4Height;
  double PaperWidthMM = kA4WidthMM, PaperHeightMM = kA4HeightMM;
  int32_t MarginLeft = 19, MarginTop = 19, MarginRight = 19, MarginBottom = 19;
  int32_t FirstPageNumber = 1;
  std::string Title;
  TFont Font;
  TQuery* DataSource = nullptr;
  bool ShowProgress = true;

  // Batch use (no windows at all): no progress window, no error box; the error
  // text of a failed Prepare is kept in LastError(). Also so where the program
  // shows no windows (filters/RLWindowHooks.h).
  bool Batch = false;
  // Called once per row during Prepare (after the row is printed), in every mode.
  std::function<void(int Row, int RecordCount, int Page)> OnProgress;
  // The start instant; tests fix it.
  std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

  const std::vector<std::unique_ptr<TRLBand>>& Bands() const { return FBands; }
  void AddBand(TRLBand* Band) { FBands.emplace_back(Band); }

  // Walks the rows and records the pages; false when cancelled or failed, and
  // at once (nothing touched) when called again while preparing.
  bool Prepare();
  // Asks a running Prepare to stop after the current row.
  void Cancel() { FCanceled = true; }

  // A run that writes the pages as they are made (filters/RLPipeline.h). When
  // PredictPageCount knows the count from the query's record count, Prepare
  // sets the store's settings before the first page (in the order it sets them
  // otherwise at the end: the native file's header follows it), holds them for
  // the preparation, and hands every page to PageSink instead of the store.
  // Otherwise the pages are stored and the settings set at the end, as without
  // one; the sink then hears nothing. A count made that differs from the one
  // predicted fails the preparation. A sink with threads of its own to lay
  // pages out on (LayoutSlots) gets, where every control can print apart
  // (CopyInto), each page as the rows it stands on and a maker that lays it out
  // on a copy of this report, numbering its groups from 0; the rows are read
  // and the events of OnProgress heard on this thread, in order, and the sink
  // puts the pages in order, their groups after those of the pages before.
  // Where the pages are laid out here instead, SerialReason says why.
  TRLPageSink* PageSink = nullptr;
  // The same settings first and checked count, the pages still stored (a run
  // that keeps the store, such as the native file's).
  bool SettingsFirst = false;
  // The pages RecordCount rows make. Paging here depends on the visible bands'
  // heights alone: a band's height is fixed (a control's AutoSize sizes the
  // control, its BeforePrint event changes its text and whether it prints),
  // so the count follows from the rows. nullopt for a count the query does
  // not know (below 0).
  std::optional<int> PredictPageCount(int RecordCount) const;
  // The rows whose detail bands print on pages FromPage..ToPage of a run over
  // RecordCount rows, [Begin, End), and how many pages that range holds: what
  // a writer of the table's rows (rather than its pages) writes of a page
  // range. FromPage below 1 is 1, ToPage -1 (or past the end) the last page;
  // a range that holds no page throws as CheckPageRange does.
  struct TPageRows {
    int Begin = 0, End = 0, Pages = 0;
  };
  TPageRows RowsOfPages(int RecordCount, int FromPage, int ToPage) const;
  // The count of the last preparation when it was known before layout, else -1.
  int PredictedPageCount() const { return FPredicted; }
  // Why the last preparation with a PageSink laid its pages out on this
  // thread, in one line; empty when they were laid out apart, and without a sink.
  const std::string& SerialReason() const { return FSerialReason; }

  TRLGraphicStorage* Storage() const { return FStorage; }
  TRLReportState State() const { return FState; }
  bool Canceled() const { return FCanceled; }
  // "RLReport1: <preparation error text>\n<message>" of the last failed Prepare.
  const std::string& LastError() const { return FLastError; }
  // Whether that failure was the program's own fault (ERLInternalError), not the input's.
  bool LastErrorInternal() const { return FLastErrorInternal; }
  const QDateTime& StartInstant() const { return FStartInstant; }
  // The locale the texts of the running preparation are formatted with: the
  // one in effect when it began (taken with the start instant, so that a run is
  // formatted one way throughout and no row asks the system again); outside a
  // run, the one in effect now.
  // A reference: copying a locale changes the count of its users, which every
  // thread laying out pages shares.
  const QLocale& TextLocale() const;
  bool Running() const { return FState == rsWriting || FState == rsClosing; }
  // A number of its own for each preparation (of any report), never 0: what a
  // control finds once for a run is known to belong to it.
  uint64_t RunSerial() const { return FRunSerial; }
  // Pages stored so far (page number = FirstPageNumber + this).
  int PageCount() const { return FPageCount; }
  // The progress window while Prepare runs with one (tests press its button).
  TRLProgressWindow* ProgressForm() const { return FProgressForm.get(); }

  void StorageDestroyed(TRLGraphicStorage* Storage) override;

  // The page top of a band that Prepare prints at the head of the page (header,
  // title, column header bands, in that order from the top margin); -1 for others.
  int32_t HeadBandTop(const TRLBand& Band) const;

private:
  // Pages laid out apart: each of the sink's threads lays out whole pages on a
  // copy of this report, reading the rows this thread takes from the query.
  struct TApart;
  struct TCopyTag {};
  TRLReport(std::string Name, TCopyTag);  // a copy: no store of its own
  // nullptr with WhyNot set: some control cannot print apart.
  std::unique_ptr<TRLReport> LayoutCopy(std::string& WhyNot) const;
  // Starts: the plan's page starts (PagePlan), empty when it kept none.
  bool LayOutApart(TQuery& Query, int Count, int Slots, std::vector<int> Starts,
                   const std::function<void(int Page)>& RowDone);
  std::unique_ptr<TRLGraphicSurface> LayOutPage(int PageIndex, int Begin, int End, int RecordCount,
                                                std::shared_ptr<const TQueryRows> Rows);
  // The pages' first flow prints (a detail band of a row, or a summary band,
  // counted in print order) for RecordCount rows, and their count.
  int PagePlan(int RecordCount, std::vector<int>* Starts) const;
  std::string PreparationErrorText(const std::string& Message) const;
  void Reset();
  void InternalPrepare();

  // The paging rule, written once for the engine and for PagePlan, which must
  // agree exactly: where the next band goes, when a band starts a new page, and
  // the bands a page opens and closes with. Its Host hears of each step (the
  // report draws and makes the pages, the plan counts them):
  //   PageOpening()            a page opens, before its head bands
  //   BandPlaced(Band, Row)    Band goes at Row of the page
  //   PageBreaking()           a band does not fit: the page closes, the next opens
  //   PageClosed()             the page is complete, footers and all
  struct TPaging {
    const std::vector<TRLBand*>* Sorted = nullptr;  // the visible bands by type, in print order
    int32_t Limit = 0;  // where the footers start (BandLimit)
    int32_t MarginTop = 0;
    int32_t Row = 0;      // where the next band goes
    int32_t PageTop = 0;  // the row after the bands the page opened with
    bool Open = false, Opening = false;
    bool Printed[BandTypeCount] = {};  // head bands the page holds (the title: the run)

    // A walk from the top of a page, none open; TitlePrinted for a walk that
    // starts past the first page (the title prints on the first only).
    void Start(const std::vector<TRLBand*>* Bands, int32_t BandLimit, int32_t Top, bool TitlePrinted);
    template <class Host> void PrintBand(Host& H, TRLBand* Band);
    template <class Host> void PrintBands(Host& H, TRLBandType Type);
    template <class Host> void OpenPage(Host& H);
    template <class Host> void ClosePage(Host& H);
  };
  // The engine as TPaging's host.
  void PageOpening();
  void BandPlaced(TRLBand* Band, int32_t Row);
  void PageBreaking();
  void PageClosed();
  int32_t BandLimit() const;
  // The visible bands of Type in the order they print: top to bottom as designed.
  std::vector<TRLBand*> PrintOrder(TRLBandType Type) const;
  void SetStoreSettings(int PageCount);
  void ShowError(const std::string& Message);

  std::vector<std::unique_ptr<TRLBand>> FBands;
  std::vector<TRLBand*> FSorted[BandTypeCount];
  TRLGraphicStorage* FStorage;
  TRLGraphicSurface FWorkSurface;
  TPaging FPaging;
  int FPageCount = 0;
  TRLReportState FState = rsIdle;
  bool FCanceled = false;
  QDateTime FStartInstant;
  QLocale FRunLocale;
  uint64_t FRunSerial = 0;
  std::string FLastError;
  bool FLastErrorInternal = false;
  std::unique_ptr<TRLProgressWindow> FProgressForm;
  int FPredicted = -1;
  std::unique_ptr<TRLSettingsHold> FSettingsHold;
  std::string FSerialReason;
  // A copy laying out pages apart: its replay of the rows, and the page it made.
  bool FCopy = false;
  std::unique_ptr<TQuery> FCopyRows;
  std::unique_ptr<TRLGraphicSurface> FMadePage;
  // Pages go to PageSink: there is one and the run's page count was predicted.
  bool HandingOff() const { return PageSink && FPredicted >= 0; }
};

// Where Control's text lands on the recorded pages, for readers of the report's
// table (filters/RLDataTable.h): horizontal edges on the page, the top from its
// band's top.
TRLTextSlot TextSlotOf(const TRLCustomText& Control);
// The same with the top on the page, for a control of a head band (HeadBandTop).
TRLTextSlot PageTextSlotOf(const TRLCustomText& Control);

}  // namespace folha
