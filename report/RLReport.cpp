// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/RLReport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <climits>

#include "db/RLQuery.h"
#include "filters/RLPipeline.h"
#include "filters/RLWindowHooks.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLMetaVCL.h"

namespace folha {
namespace {

uint64_t NextRunSerial() {
  static std::atomic<uint64_t> RunSerials{0};
  return ++RunSerials;
}

}  // namespace

// ---- controls --------------------------------------------------------------

TRLCustomControl::TRLCustomControl(TRLBand* Parent, std::string AName)
    : Name(std::move(AName)), FBand(Parent) {
  // The band wraps the pointer in a unique_ptr, so a control with a parent must come from new and
  // must not be deleted by its creator.
  if (FBand) FBand->AddControl(this);
}

TRLReport* TRLCustomControl::Report() const { return FBand ? FBand->Report() : nullptr; }

void TRLCustomControl::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  FLeft = Left;
  FTop = Top;
  FWidth = Width;
  FHeight = Height;
}

void TRLCustomControl::SaveDesignBounds() {
  FDesignLeft = FLeft;
  FDesignTop = FTop;
  FDesignWidth = FWidth;
  FDesignHeight = FHeight;
}

void TRLCustomControl::RestoreDesignBounds() {
  SetBounds(FDesignLeft, FDesignTop, FDesignWidth, FDesignHeight);
}

void TRLCustomControl::CopyControl(const TRLCustomControl& From) {
  Visible = From.Visible;
  Transparent = From.Transparent;
  AutoSize = From.AutoSize;
  SetBounds(From.FLeft, From.FTop, From.FWidth, From.FHeight);
}

void TRLCustomText::CopyText(const TRLCustomText& From) {
  CopyControl(From);
  Font = From.Font;
  Alignment = From.Alignment;
  Layout = From.Layout;
  Caption = From.Caption;
  BeforePrint = From.BeforePrint;
}

// A copy joins Band at once (the band owns it); a copy that fails is thrown
// away with the whole copy of the report.
TRLCustomControl* TRLLabel::CopyInto(TRLBand* Band, const TQuery*, TQuery*, std::string& WhyNot) const {
  // A label's event is handed the text it printed last: prints depend on the
  // ones before them, which a copy laying out a later page has not made.
  if (BeforePrint) {
    WhyNot = RLMsg(TRLMsg::SerialLabelEvent, Name);
    return nullptr;
  }
  auto* C = new TRLLabel(Band, Name);
  C->CopyText(*this);
  return C;
}

TRLCustomControl* TRLDBText::CopyInto(TRLBand* Band, const TQuery* Query, TQuery* Rows,
                                      std::string& WhyNot) const {
  if (DataSource && DataSource != Query) {
    WhyNot = RLMsg(TRLMsg::SerialOtherQuery, Name);
    return nullptr;
  }
  auto* C = new TRLDBText(Band, Name);
  C->CopyText(*this);
  C->DataField = DataField;
  C->DataSource = DataSource ? Rows : nullptr;
  return C;
}

TRLCustomControl* TRLSystemInfo::CopyInto(TRLBand* Band, const TQuery*, TQuery*, std::string&) const {
  auto* C = new TRLSystemInfo(Band, Name);
  C->CopyText(*this);
  C->Info = Info;
  return C;
}

TRLCustomControl* TRLDraw::CopyInto(TRLBand* Band, const TQuery*, TQuery*, std::string&) const {
  auto* C = new TRLDraw(Band, Name);
  C->CopyControl(*this);
  C->DrawKind = DrawKind;
  C->Brush = Brush;
  C->Pen = Pen;
  return C;
}

void TRLCustomControl::DrawFrame(TRLGraphicSurface& Surface) {
  NewGroupId();
  // Default borders draw no side, but leave the surface's pen and brush set:
  // later objects of this control record them.
  Surface.SetPen(TPen{clBlack, pmCopy, psSolid, 1});
  Surface.SetBrush(TBrush{clBlack, bsSolid});
}

