// SPDX-License-Identifier: GPL-3.0-or-later
#include "xls/RLXLSModel.h"

#include "filters/RLDataTable.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "xls/RLXLSFilter.h"

namespace folha {

namespace {

// The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
// as a blank.
bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= ' '; }

// Text made only of blanks leaves B equal to E and gives an empty string.
std::string Trimmed(const std::string& S) {
  size_t B = 0, E = S.size();
  while (B < E && IsBlankOrControl(S[B])) ++B;
  while (E > B && IsBlankOrControl(S[E - 1])) --E;
  return S.substr(B, E - B);
}

// Zero means no override, so XLSDecimalSeparator falls back to the system locale. It is atomic
// because pages prepared on worker threads read it.
std::atomic<char> GSeparatorOverride{0};

// "007" or "-0012": digits that a number would lose (codes, not quantities).
bool LeadingZeros(const std::string& Number) {
  // Signs and blanks are skipped, then a zero directly followed by another digit decides. "0" and
  // "0.5" therefore still pass as quantities.
  size_t I = Number.find_first_not_of(" +-");
  return I != std::string::npos && I + 1 < Number.size() && Number[I] == '0' && Number[I + 1] >= '0' &&
         Number[I + 1] <= '9';
}

}  // namespace

// ---- range -----------------------------------------------------------------

TRLXLSRange::TRLXLSRange(TRLXLSWorksheet* Worksheet)
    : FWorksheet(Worksheet), FFont(Worksheet->FWorkbook->DefaultFont()) {}

TRLXLSWorkbook* TRLXLSRange::Workbook() const { return FWorksheet ? FWorksheet->FWorkbook : nullptr; }

// The range keeps only a pointer into the workbook's font pool, so ranges with equal fonts share
// one entry and must not outlive it.
void TRLXLSRange::SetFont(const TFont& Font) { FFont = FWorksheet->FWorkbook->InternFont(Font); }

// One shared empty style stands in for ranges without a style of their own, so a reference to one
// of its members stays valid.
const TRLXLSRange::TStyle& TRLXLSRange::NoStyle() {
  static const TStyle None;
  return None;
}

const std::string& TRLXLSRange::NumberFormat() const {
  // A format set in the range's own style wins over the one derived from the value. The test
  // against 15 also keeps the index into Formats below in range.
  if (FStyle && !FStyle->FNumberFormat.empty()) return FStyle->FNumberFormat;
  if (FValueKind != vkNumber || FShownDecimals > 15) return NoStyle().FNumberFormat;
  // "0", "0.0", ..., "#,##0", "#,##0.0", ...: the reader shows them with its own
  // decimal and thousands signs.
  static const auto Formats = [] {
    std::array<std::array<std::string, 16>, 2> F;
    // G selects grouping and D the decimals: [0][2] is "0.00", [1][0] is "#,##0" and [1][2] is
    // "#,##0.00".
    for (int G = 0; G < 2; ++G)
      for (int D = 0; D < 16; ++D)
        F[size_t(G)][size_t(D)] = std::string(G ? "#,##0" : "0") + (D ? "." + std::string(size_t(D), '0') : "");
    return F;
  }();
  return Formats[FShownGrouping ? 1 : 0][FShownDecimals];
}

// The range stores an offset and a length, which stay right when the sheet's shared text grows. A
// view taken earlier need not, so SetValue copies it into a string before it changes that text.
std::string_view TRLXLSRange::Value() const { return FWorksheet->TextAt(FValueAt, FValueLength); }

