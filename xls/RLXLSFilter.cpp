// SPDX-License-Identifier: GPL-3.0-or-later
#include "xls/RLXLSFilter.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLMetaCanvas.h"
#include "pages/RLPageStore.h"
#include "pages/RLStream.h"
#include "xls/RLXLSCompound.h"
#include "xls/RLXLSSpool.h"

namespace folha {

namespace {

constexpr int32_t kColThreshold = 381;  // XLSColUnits(10)
constexpr int32_t kRowThreshold = 10;
// Streams shorter than this belong in a mini stream, which this writer does not
// make; readers look for them there.
constexpr int64_t kMiniStreamCutoff = 4096;
// The file format's limits: 256 columns a sheet, sheet numbers of 16 bits.
constexpr int kMaxColumns = 256;
constexpr int kMaxSheets = 65535;

[[noreturn]] void TooManySheets(const std::string& Pages) {
  throw ERLError(RLMsg(TRLMsg::XlsTooManySheets, kMaxSheets, Pages));
}

// The text's font as a cell font (96 pixels per inch), unscaled.
TFont CellFont(const TRLTextObject& T) {
  TFont F;
  FromMetaFont(T.FFont, T.FontName(), F, 1.0);
  return F;
}

}  // namespace

TRLXLSFilter::TRLXLSFilter() : FWorkbook(std::make_unique<TRLXLSWorkbook>(this)) {
  DefaultExt = ".xls";
  FDisplayName = LS(LocaleStrings().LocalizeXLSDocument);
}

// A background run still calls this filter's operations: let it end before the
// writer's own state goes.
TRLXLSFilter::~TRLXLSFilter() { WaitForBackgroundRun(); }

int TRLXLSFilter::MaxSheetPages() const { return kMaxSheets; }

void TRLXLSFilter::CheckPageCount(int Pages) {
  if (Pages > kMaxSheets) TooManySheets(RLMsg(TRLMsg::XlsPagesToWrite, Pages));
}

void TRLXLSFilter::OpenDocument() {
  // The run's range is known before its first page: a report of too many pages
  // is refused before any is laid out.
  CheckPageCount(LastPageNo - FirstPageNo + 1);
  FWorkbook->Clear();
  FSpool.reset();
  FOutput.reset();
  FWarmed = 0;
  // What prepared pages read of the filter, taken here on the run's thread.
  FSetupRecords = SheetSetupRecords(FWorkbook->PageSetup());
  FSheetPrefix = ToAnsi(LS(LocaleStrings().LocalizeSheetPrefix));
  (void)XLSDecimalSeparator();  // reads the system locale once, here rather than on a worker
  FValueLocale = QLocale();
}

// The workbook is only written at the close: a failed run writes no file, so an
// earlier file of the name is not replaced by the pages before the error.
void TRLXLSFilter::AbortDocument() {
  FWorkbook->Clear();
  FSpool.reset();
  FOutput.reset();
}

void TRLXLSFilter::AdvancePage() {}

void TRLXLSFilter::CloseDocument() {
  std::unique_ptr<TRLAtomicFile> File = FOutput ? std::move(FOutput) : std::make_unique<TRLAtomicFile>(FileName);
  WriteCompoundDocument(File->Stream());
  // The zeros written ahead may reach past the document.
  if (FWarmed > File->Stream().Position()) File->Stream().Truncate(File->Stream().Position());
  File->Commit();
  FSpool.reset();
}

// The workbook is put together at the close, from the spools. The memory its file
// takes in the system's cache is asked for meanwhile, by writing zeros as far as
// the spools reach: at the close the copy then finds its pages (memory the system
// has not used lately can cost more to hand out than the copy itself).
void TRLXLSFilter::WarmOutput() {
  if (FileName.empty()) return;
  if (!FOutput) FOutput = std::make_unique<TRLAtomicFile>(FileName);
  static const std::vector<char> Zeros(1 << 20, 0);
  const int64_t Target = FSpool->SpooledBytes() + 512;
  const int Fd = FOutput->Stream().Handle();
  while (FWarmed + static_cast<int64_t>(Zeros.size()) <= Target) {
    const ssize_t N = ::pwrite(Fd, Zeros.data(), Zeros.size(), FWarmed);
    if (N <= 0) return;  // the close reports what fails
    FWarmed += N;
  }
}

// The names AddSheet gives.
std::vector<std::string> TRLXLSFilter::SpooledSheetTitles() const {
  std::vector<std::string> Titles;
  TRLXLSSheetNames Names;
  for (int I = 0; I < FSpool->SheetCount(); ++I) Titles.push_back(Names.Next(FSheetPrefix, I));
  return Titles;
}

void TRLXLSFilter::WriteCompoundDocument(TRLStream& O) {
  TRLCompoundWriter Container;
  Container.Begin(O);
  if (FSpool)
    FSpool->Write(*this, O, FWorkbook->FUserName, SpooledSheetTitles());
  else
    WriteWorkbookStream(O);
  const int64_t Length = O.Position() - Container.StreamStart();
  if (Length < kMiniStreamCutoff) {
    // Zero bytes after the last EOF record lift a small workbook to the cutoff.
    const std::string Pad(static_cast<size_t>(kMiniStreamCutoff - Length), '\0');
    O.Write(Pad.data(), Pad.size());
  }
  Container.End(O);
}

namespace {

struct TItem {
  const TRLTextObject* Text;
  std::string_view Display;
};

// Lays Page's texts out on Sheet as cells. Returns why the page cannot be a
// worksheet, to be told after the page's name (empty when it can).
std::string LayOutPage(const TRLGraphicSurface& Page, TRLXLSWorksheet& Sheet, TRLXLSBoundaryList& ColList,
                       TRLXLSBoundaryList& RowList, const TRLXLSFilter& Filter) {
  // The texts that may become numbers, with their decimals (a value table is known).
  std::vector<std::pair<const TRLTextObject*, int>> Numbers;
  const bool ByTable = (Filter.Options & foFindValueCells) && !Filter.ValueTable.Empty();
  if (ByTable) {
    Numbers = NumberTextsOf(Filter.ValueTable, Page);
    std::sort(Numbers.begin(), Numbers.end());
  }
  auto DecimalsOf = [&](const TRLTextObject* T) {
    if (!ByTable) return TRLXLSRange::kAnyNumber;
    auto It = std::lower_bound(Numbers.begin(), Numbers.end(), std::make_pair(T, INT_MIN));
    return It != Numbers.end() && It->first == T ? It->second : TRLXLSRange::kNoNumber;
  };
  std::vector<TItem> Items;
  std::deque<std::string> Expanded;  // display texts with references resolved
  for (const auto& Obj : Page.FObjects) {
    const TRLTextObject* T = ObjectAs<TRLTextObject>(static_cast<const TRLGraphicObject*>(Obj.get()));
    if (!T) continue;
    // Most texts have no references: their display text is the text itself.
    std::string_view D = T->FText;
    if (D.find('{') != std::string_view::npos) D = Expanded.emplace_back(T->GetDisplayText());
    if (!D.empty()) Items.push_back({T, D});
  }
  ColList.Clear();
  RowList.Clear();
  for (const auto& I : Items) {
    const TRect& R = I.Text->FBoundsRect;
    const int32_t L = XLSColUnits(R.Left);
    // Without a boundary of its own a text would be merged into a neighbour's cell.
    if (!ColList.Insert(L, XLSDistance(XLSColUnits(R.Right), L)) || !RowList.Insert(R.Top, XLSDistance(R.Bottom, R.Top)))
      return RLMsg(TRLMsg::XlsTooManyPositions, "%1", TRLXLSBoundaryList::Capacity);
  }
  ColList.Settle(kColThreshold);
  RowList.Settle(kRowThreshold);
  if (ColList.Count() > kMaxColumns)
    return RLMsg(TRLMsg::XlsTooManyColumns, "%1", ColList.Count(), kMaxColumns);
  for (int K = 0; K < ColList.Count(); ++K) Sheet.FindCol(K, true)->FWidth = ColList[K].Extent;
  for (int K = 0; K < RowList.Count(); ++K) Sheet.FindRow(K, true)->FHeight = RowList[K].Extent;

  struct TSpan {
    int C1, C2, R1, R2;  // last column and row inclusive
  };
  std::vector<TSpan> Spans;
  Spans.reserve(Items.size());
  for (const auto& I : Items) {
    const TRect& R = I.Text->FBoundsRect;
    const int C1 = ColList.FirstAtOrAfter(XLSColUnits(R.Left));
    int C2 = C1;
    const int32_t RightLimit = XLSDistance(XLSColUnits(R.Right), kColThreshold);
    while (C2 < ColList.Count() && ColList[C2].Position < RightLimit) ++C2;
    const int R1 = RowList.FirstAtOrAfter(R.Top);
    int R2 = R1;
    const int32_t BottomLimit = XLSDistance(R.Bottom, kRowThreshold);
    while (R2 < RowList.Count() && RowList[R2].Position < BottomLimit) ++R2;
    // A text narrower or lower than the thresholds ends before its first column or
    // row; it still keeps its one cell (a range ending above its first row would
    // never be written).
    Spans.push_back({C1, std::max(C2 - 1, C1), R1, std::max(R2 - 1, R1)});
  }
  // A right-aligned text wider than its place (a huge cost grows left over the
  // code and the description of its line) would take the cells of the texts it
  // runs over, which a cell belongs to alone: it gives way to those that end
  // before it does, keeping its right side. (Other overlaps keep the rule that
  // the later range replaces the earlier.)
  {
    std::vector<size_t> ByRow(Items.size());
    for (size_t K = 0; K < ByRow.size(); ++K) ByRow[K] = K;
    std::stable_sort(ByRow.begin(), ByRow.end(), [&](size_t A, size_t B) { return Spans[A].R1 < Spans[B].R1; });
    for (size_t G = 0; G < ByRow.size();) {
      size_t E = G + 1;
      while (E < ByRow.size() && Spans[ByRow[E]].R1 == Spans[ByRow[G]].R1) ++E;
      for (size_t X = G; X < E; ++X)
        for (size_t Y = G; Y < E && Items[ByRow[X]].Text->FAlignment == MetaTextAlignmentRight; ++Y) {
          TSpan& A = Spans[ByRow[X]];
          const TSpan& B = Spans[ByRow[Y]];
          if (X == Y || B.C1 > A.C2 || B.C2 < A.C1) continue;  // apart
          if (B.C2 < A.C2) A.C1 = std::max(A.C1, B.C2 + 1);  // A keeps its right side
        }
      G = E;
    }
  }
  for (size_t K = 0; K < Items.size(); ++K) {
    const TItem& I = Items[K];
    const TSpan& P = Spans[K];
    TRLXLSRange* Range = Sheet.FindRange(P.C1, P.R1, P.C2, P.R2, true);
    Range->SetValue(I.Display, DecimalsOf(I.Text));
    Range->SetFont(CellFont(*I.Text));
    switch (I.Text->FAlignment) {
      case MetaTextAlignmentLeft: Range->FHorzAlignment = 1; break;
      case MetaTextAlignmentRight: Range->FHorzAlignment = 3; break;
      case MetaTextAlignmentCenter: Range->FHorzAlignment = 2; break;
      case MetaTextAlignmentJustify: Range->FHorzAlignment = 5; break;
      default: break;
    }
    switch (I.Text->FLayout) {
      case MetaTextLayoutTop: Range->FVertAlignment = 0; break;
      case MetaTextLayoutBottom: Range->FVertAlignment = 2; break;
      case MetaTextLayoutCenter: Range->FVertAlignment = 1; break;
      case MetaTextLayoutJustify: Range->FVertAlignment = 3; break;
      default: break;
    }
  }
  return {};
}

// Sheet numbers are 16-bit in the workbook (sheet list, TABID): a further sheet
// would wrap them.
void CheckSheetCount(int Count) {
  if (Count >= kMaxSheets) TooManySheets(RLMsg(TRLMsg::XlsMorePages));
}

}  // namespace

void TRLXLSFilter::WritePage(TRLGraphicSurface* Page) {
  if (FSpool) throw ERLInternalError("Excel writer: WritePage after prepared pages in one run");
  // Checked before the page is laid out, so a huge run stops early.
  CheckSheetCount(FWorkbook->SheetCount());
  const int PageNo = FWorkbook->SheetCount() + 1;
  TRLXLSWorksheet* Sheet = FWorkbook->AddSheet();
  if (std::string Error = LayOutPage(*Page, *Sheet, FColList, FRowList, *this); !Error.empty())
    throw ERLError(RLMsgFormat(Error, {PageNo}));
  // The sheet stays until the workbook is written: no spare capacity.
  Sheet->ReleaseLookup();
  Sheet->FRanges.shrink_to_fit();
  Sheet->FTexts.shrink_to_fit();
  Sheet->FCols.shrink_to_fit();
  Sheet->FRows.shrink_to_fit();
}

std::unique_ptr<TRLPreparedPage> TRLXLSFilter::PreparePage(const TRLGraphicSurface& Page, int PageNo) {
  auto P = std::make_unique<TRLXLSPreparedSheet>();
  P->PageNo = PageNo;
  // A workbook of the page alone: its fonts are interned apart from other pages'.
  TRLXLSWorkbook Book(this);
  TRLXLSWorksheet Sheet(&Book);
  TRLXLSBoundaryList ColList, RowList;
  // The error waits for the page's turn: only then is its sheet number known, and
  // the run stops at the first bad page in page order, as when written one by one.
  P->Error = LayOutPage(Page, Sheet, ColList, RowList, *this);
  if (P->Error.empty()) EncodePreparedSheet(Sheet, FSetupRecords, *P);
  return P;
}

void TRLXLSFilter::WritePrepared(std::unique_ptr<TRLPreparedPage> Page) {
  auto* P = dynamic_cast<TRLXLSPreparedSheet*>(Page.get());
  if (!P) throw ERLInternalError("Excel writer: a page prepared by another writer");
  if (FWorkbook->SheetCount() > 0) throw ERLInternalError("Excel writer: prepared pages after WritePage in one run");
  if (!FSpool) FSpool = std::make_unique<TRLXLSSpool>();
  CheckSheetCount(FSpool->SheetCount());
  if (!P->Error.empty()) throw ERLError(RLMsgFormat(P->Error, {FSpool->SheetCount() + 1}));
  FSpool->Add(*P);
  WarmOutput();
}

}  // namespace folha