void TRLCustomText::CalcSize() {
  FPrintIt = Visible;
  FTextWidth = FTextHeight = -1;
  std::string Text = InternalText();
  if (BeforePrint) {
    // The locale by reference: copying one changes the count of its users,
    // which every thread laying out pages shares.
    static const QLocale NoReport = QLocale::c();
    const TRLReport* R = Report();
    const TRLPrintContext Print{Name, R ? R->DataSource : nullptr, R ? R->TextLocale() : NoReport,
                                R ? R->FirstPageNumber + R->PageCount() : 0};
    BeforePrint(Print, Text, FPrintIt);
  }
  if (!FPrintIt) return;
  Caption = std::move(Text);
  if (AutoSize) {
    RLTextExtent(Font, Caption + " ", FTextWidth, FTextHeight);
    if (Alignment == taRightJustify) FLeft = FLeft + FWidth - FTextWidth;
    FWidth = FTextWidth;
    FHeight = FTextHeight;
  }
}

namespace {
// Color is not compared because it has no effect on a text's width.
bool SameFont(const TFont& A, const TFont& B) {
  return A.Name == B.Name && A.Size == B.Size && A.Height == B.Height && A.Style == B.Style &&
         A.Pitch == B.Pitch && A.Charset == B.Charset && A.PixelsPerInch == B.PixelsPerInch;
}
}  // namespace

int32_t TRLCustomText::HalfBlank() {
  if (FHalf < 0 || !SameFont(FHalfFont, Font)) {
    FHalfFont = Font;
    FHalf = RLTextWidth(Font, " ") / 2;
  }
  return FHalf;
}

void TRLCustomText::Draw(TRLGraphicSurface& Surface) {
  DrawFrame(Surface);
  NewGroupId();
  Surface.SetFont(Font);
  const TRect R = BoundsRect();
  const int32_t Half = HalfBlank();
  // The text's own size matters only for the alignments and layouts that use it.
  int32_t X = R.Left + Half;
  if (Alignment == taRightJustify || Alignment == taCenter) {
    const int32_t W = FTextWidth >= 0 ? FTextWidth : Surface.TextWidth(Caption + " ");
    // W counts one extra blank, and Half puts half of it before the text. With Left 10, Right 110,
    // W 40 and Half 2, X is 72 for right alignment and 42 for centre.
    X = Alignment == taRightJustify ? R.Right - W + Half : (R.Left + R.Right - W) / 2 + Half;
  }
  int32_t Y = R.Top;
  if (Layout == tlCenter || Layout == tlBottom) {
    const int32_t H = FTextHeight >= 0 ? FTextHeight : Surface.TextHeight(Caption + " ");
    Y = Layout == tlCenter ? (R.Top + R.Bottom - H) / 2 : R.Bottom - H;
  }
  Surface.Brush().Style = bsClear;
  // Fixed-size texts are kept whole but clipped to their rectangle when painted;
  // auto-sized ones are never cut.
  const TRLMetaTextFlags Flags =
      AutoSize ? (MetaTextFlagAutoSize | MetaTextFlagKeepWhole) : MetaTextFlagKeepWhole;
  Surface.TextRectEx(R, X, Y, Caption, ToMetaTextAlignment(Alignment),
                     ToMetaTextLayout(Layout), Flags);
}

std::string TRLDBText::InternalText() const {
  TQuery* Query = DataSource;
  if (!Query && Report()) Query = Report()->DataSource;
  if (!Query || !Query->Active() || Query->Eof()) return {};
  const TField* Field = FindDataField(*Query);
  if (!Field) return {};
  const TRLReport* R = Report();
  return R ? Field->DisplayText(R->TextLocale()) : Field->DisplayText();
}

const TField* TRLDBText::FindDataField(const TQuery& Query) const {
  const TRLReport* R = Report();
  const uint64_t Run = R && R->Running() ? R->RunSerial() : 0;
  if (Run != 0 && Run == FFieldRun && &Query == FFieldQuery && DataField == FFieldName) return FField;
  const TField* Field = Query.FindField(DataField);
  if (Field && Run != 0) {  // a field not found is asked for again: it may come
    FFieldRun = Run;
    FFieldQuery = &Query;
    FFieldName = DataField;
    FField = Field;
  }
  return Field;
}

QString InstantText(TRLInfoType Info, const QDateTime& When, const QLocale& Locale) {
  switch (Info) {
    case itDate: return Locale.toString(When.date(), QLocale::ShortFormat);
    case itHour: return Locale.toString(When.time(), LongTimeFormatWithoutZone(Locale));
    case itPageNumber: break;
  }
  return {};
}