// Appends the text to the sheet's shared buffer, then decides whether it becomes a number.
// kNoNumber leaves it as text, Decimals of 0 or more demands the report's exact format, and
// kAnyNumber goes on to the free reading further down.
void TRLXLSRange::SetValue(std::string_view Text, int Decimals) {
  std::string& Texts = FWorksheet->FTexts;
  const size_t At = Texts.size();
  // Offset and length are kept in 32 bits, so the whole buffer has to stay within that range. The
  // test counts carriage returns that the loop may still drop.
  if (At + Text.size() > UINT32_MAX) throw std::length_error("worksheet texts too long");
  Texts.reserve(At + Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    // Only a carriage return before a line feed is dropped: "a\r\nb" is stored as three
    // characters, while a lone carriage return stays.
    if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') continue;
    Texts.push_back(Text[I]);
  }
  FValueAt = static_cast<uint32_t>(At);
  FValueLength = static_cast<uint32_t>(Texts.size() - At);
  TRLXLSWorkbook* Book = Workbook();
  if (!Book || !Book->FFilter || !(Book->FFilter->Options & foFindValueCells) || Decimals == kNoNumber) return;
  double Exact = 0;
  if (Decimals >= 0) {
    // A text in the report's own number format: nothing else of the page
    // (a code, a year, a date) becomes a number.
    if (!ReadLocaleNumber(std::string(Value()), Decimals, Book->FFilter->ValueLocale(), Exact)) {
      FShownDecimals = kNoShownFormat;
      return;
    }
    // NumberFormat has formats for 0 to 15 decimals only, so a larger count is shown with 15.
    FShownDecimals = static_cast<uint8_t>(std::min(Decimals, 15));
    FShownGrouping = true;
    FNumber = Exact;
    std::string Number = XLSFormatNumber(Exact);
    std::replace(Number.begin(), Number.end(), '.', XLSDecimalSeparator());
    // The text just appended is the last in the buffer, so cutting back to At removes exactly that
    // text and the number's text takes its place. FNumber keeps the value as read, not rounded to
    // the 15 digits of the text.
    Texts.resize(At);
    FValueAt = FWorksheet->StoreText(Number);
    FValueLength = static_cast<uint32_t>(Number.size());
    FValueKind = vkNumber;
    return;
  }

  const char Decimal = XLSDecimalSeparator();
  // The two signs are taken as a pair. With a decimal comma, "1.234,50" becomes "1234.50" in Copy,
  // is shown as "#,##0.00" and is stored as " 1,23450000000000E+0003".
  const char Thousands = Decimal == '.' ? ',' : '.';
  std::string Work(Value());
  for (char& C : Work)
    if (C == '\n') C = ' ';
  Work = Trimmed(Work);
  std::string Copy;
  Copy.reserve(Work.size());
  bool Grouped = false;
  for (char C : Work) {
    if (C == Thousands) {
      Grouped = true;
      continue;
    }
    Copy.push_back(C == Decimal ? '.' : C);
  }
  double V;
  // The empty test is needed because XLSReadNumber reads a text without digits as zero, which
  // would turn a blank text into a number.
  if (!Copy.empty() && XLSReadNumber(Copy, V) && !LeadingZeros(Copy)) {
    const size_t Point = Copy.find('.'), Exp = Copy.find_first_of("Ee");
    // Counts the digits between the point and the exponent or the end: "1234.50" gives 7 - 4 - 1 =
    // 2, "1.5E3" gives 3 - 1 - 1 = 1. Without an exponent Exp is npos and the minimum picks the
    // length.
    const size_t Decimals = Point == std::string::npos ? 0 : std::min(Exp, Copy.size()) - Point - 1;
    FShownDecimals = static_cast<uint8_t>(std::min<size_t>(Decimals, 15));
    // A whole number is grouped only if its text was, so a year such as "2024" does not gain a
    // thousands sign. Numbers with decimals are grouped in either case.
    FShownGrouping = Grouped || Decimals > 0;
    std::string Number = XLSFormatNumber(V);
    // The value is read back from its 15-digit text so that number and text agree. The first
    // character is a minus or a blank, so it is skipped here and the sign applied afterwards.
    XLSReadNumber(Number.substr(1), FNumber);
    if (Number[0] == '-') FNumber = -FNumber;
    std::replace(Number.begin(), Number.end(), '.', Decimal);
    Texts.resize(At);  // the number's text replaces the one just stored
    FValueAt = FWorksheet->StoreText(Number);
    FValueLength = static_cast<uint32_t>(Number.size());
    FValueKind = vkNumber;
  } else {
    // The text stays as first stored, outer blanks and line breaks included; trimming touched only
    // the working copy.
    FValueKind = vkText;
    FShownDecimals = kNoShownFormat;
  }
}

// ---- worksheet -------------------------------------------------------------

TRLXLSWorksheet::TRLXLSWorksheet(TRLXLSWorkbook* Workbook) : FWorkbook(Workbook) {}

// Returns the offset where the text begins. The caller must keep the length itself, since nothing
// in the buffer separates one text from the next.
uint32_t TRLXLSWorksheet::StoreText(std::string_view Text) {
  const size_t At = FTexts.size();
  if (At + Text.size() > UINT32_MAX) throw std::length_error("worksheet texts too long");
  FTexts.append(Text);
  return static_cast<uint32_t>(At);
}

// Trimming comes before the cut to 31, Excel's limit for sheet names, so leading blanks do not use
// up the room.
std::string TRLXLSWorksheet::TitleOf(const std::string& Value) { return Trimmed(Value).substr(0, 31); }

void TRLXLSWorksheet::SetTitle(const std::string& Value) {
  std::string Old = std::move(FTitle);
  FTitle = TitleOf(Value);
  // Only a listed sheet's title is counted in the workbook's names. Reporting another sheet would
  // count a name that no sheet of the workbook holds.
  if (FListed) FWorkbook->SheetRenamed(Old, FTitle);
}

namespace {
// -1 marks an end not set yet. From -1, -1 the span 3 to 5 gives 3, 5, and a later span 1 to 4
// gives 1, 5.
void Widen(int32_t& First, int32_t& Last, int32_t Lo, int32_t Hi) {
  if (First == -1 || Lo < First) First = Lo;
  if (Last == -1 || Hi > Last) Last = Hi;
}
}  // namespace

TRLXLSCol* TRLXLSWorksheet::FindCol(int32_t Index, bool Create) {
  for (auto& C : FCols)
    if (C.FIndex == Index) return &C;
  if (!Create) return nullptr;
  FCols.push_back(TRLXLSCol{Index, 2048});
  Widen(FDimensions.FirstCol, FDimensions.LastCol, Index, Index);
  return &FCols.back();
}

TRLXLSRow* TRLXLSWorksheet::FindRow(int32_t Index, bool Create) {
  // Rows are created in index order: look near the end first.
  if (Index >= 0 && static_cast<size_t>(Index) < FRows.size() &&
      FRows[static_cast<size_t>(Index)].FIndex == Index)
    return &FRows[static_cast<size_t>(Index)];
  // Rows whose position in the list differs from their index, as when some were skipped, are found
  // only by this full scan.
  for (auto& R : FRows)
    if (R.FIndex == Index) return &R;
  if (!Create) return nullptr;
  FRows.push_back(TRLXLSRow{Index, 255});
  Widen(FDimensions.FirstRow, FDimensions.LastRow, Index, Index);
  return &FRows.back();
}

namespace {
bool Inside(const TRLXLSBounds& A, int32_t X, int32_t Y) {
  return A.FirstCol <= X && X <= A.LastCol && A.FirstRow <= Y && Y <= A.LastRow;
}
// True when at least one of B's four corner cells lies in A, edges included. B lying wholly around
// A is missed, so Overlap asks both ways.
bool CornerInside(const TRLXLSBounds& A, const TRLXLSBounds& B) {
  return Inside(A, B.FirstCol, B.FirstRow) || Inside(A, B.LastCol, B.FirstRow) ||
         Inside(A, B.FirstCol, B.LastRow) || Inside(A, B.LastCol, B.LastRow);
}
// Covers the overlap in which neither range holds a corner of the other: A in column 3, rows 0 to
// 9, and B in row 4, columns 0 to 9, form a cross.
bool Crosses(const TRLXLSBounds& A, const TRLXLSBounds& B) {
  return A.FirstCol > B.FirstCol && A.LastCol < B.LastCol && B.FirstRow > A.FirstRow &&
         B.LastRow < A.LastRow;
}
bool Ordinary(const TRLXLSBounds& A) { return A.FirstCol <= A.LastCol && A.FirstRow <= A.LastRow; }
bool Overlap(const TRLXLSBounds& A, const TRLXLSBounds& B) {
  // For ordinary bounds the corner and crossing tests come down to this.
  if (Ordinary(A) && Ordinary(B))
    return A.FirstCol <= B.LastCol && B.FirstCol <= A.LastCol && A.FirstRow <= B.LastRow &&
           B.FirstRow <= A.LastRow;
  // Reversed bounds need the corner tests: on one row, columns 5 to 2 meet columns 0 to 3 by the
  // corner at column 2, where the interval test would find them apart.
  return CornerInside(A, B) || CornerInside(B, A) || Crosses(A, B) || Crosses(B, A);
}
}  // namespace