std::string TRLSystemInfo::InternalText() const {
  const TRLReport* R = Report();
  if (!R) return {};
  if (Info == itPageNumber) return std::to_string(R->FirstPageNumber + R->PageCount());
  return ToAnsi(InstantText(Info, R->StartInstant(), R->TextLocale()));
}

void TRLDraw::Draw(TRLGraphicSurface& Surface) {
  DrawFrame(Surface);
  NewGroupId();
  Surface.SetBrush(Brush);
  Surface.SetPen(Pen);
  // The right and bottom edges are inclusive on the canvas, hence one less.
  const TRect R = Rect(FLeft, FTop, FLeft + FWidth - 1, FTop + FHeight - 1);
  Surface.Polygon({TPoint{R.Left, R.Top}, TPoint{R.Right, R.Top}, TPoint{R.Right, R.Bottom},
                   TPoint{R.Left, R.Bottom}});
}

// ---- bands -----------------------------------------------------------------

TRLBand::TRLBand(TRLReport* Parent, std::string AName, TRLBandType Type)
    : Name(std::move(AName)), BandType(Type), FReport(Parent) {
  if (FReport) FReport->AddBand(this);
}

TRLBand::~TRLBand() = default;

void TRLBand::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  FLeft = Left;
  FTop = Top;
  FWidth = Width;
  FHeight = Height;
}

// ---- report ----------------------------------------------------------------

TRLReport::TRLReport(std::string AName) : Name(std::move(AName)) {
  Font.Name = "Arial";
  Font.SetHeight(-13);
  Font.Color = clBlack;
  FStorage = new TRLGraphicStorage(nullptr);
  FStorage->AddReference(this);
}

TRLReport::TRLReport(std::string AName, TCopyTag) : Name(std::move(AName)), FStorage(nullptr), FCopy(true) {}

TRLReport::~TRLReport() {
  // A preview or filter still registered keeps the store alive; otherwise this frees it.
  if (FStorage) FStorage->RemoveReference(this);
}

void TRLReport::StorageDestroyed(TRLGraphicStorage* Storage) {
  if (Storage == FStorage) FStorage = nullptr;
}

const QLocale& TRLReport::TextLocale() const {
  if (Running()) return FRunLocale;
  thread_local QLocale Now;
  Now = QLocale();
  return Now;
}

int32_t TRLReport::BandLimit() const {
  // The row where ordinary bands must end. Page height 1000, bottom margin 19 and visible footers
  // of 30 and 20 give 931.
  int32_t Limit = PageHeight - MarginBottom;
  for (const auto& B : FBands)
    if (B->BandType == btFooter && B->Visible) Limit -= B->FHeight;
  return Limit;
}

void TRLReport::Reset() {
  if (!FStorage) {
    FStorage = new TRLGraphicStorage(nullptr);
    FStorage->AddReference(this);
  }
  FStorage->Clear();
  FState = rsIdle;
  FCanceled = false;
  FPageCount = 0;
  FPredicted = -1;
  FLastError.clear();
  FLastErrorInternal = false;
  FSerialReason.clear();
}

void TRLReport::SetStoreSettings(int PageCount) {
  FStorage->SetFirstPageNumber(FirstPageNumber);
  FStorage->SetLastPageNumber(PageCount + FirstPageNumber - 1);
  FStorage->SetTitle(Title);
  FStorage->SetOrientation(MetaOrientationPortrait);
  FStorage->SetPaperWidth(PaperWidthMM);
  FStorage->SetPaperHeight(PaperHeightMM);
}

bool TRLReport::Prepare() {
  // Events handled once per row may lead back here; the run going on owns the pages.
  if (FState == rsWriting || FState == rsClosing) return false;
  bool Result = false;
  try {
    Reset();
    InternalPrepare();
    if (FCanceled) {
      FState = rsIdle;
    } else {
      if (FPredicted < 0) SetStoreSettings(FPageCount);
      Result = true;
    }
  } catch (const ERLAbort&) {
    FState = rsIdle;
    FCanceled = true;
  } catch (const std::exception& E) {
    FState = rsIdle;
    ShowError(E.what());
    FLastErrorInternal = dynamic_cast<const ERLInternalError*>(&E) != nullptr;
  }
  FSettingsHold.reset();
  if (FPaging.Open) {  // a failure left a page half built: it is not stored
    FWorkSurface.Clear();
    FWorkSurface.Close();
    FPaging.Open = false;
  }
  FProgressForm.reset();
  return Result;
}

void TRLReport::InternalPrepare() {
  FState = rsWriting;
  FStartInstant = Clock ? Clock() : QDateTime::currentDateTime();
  FRunLocale = QLocale();
  FRunSerial = NextRunSerial();
  const bool Gui = !Batch && WindowsAvailable();

  for (int T = 0; T < BandTypeCount; ++T) FSorted[T] = PrintOrder(static_cast<TRLBandType>(T));
  FPaging.Start(FSorted, BandLimit(), MarginTop, false);

  TQuery* Query = DataSource;
  int Count = 0;
  if (Query) {
    if (!Query->Active()) Query->Open();
    Count = Query->RecordCount();
    Query->First();
  }
  // Each page's first flow print, for pages laid out apart: the plan that
  // predicts the count keeps them (its prints are counted in int there).
  std::vector<int> Starts;
  if (Query && (PageSink || SettingsFirst)) {
    if (Count >= 0) {
      const bool KeepStarts =
          PageSink && int64_t(FSorted[btDetail].size()) * Count + int64_t(FSorted[btSummary].size()) < INT_MAX;
      FPredicted = PagePlan(Count, KeepStarts ? &Starts : nullptr);
      SetStoreSettings(FPredicted);
      FSettingsHold = std::make_unique<TRLSettingsHold>(*FStorage);
      if (HandingOff() && !PageSink->BeginPages(*FStorage, FPredicted)) FCanceled = true;
    }
  }
  // A sink that shows the preparation itself (the preview, opening on the first
  // page) takes the progress window's place once it is handed the pages.
  if (Gui && ShowProgress && !(HandingOff() && PageSink->ShowsProgress())) {
    FProgressForm = NewProgressWindow(TRLProgressKind::Preparing, [this] { FCanceled = true; });
    if (FProgressForm) FProgressForm->SetMax(Count);
  }
  int Row = 0;
  // The window's events (its Cancel button, repaints) are seen at least once a
  // frame; taking them after every line cost a third of a large preparation.
  QElapsedTimer EventsClock;
  // After each row, with the page its last band is on.
  auto RowDone = [&](int Page) {
    ++Row;
    if (FProgressForm) {
      FProgressForm->StepProgress();
      FProgressForm->SetPage(Page);
    }
    if (Gui && (!EventsClock.isValid() || EventsClock.hasExpired(16))) {
      QCoreApplication::processEvents();
      EventsClock.start();
    }
    if (OnProgress) OnProgress(Row, Count, Page);
  };
  const int Slots = HandingOff() && !FCanceled ? PageSink->LayoutSlots() : 0;
  if (PageSink && !HandingOff())
    FSerialReason = RLMsg(TRLMsg::SerialCountUnknown);
  else if (HandingOff() && Slots == 0)
    FSerialReason = PageSink->WhyNoLayoutSlots();
  const bool Apart = Query && Slots > 0 && LayOutApart(*Query, Count, Slots, std::move(Starts), RowDone);
  while (!Apart && Query && !Query->Eof() && !FCanceled) {
    FPaging.PrintBands(*this, btDetail);
    RowDone(FirstPageNumber + FPageCount);
    Query->Next();
  }

  // A run that stopped taking pages wants no more of them.
  if (FCanceled && HandingOff()) return;
  FState = rsClosing;
  if (!Apart) {  // laid out apart, the summary was on the plan's last pages
    FPaging.PrintBands(*this, btSummary);
    if (FPaging.Open) FPaging.ClosePage(*this);
  }
  if (FPredicted >= 0 && !FCanceled && FPageCount != FPredicted)
    throw ERLInternalError("the report made " + std::to_string(FPageCount) + " pages, " +
                   std::to_string(FPredicted) + " were expected");
  FState = rsReady;
}

// ---- paging ----------------------------------------------------------------