// Only the index goes; the ranges stay. The next FindRange or NewRange builds it again, unless the
// sheet is irregular.
void TRLXLSWorksheet::ReleaseLookup() {
  FByRow = {};
  FLookup = false;
}

// FByRow lists positions in FRanges ordered by first row, with creation order kept among equals.
// FMaxSpan is the largest distance from first to last row, 0 when each range has one row, and
// bounds the search in NewRange.
void TRLXLSWorksheet::BuildLookup() {
  FByRow.resize(FRanges.size());
  FMaxSpan = 0;
  for (size_t I = 0; I < FRanges.size(); ++I) {
    FByRow[I] = static_cast<uint32_t>(I);
    const TRLXLSBounds& B = FRanges[I].FBounds;
    FIrregular |= !Ordinary(B);
    FMaxSpan = std::max(FMaxSpan, B.LastRow - B.FirstRow);
  }
  std::stable_sort(FByRow.begin(), FByRow.end(), [this](uint32_t A, uint32_t B) {
    return FRanges[A].FBounds.FirstRow < FRanges[B].FBounds.FirstRow;
  });
  FLookup = true;
}

// Only exactly equal bounds count as found. With Create, a range that merely overlaps is not
// returned but replaced through NewRange.
TRLXLSRange* TRLXLSWorksheet::FindRange(int32_t FirstCol, int32_t FirstRow, int32_t LastCol,
                                        int32_t LastRow, bool Create) {
  const TRLXLSBounds B{FirstCol, FirstRow, LastCol, LastRow};
  if (!FLookup && !FIrregular) BuildLookup();
  // Tested after BuildLookup, which may itself find reversed bounds and set the flag.
  if (FIrregular) {
    for (auto& R : FRanges)
      if (R.FBounds == B) return &R;
  } else {
    auto It = std::lower_bound(FByRow.begin(), FByRow.end(), FirstRow,
                               [this](uint32_t P, int32_t Row) { return FRanges[P].FBounds.FirstRow < Row; });
    // Equal bounds of ordinary ranges overlap, so at most one range has them.
    for (; It != FByRow.end() && FRanges[*It].FBounds.FirstRow == FirstRow; ++It)
      if (FRanges[*It].FBounds == B) return &FRanges[*It];
  }
  return Create ? NewRange(FirstCol, FirstRow, LastCol, LastRow) : nullptr;
}

// Erasing and appending can move the ranges, so a pointer from an earlier FindRange or NewRange
// must not be used after this call.
TRLXLSRange* TRLXLSWorksheet::NewRange(int32_t FirstCol, int32_t FirstRow, int32_t LastCol,
                                       int32_t LastRow) {
  const TRLXLSBounds B{FirstCol, FirstRow, LastCol, LastRow};
  if (!FLookup && !FIrregular) BuildLookup();
  if (!Ordinary(B)) FIrregular = true;
  // A cell belongs to one range only: every earlier range the new one overlaps goes.
  std::vector<uint32_t> Gone;
  if (FIrregular) {
    for (size_t I = 0; I < FRanges.size(); ++I)
      if (Overlap(FRanges[I].FBounds, B)) Gone.push_back(static_cast<uint32_t>(I));
  } else {
    // Only ranges starting from FMaxSpan rows above to the new range's last row can meet it.
    auto It = std::lower_bound(FByRow.begin(), FByRow.end(), FirstRow - FMaxSpan,
                               [this](uint32_t P, int32_t Row) { return FRanges[P].FBounds.FirstRow < Row; });
    // With FMaxSpan 2 and a new range on rows 10 to 11, the search starts at first row 8: a range
    // starting at row 7 ends by row 9 and cannot reach it.
    for (; It != FByRow.end() && FRanges[*It].FBounds.FirstRow <= LastRow; ++It)
      if (Overlap(FRanges[*It].FBounds, B)) Gone.push_back(*It);
    // The index yields positions in row order, but the erasing below needs them ascending.
    std::sort(Gone.begin(), Gone.end());
  }
  // Erasing from the highest position down keeps the remaining ones right: with 2 and 5, removing
  // 5 first leaves 2 where it was.
  for (size_t K = Gone.size(); K-- > 0;) FRanges.erase(FRanges.begin() + Gone[K]);
  FRanges.emplace_back(this);
  FRanges.back().FBounds = B;
  Widen(FDimensions.FirstCol, FDimensions.LastCol, FirstCol, LastCol);
  Widen(FDimensions.FirstRow, FDimensions.LastRow, FirstRow, LastRow);
  if (FIrregular) {
    ReleaseLookup();
  } else if (!Gone.empty()) {
    // Erasing shifted the positions of later ranges, so the old index entries no longer fit.
    BuildLookup();
  } else {
    const uint32_t P = static_cast<uint32_t>(FRanges.size() - 1);
    // Placing the new entry after those with the same first row gives the order BuildLookup would
    // give.
    auto At = std::upper_bound(FByRow.begin(), FByRow.end(), FirstRow,
                               [this](int32_t Row, uint32_t Q) { return Row < FRanges[Q].FBounds.FirstRow; });
    FByRow.insert(At, P);
    FMaxSpan = std::max(FMaxSpan, LastRow - FirstRow);
  }
  return &FRanges.back();
}

// ---- workbook --------------------------------------------------------------

TRLXLSWorkbook::TRLXLSWorkbook(TRLXLSFilter* Filter)
    : FFilter(Filter), FPageSetup(std::make_unique<TRLXLSPageSetup>()) {
  // This font is the pool's first entry, which Clear keeps while dropping the others.
  TFont Default;
  Default.Name = "Arial";
  Default.SetSize(10);
  Default.Color = clBlack;
  FFontPool.push_back(Default);
}

TRLXLSWorkbook::~TRLXLSWorkbook() = default;

void TRLXLSWorkbook::Clear() {
  // The sheets go before the fonts, because their ranges point into the pool.
  FSheets.clear();
  FSheetNames.Clear();
  FFontPool.resize(1);
}

// Counts up from Count + 1 until a name is free, ignoring case. With two sheets and prefix "Page",
// if one was renamed "Page3" the next is "Page4".
std::string TRLXLSSheetNames::Next(const std::string& Prefix, int Count) {
  std::string Name;
  for (int N = Count + 1;; ++N) {
    Name = Prefix + std::to_string(N);
    if (FHeld.value(FromAnsi(Name).toCaseFolded()) == 0) break;
  }
  std::string Title = TRLXLSWorksheet::TitleOf(Name);
  FHeld[FromAnsi(Title).toCaseFolded()] += 1;
  return Title;
}

// Titles are counted rather than just noted, so when two sheets share one, renaming the first
// still leaves the name taken.
void TRLXLSSheetNames::Renamed(const std::string& Old, const std::string& New) {
  const QString O = FromAnsi(Old).toCaseFolded();
  if (auto It = FHeld.find(O); It != FHeld.end() && --It.value() <= 0) FHeld.erase(It);
  FHeld[FromAnsi(New).toCaseFolded()] += 1;
}

TRLXLSWorksheet* TRLXLSWorkbook::AddSheet() {
  auto Sheet = std::make_unique<TRLXLSWorksheet>(this);
  // Set as it is: the title was already kept as a title keeps it.
  Sheet->FTitle = FSheetNames.Next(ToAnsi(LS(LocaleStrings().LocalizeSheetPrefix)), SheetCount());
  // SheetCount is read before the sheet joins the list, so the first sheet has index 0 while its
  // name counts from 1.
  Sheet->FSheetIndex = SheetCount();
  Sheet->FListed = true;
  FSheets.push_back(std::move(Sheet));
  return FSheets.back().get();
}