void TRLReport::TPaging::Start(const std::vector<TRLBand*>* Bands, int32_t BandLimit, int32_t Top,
                               bool TitlePrinted) {
  Sorted = Bands;
  Limit = BandLimit;
  MarginTop = Top;
  Row = Top;
  PageTop = 0;
  Open = Opening = false;
  std::fill(std::begin(Printed), std::end(Printed), false);
  Printed[btTitle] = TitlePrinted;
}

template <class Host>
void TRLReport::TPaging::PrintBands(Host& H, TRLBandType Type) {
  for (TRLBand* B : Sorted[Type]) PrintBand(H, B);
}

template <class Host>
void TRLReport::TPaging::PrintBand(Host& H, TRLBand* B) {
  const int32_t Height = B->FHeight;
  const bool Footer = B->BandType == btColumnFooter || B->BandType == btFooter;
  // A band that does not fit starts a new page, unless the page holds nothing
  // but what Open page put there: a new page would not help, and would repeat forever.
  if (!Footer && !Opening && Open && Height > Limit - Row && Row > PageTop) {
    H.PageBreaking();
    ClosePage(H);
    OpenPage(H);
  }
  if (!Open) OpenPage(H);
  H.BandPlaced(B, Row);
  Row += Height;
}

template <class Host>
void TRLReport::TPaging::OpenPage(Host& H) {
  Row = MarginTop;
  for (int T = 0; T < BandTypeCount; ++T)
    if (T != btTitle) Printed[T] = false;
  H.PageOpening();
  Open = true;
  Opening = true;
  try {
    for (TRLBandType T : {btHeader, btTitle, btColumnHeader})
      if (!Printed[T]) PrintBands(H, T);
  } catch (...) {
    Opening = false;
    throw;
  }
  Opening = false;
  Printed[btHeader] = Printed[btTitle] = Printed[btColumnHeader] = true;
  PageTop = Row;
}

template <class Host>
void TRLReport::TPaging::ClosePage(Host& H) {
  PrintBands(H, btColumnFooter);
  Row = Limit;
  PrintBands(H, btFooter);
  H.PageClosed();
  Open = false;
}

void TRLReport::PageOpening() {
  FWorkSurface.FWidth = PageWidth;
  FWorkSurface.FHeight = PageHeight;
  FWorkSurface.Open();
  FWorkSurface.Clear();
}

void TRLReport::PageBreaking() {
  // A copy lays out one planned page: another break means the plan was wrong.
  if (FCopy) throw ERLInternalError("page " + std::to_string(FirstPageNumber + FPageCount) +
                            " does not hold the bands planned for it");
}

void TRLReport::PageClosed() {
  auto Page = std::make_unique<TRLGraphicSurface>();
  Page->FWidth = PageWidth;
  Page->FHeight = PageHeight;
  Page->SetOrientation(MetaOrientationPortrait);
  Page->SetPaperWidth(PaperWidthMM);
  Page->SetPaperHeight(PaperHeightMM);
  Page->Open();
  NewGroupId();  // the report's own decorations: transparent, no borders
  Page->MoveSurface(0, 0, FWorkSurface);  // the work surface is cleared for the next page
  FWorkSurface.Close();
  if (FCopy) {
    FMadePage = std::move(Page);
    ++FPageCount;
    return;
  }
  if (HandingOff()) {
    // Not stored: the page still reads the store's macros through FStorage.
    Page->FStorage = FStorage;
    const bool More = PageSink->TakePage(std::move(Page), FPageCount + 1);
    ++FPageCount;
    if (!More) FCanceled = true;
    return;
  }
  FStorage->Add(std::move(Page));
  ++FPageCount;
}

void TRLReport::BandPlaced(TRLBand* B, int32_t Row) {
  const int32_t H = B->FHeight;
  TRLGraphicSurface& S = B->FSurface;
  S.FWidth = B->FWidth;
  S.FHeight = H;
  S.Open();
  S.Clear();
  for (const auto& C : B->FControls) C->SaveDesignBounds();
  struct TRestore {
    TRLBand* Band;
    ~TRestore() {
      for (const auto& C : Band->FControls) C->RestoreDesignBounds();
    }
  } Restore{B};
  for (const auto& C : B->FControls) C->CalcSize();
  for (const auto& C : B->FControls)
    if (C->FPrintIt) C->Draw(S);

  const TRect R = Rect(B->FLeft, Row, B->FLeft + B->FWidth, Row + H);
  FWorkSurface.SetClipRect(R);
  NewGroupId();  // the band's own decorations: transparent, no borders
  FWorkSurface.ResetClipRect();
  // The band surface is cleared before its next use: its objects move to the page.
  if (B->FWidth > 0 && H > 0) FWorkSurface.MoveRect(R, S, Rect(0, 0, B->FWidth, H));
  S.Close();
}

std::optional<int> TRLReport::PredictPageCount(int RecordCount) const {
  if (RecordCount < 0) return std::nullopt;
  return PagePlan(RecordCount, nullptr);
}

TRLReport::TPageRows TRLReport::RowsOfPages(int RecordCount, int FromPage, int ToPage) const {
  std::vector<int> Starts;
  const int Count = PagePlan(std::max(RecordCount, 0), &Starts);
  CheckPageRange(Count, FromPage, ToPage);
  const int First = std::max(FromPage, 1), Last = ToPage < 0 || ToPage > Count ? Count : ToPage;
  // A page's first flow print is a detail print of a row (each row prints every
  // detail band), or the summary's after the last row.
  const int Details = static_cast<int>(PrintOrder(btDetail).size());
  TPageRows R;
  R.Pages = Last - First + 1;
  if (Details > 0) {
    R.Begin = std::min(Starts[size_t(First - 1)] / Details, RecordCount);
    R.End = std::min(Starts[size_t(Last)] / Details, RecordCount);
  }
  return R;
}

int TRLReport::PagePlan(int RecordCount, std::vector<int>* Starts) const {
  // The engine's paging over the bands' heights, drawing nothing.
  struct TPlan {
    std::vector<int>* Starts;
    // The detail or summary print going on: past an int in a long report (the
    // plans that keep Starts, for pages laid out apart, stay within one).
    int64_t Flow = -1;
    int Pages = 0;
    void PageOpening() {
      if (Starts) Starts->push_back(static_cast<int>(Flow));
    }
    void BandPlaced(TRLBand*, int32_t) {}
    void PageBreaking() {}
    void PageClosed() { ++Pages; }
  } Plan{Starts};
  std::vector<TRLBand*> Sorted[BandTypeCount];
  for (int T = 0; T < BandTypeCount; ++T) Sorted[T] = PrintOrder(static_cast<TRLBandType>(T));
  TPaging P;
  P.Start(Sorted, BandLimit(), MarginTop, false);
  auto Flows = [&](TRLBandType Type) {
    for (TRLBand* B : Sorted[Type]) {
      ++Plan.Flow;
      P.PrintBand(Plan, B);
    }
  };
  for (int R = 0; R < RecordCount; ++R) Flows(btDetail);
  Flows(btSummary);
  if (P.Open) P.ClosePage(Plan);
  if (Starts) Starts->push_back(static_cast<int>(Plan.Flow + 1));  // where the last page ends
  return Plan.Pages;
}

// ---- pages laid out apart --------------------------------------------------

// What the makers of a run's pages share: the copies they lay out on (one a
// slot of the sink's) and the plan.
struct TRLReport::TApart {
  std::vector<std::unique_ptr<TRLReport>> Copies;
  std::vector<int> Starts;  // each page's first flow print, and where the last ends
  int RecordCount = 0;
  TRLGraphicStorage* Store = nullptr;
};