void TRLXLSWorkbook::SheetRenamed(const std::string& Old, const std::string& New) { FSheetNames.Renamed(Old, New); }

bool SameFont(const TFont& A, const TFont& B) {
  return A.Charset == B.Charset && A.Color == B.Color && A.Height == B.Height && A.Name == B.Name &&
         A.Pitch == B.Pitch && A.Size == B.Size && A.Style == B.Style;
}

// Searches from the newest entry, so a run of texts in one font matches at once. Ranges keep the
// returned pointer, so the pool must not move its entries when it grows.
const TFont* TRLXLSWorkbook::InternFont(const TFont& Font) {
  for (auto It = FFontPool.rbegin(); It != FFontPool.rend(); ++It)
    if (SameFont(*It, Font) && It->PixelsPerInch == Font.PixelsPerInch) return &*It;
  FFontPool.push_back(Font);
  return &FFontPool.back();
}

// ---- helpers ---------------------------------------------------------------

int32_t XLSColUnits(int32_t PageUnits) {
  // Exact: p x 381 / 10, halves to even.
  const int64_t N = static_cast<int64_t>(PageUnits) * 381;
  int64_t Q = N / 10, R = N % 10;
  // Division truncates towards zero, so a negative remainder is moved up to make Q the floor.
  // Rounding then works alike on both sides: 15 gives 571.5 and so 572, 5 gives 190.5 and so 190,
  // and -5 gives -190.
  if (R < 0) { R += 10; --Q; }
  if (R > 5 || (R == 5 && (Q & 1))) ++Q;
  return XLSDistance(Q, 0);
}

char XLSDecimalSeparator() {
  if (const char C = GSeparatorOverride.load()) return C;
  // The system locale is read once per process (as the rest of the pack does).
  static const char System = [] {
    const QString D = QLocale::system().decimalPoint();
    // A locale sign that is not a single ASCII character cannot be held in a char, so the point is
    // used instead.
    return D.size() == 1 && D[0].unicode() < 0x80 ? static_cast<char>(D[0].unicode()) : '.';
  }();
  return System;
}

// Passing zero removes the override and brings the system's sign back.
void SetXLSDecimalSeparator(char Separator) { GSeparatorOverride = Separator; }

// Expects a point as decimal sign and no thousands signs. Leading blanks are allowed, trailing
// ones are not, and Value is left untouched when the result is false.
bool XLSReadNumber(const std::string& Text, double& Value) {
  size_t I = 0;
  const size_t N = Text.size();
  while (I < N && Text[I] == ' ') ++I;
  bool Negative = false;
  if (I < N && (Text[I] == '+' || Text[I] == '-')) Negative = Text[I++] == '-';
  const size_t IntStart = I;
  while (I < N && Text[I] >= '0' && Text[I] <= '9') ++I;
  const size_t IntEnd = I;
  size_t FracStart = I, FracEnd = I;
  if (I < N && Text[I] == '.') {
    FracStart = ++I;
    while (I < N && Text[I] >= '0' && Text[I] <= '9') ++I;
    FracEnd = I;
  }
  std::string Exp;
  if (I < N && (Text[I] == 'E' || Text[I] == 'e')) {
    ++I;
    if (I < N && (Text[I] == '+' || Text[I] == '-')) Exp.push_back(Text[I++]);
    const size_t ExpStart = I;
    while (I < N && Text[I] >= '0' && Text[I] <= '9') ++I;
    // An exponent mark without digits, as in "1E", makes the whole text no number.
    if (I == ExpStart) return false;
    Exp.append(Text, ExpStart, I - ExpStart);
  }
  if (I != N) return false;
  if (IntEnd == IntStart && FracEnd == FracStart) {  // no mantissa digits: zero
    Value = 0;
    return true;
  }
  // Rebuilds the number with digits on both sides of the point, so that one form reaches
  // from_chars: ".5" becomes "0.50" and "12" becomes "12.0". The sign is left out, as from_chars
  // takes no leading plus.
  std::string Norm;
  Norm.reserve(N + 4);
  Norm.append(Text, IntStart, IntEnd - IntStart);
  if (IntEnd == IntStart) Norm.push_back('0');
  Norm.push_back('.');
  Norm.append(Text, FracStart, FracEnd - FracStart);
  Norm.push_back('0');
  if (!Exp.empty()) {
    Norm.push_back('e');
    Norm += Exp;
  }
  double V = 0;
  auto [P, Ec] = std::from_chars(Norm.data(), Norm.data() + Norm.size(), V);
  if (Ec != std::errc() || P != Norm.data() + Norm.size()) return false;  // out of range
  Value = Negative ? -V : V;
  return true;
}

// Gives a fixed layout for a finite value: sign or blank, 15 significant digits and an exponent of
// at least four digits, so -0.5 becomes "-5.00000000000000E-0001".
std::string XLSFormatNumber(double Value) {
  // The longest finite result takes 22 characters, so the conversion cannot run out of room and
  // its error code is ignored.
  char Buf[64];
  auto [P, Ec] = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::scientific, 14);
  (void)Ec;
  std::string S(Buf, P);  // [-]d.ddddddddddddddde[+-]dd
  std::string Out;
  size_t I = 0;
  if (S[0] == '-') {
    Out.push_back('-');
    I = 1;
  } else {
    Out.push_back(' ');
  }
  const size_t E = S.find('e');
  Out.append(S, I, E - I);
  Out.push_back('E');
  Out.push_back(S[E + 1]);
  const std::string Digits = S.substr(E + 2);
  Out.append(4 - std::min<size_t>(4, Digits.size()), '0');
  Out += Digits;
  return Out;
}

// ---- boundary list ---------------------------------------------------------

int TRLXLSBoundaryList::FirstAtOrAfter(int32_t Position) const {
  // Relies on the entries being sorted by position, which Insert keeps up. The result equals
  // Count() when each boundary lies before Position.
  auto It = std::lower_bound(FItems.begin(), FItems.end(), Position,
                             [](const TEntry& E, int32_t P) { return E.Position < P; });
  return static_cast<int>(It - FItems.begin());
}

bool TRLXLSBoundaryList::Insert(int32_t Position, int32_t Extent) {
  const int I = FirstAtOrAfter(Position);
  if (I < Count() && FItems[static_cast<size_t>(I)].Position == Position) {
    auto& E = FItems[static_cast<size_t>(I)];
    // Texts starting at the same position share one boundary, which keeps the widest extent.
    E.Extent = std::max(E.Extent, Extent);
    return true;
  }
  if (Count() >= Capacity) return false;
  FItems.insert(FItems.begin() + I, TEntry{Position, Extent});
  return true;
}

void TRLXLSBoundaryList::Remove(int Index) {
  FItems.erase(FItems.begin() + Index);
  // After the erase, Index names the following entry, and the one before is stretched to reach it.
  // When the first or last entry goes, no neighbour changes.
  if (Index > 0 && Index < Count())
    FItems[static_cast<size_t>(Index - 1)].Extent =
        XLSDistance(FItems[static_cast<size_t>(Index)].Position, FItems[static_cast<size_t>(Index - 1)].Position);
}

void TRLXLSBoundaryList::Settle(int32_t Threshold) {
  // Extents become the gaps between neighbours. The last entry has none after it and keeps the
  // extent it was inserted with.
  for (int I = 0; I + 1 < Count(); ++I)
    FItems[static_cast<size_t>(I)].Extent =
        XLSDistance(FItems[static_cast<size_t>(I + 1)].Position, FItems[static_cast<size_t>(I)].Position);
  // Goes backwards so that an entry stretched by Remove is judged by its new extent. With
  // threshold 10, positions 0, 20 and 25 and a last extent of 30, the gap of 5 removes 20, and 0
  // then extends to 25.
  for (int I = Count() - 1; I >= 0; --I)
    if (FItems[static_cast<size_t>(I)].Extent < Threshold) Remove(I);
}

}  // namespace folha