std::unique_ptr<TRLReport> TRLReport::LayoutCopy(std::string& WhyNot) const {
  std::unique_ptr<TRLReport> C(new TRLReport(Name, TCopyTag{}));
  C->PageWidth = PageWidth;
  C->PageHeight = PageHeight;
  C->PaperWidthMM = PaperWidthMM;
  C->PaperHeightMM = PaperHeightMM;
  C->MarginLeft = MarginLeft;
  C->MarginTop = MarginTop;
  C->MarginRight = MarginRight;
  C->MarginBottom = MarginBottom;
  C->FirstPageNumber = FirstPageNumber;
  C->Title = Title;
  C->Font = Font;
  C->Batch = true;
  C->FCopyRows = std::make_unique<TQuery>();
  for (int I = 0; I < DataSource->FieldCount(); ++I) {
    const TField& F = *DataSource->Fields(I);
    C->FCopyRows->AddField(F.FieldName(), F.Kind(), F.Size());
  }
  C->DataSource = C->FCopyRows.get();
  for (const auto& B : FBands) {
    auto* NB = new TRLBand(C.get(), B->Name, B->BandType);
    NB->Visible = B->Visible;
    NB->SetBounds(B->FLeft, B->FTop, B->FWidth, B->FHeight);
    for (const auto& Ctl : B->FControls)
      if (!Ctl->CopyInto(NB, DataSource, C->FCopyRows.get(), WhyNot)) {
        if (WhyNot.empty()) WhyNot = RLMsg(TRLMsg::SerialControl, Ctl->Name);
        return nullptr;
      }
  }
  for (int T = 0; T < BandTypeCount; ++T) C->FSorted[T] = C->PrintOrder(static_cast<TRLBandType>(T));
  C->FStartInstant = FStartInstant;
  C->FRunLocale = FRunLocale;
  C->FRunSerial = NextRunSerial();
  C->FState = rsWriting;
  return C;
}

bool TRLReport::LayOutApart(TQuery& Query, int Count, int Slots, std::vector<int> Starts,
                            const std::function<void(int Page)>& RowDone) {
  const int Details = static_cast<int>(FSorted[btDetail].size());
  if (Count <= 0) FSerialReason = RLMsg(TRLMsg::SerialNoRows);
  else if (Details == 0) FSerialReason = RLMsg(TRLMsg::SerialNoDetail);
  // Without the plan's page starts (a report of more prints than an int
  // counts) the report goes on one thread.
  else if (Starts.empty()) FSerialReason = RLMsg(TRLMsg::SerialTooManyPrints);
  if (!FSerialReason.empty()) return false;
  // The texts' fonts are resolved here first: the font database fills itself
  // on first use, which is not safe from several threads at once (a batch run
  // has no window that would have filled it before).
  for (const auto& B : FBands)
    for (const auto& C : B->FControls)
      if (const auto* T = dynamic_cast<const TRLCustomText*>(C.get())) {
        int32_t W = 0, H = 0;
        RLTextExtent(T->Font, " ", W, H);
      }
  auto A = std::make_shared<TApart>();
  for (int I = 0; I < Slots; ++I) {
    std::unique_ptr<TRLReport> C = LayoutCopy(FSerialReason);
    if (!C) return false;
    A->Copies.push_back(std::move(C));
  }
  const int Pages = FPredicted;
  A->Starts = std::move(Starts);
  A->RecordCount = Count;
  A->Store = FStorage;

  const int64_t RowFlows = int64_t(Details) * Count;
  for (int K = 0; K < Pages && !FCanceled; ++K) {
    const int Begin = A->Starts[size_t(K)], End = A->Starts[size_t(K) + 1];
    // The rows the page's prints stand on, and the one its closing stands on:
    // the next page's first, which the query stays on.
    auto Rows = std::make_shared<TQueryRows>();
    if (Begin >= RowFlows) {
      Rows->Append(Query);  // the summary's page: the fields keep the last row's values
    } else {
      for (int R = Begin / Details;; ++R) {
        if (Query.Eof())
          throw ERLInternalError("the query gave " + std::to_string(R) + " rows, " +
                         std::to_string(Count) + " were counted");
        Rows->Append(Query);
        if (int64_t(R + 1) * Details > End) break;
        RowDone(FirstPageNumber + K);
        Query.Next();
        if (R + 1 == Count) break;
      }
    }
    if (FCanceled) break;
    // Made on a thread of the sink's, its groups numbered from 0 there.
    auto Make = [A, K, Rows](int Slot) {
      TRLReport& C = *A->Copies.at(size_t(Slot));
      TRLPageGroups Groups;
      TRLMadePage Made;
      try {
        Made.Page = C.LayOutPage(K, A->Starts[size_t(K)], A->Starts[size_t(K) + 1], A->RecordCount, Rows);
      } catch (const ERLAbort&) {
        throw;
      } catch (const ERLInternalError&) {  // the program's fault, not the report's
        throw;
      } catch (const std::exception& E) {
        throw ERLError(C.PreparationErrorText(E.what()));
      }
      Made.Groups = Groups.Count();
      // Not stored: the page still reads the store's macros through FStorage.
      Made.Page->FStorage = A->Store;
      return Made;
    };
    ++FPageCount;
    if (!PageSink->TakeLayout(std::move(Make), K + 1)) FCanceled = true;
  }
  if (!FCanceled && !Query.Eof())
    throw ERLInternalError("the query gave more rows than the " + std::to_string(Count) + " counted");
  PageSink->EndPages();
  return true;
}

std::unique_ptr<TRLGraphicSurface> TRLReport::LayOutPage(int PageIndex, int Begin, int End, int RecordCount,
                                                         std::shared_ptr<const TQueryRows> Rows) {
  TQuery& Q = *FCopyRows;
  Q.Close();
  Q.OpenRows(std::move(Rows));
  FPageCount = PageIndex;
  FPaging.Start(FSorted, BandLimit(), MarginTop, PageIndex > 0);
  const int Details = static_cast<int>(FSorted[btDetail].size());
  const int64_t RowFlows = int64_t(Details) * RecordCount;
  const int First = Begin < RowFlows ? Begin / Details : 0;
  int At = 0;
  // The kept rows start at the row of Begin; summary bands print after the last.
  auto StandOn = [&](int Flow) {
    if (Flow < RowFlows) {
      for (const int Row = Flow / Details - First; At < Row; ++At) Q.Next();
    } else {
      while (!Q.Eof()) Q.Next();
    }
  };
  for (int F = Begin; F < End; ++F) {
    StandOn(F);
    FPaging.PrintBand(*this, F < RowFlows ? FSorted[btDetail][size_t(F % Details)]
                           : FSorted[btSummary][size_t(F - RowFlows)]);
  }
  StandOn(End);  // the print that closes the page in one run is the next page's first
  if (FPaging.Open) FPaging.ClosePage(*this);
  Q.Close();
  if (!FMadePage)
    throw ERLInternalError("page " + std::to_string(FirstPageNumber + PageIndex) + " printed nothing");
  return std::move(FMadePage);
}

std::string TRLReport::PreparationErrorText(const std::string& Message) const {
  return Name + ": " + LocaleStrings().LocalizePreparationError + "\n" + Message;
}

void TRLReport::ShowError(const std::string& Message) {
  FLastError = PreparationErrorText(Message);
  if (!Batch) ShowErrorWindow(MessageText(FLastError), false);
}

std::vector<TRLBand*> TRLReport::PrintOrder(TRLBandType Type) const {
  std::vector<TRLBand*> Bands;
  for (const auto& B : FBands)
    if (B->Visible && B->BandType == Type) Bands.push_back(B.get());
  std::stable_sort(Bands.begin(), Bands.end(), [](const TRLBand* A, const TRLBand* B) { return A->FTop < B->FTop; });
  return Bands;
}

int32_t TRLReport::HeadBandTop(const TRLBand& Band) const {
  int32_t Top = MarginTop;
  for (TRLBandType T : {btHeader, btTitle, btColumnHeader}) {
    for (const TRLBand* B : PrintOrder(T)) {
      if (B == &Band) return Top;
      Top += B->FHeight;
    }
  }
  return -1;
}

TRLTextSlot TextSlotOf(const TRLCustomText& Control) {
  TRLTextSlot S;
  S.Left = (Control.Band() ? Control.Band()->FLeft : 0) + Control.FLeft;
  S.Top = Control.FTop;
  S.Width = Control.FWidth;
  S.Height = Control.FHeight;
  S.AutoSize = Control.AutoSize;
  S.RightAligned = Control.Alignment == taRightJustify;
  return S;
}

TRLTextSlot PageTextSlotOf(const TRLCustomText& Control) {
  TRLTextSlot S = TextSlotOf(Control);
  const TRLBand* B = Control.Band();
  const int32_t Top = B && B->Report() ? B->Report()->HeadBandTop(*B) : -1;
  // Outside the visible head bands Top is -1, nothing is added, and the result stays relative to
  // the band.
  S.Top += Top < 0 ? 0 : Top;
  return S;
}

}  // namespace folha
