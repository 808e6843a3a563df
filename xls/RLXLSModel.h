// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The in-memory workbook of the Excel writer: one worksheet per page, each a set
// of cell ranges over a grid of columns and rows, plus the print settings shared
// by every sheet.
#include <QHash>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pages/RLTypes.h"

namespace folha {

class TRLXLSFilter;
class TRLXLSWorkbook;
class TRLXLSWorksheet;

enum TRLXLSFilterOption : uint8_t { foFindValueCells = 1 };
using TRLXLSFilterOptions = uint8_t;  // set of TRLXLSFilterOption bits

// First column, first row, last column, last row; bounds inclusive, -1 = unset.
struct TRLXLSBounds {
  int32_t FirstCol = -1, FirstRow = -1, LastCol = -1, LastRow = -1;
  friend bool operator==(const TRLXLSBounds&, const TRLXLSBounds&) = default;
};

// Line styles 0..13 are the file format's (0 none, 1 thin, 2 medium, ...).
struct TRLXLSBorder {
  TColor FColor = 0;
  uint8_t FLineStyle = 0;
  uint8_t FWeight = 0;
};
enum TRLXLSBorderKind { bdDiagonalDown, bdDiagonalUp, bdBottom, bdLeft, bdRight, bdTop };
struct TRLXLSBorders {
  TRLXLSBorder FItems[6];
};

// Numbers given to a range while the workbook is written.
struct TRLXLSRangeInfo {
  int32_t XFIndex = 0, SSTIndex = -1, FontIndex = 0, FormatIndex = 0;
};

enum : uint8_t { vkNumber = 0, vkText = 1 };

class TRLXLSRange {
public:
  explicit TRLXLSRange(TRLXLSWorksheet* Worksheet);

  // Stores Text (CR LF becomes LF); with foFindValueCells a number text becomes a
  // number cell. Decimals says which: kAnyNumber any text that reads as a
  // number; kNoNumber none; 0 or more only a text that is exactly a number in
  // the filter's value locale with that many decimals (ReadLocaleNumber).
  static constexpr int kAnyNumber = -1, kNoNumber = -2;
  void SetValue(std::string_view Text, int Decimals = kAnyNumber);
  TRLXLSWorkbook* Workbook() const;
  // The cell font. Fonts are shared through the workbook (a report has a handful
  // of distinct fonts over many thousands of cells).
  const TFont& Font() const { return *FFont; }
  void SetFont(const TFont& Font);
  bool IsMerged() const { return FBounds.LastCol > FBounds.FirstCol || FBounds.LastRow > FBounds.FirstRow; }
  // Border lines; all none unless set.
  const TRLXLSBorders& Borders() const { return FStyle ? FStyle->FBorders : NoStyle().FBorders; }
  TRLXLSBorders& Borders() { return Style().FBorders; }
  // Empty: the general format. A number cell without a format of its own shows its
  // number as its text showed it (see FShownDecimals).
  const std::string& NumberFormat() const;
  void SetNumberFormat(const std::string& Format) { Style().FNumberFormat = Format; }
  // Fill pattern colours.
  TColor ForeColor() const { return FStyle ? FStyle->FForeColor : 0; }
  TColor BackColor() const { return FStyle ? FStyle->FBackColor : 0; }
  void SetForeColor(TColor C) { Style().FForeColor = C; }
  void SetBackColor(TColor C) { Style().FBackColor = C; }

  TRLXLSWorksheet* FWorksheet;
  TRLXLSBounds FBounds;
  // Borders, number format and pattern colours: nothing in a report page sets them,
  // so they take room only when set (none: no borders, general format, black).
  struct TStyle {
    TRLXLSBorders FBorders;
    std::string FNumberFormat;
    TColor FForeColor = 0, FBackColor = 0;
  };
  std::unique_ptr<TStyle> FStyle;
  const TFont* FFont;
  uint8_t FHorzAlignment = 0;  // 0 general, 1 left, 2 centre, 3 right, 4 fill, 5 justify, 6 across
  uint8_t FVertAlignment = 2;  // 0 top, 1 centre, 2 bottom, 3 justify
  uint8_t FWrapText = 0;
  uint8_t FRotation = 0;
  uint8_t FValueKind = vkText;
  uint8_t FFillPattern = 0;
  // The cell's text (Windows-1252), or the text of its number; kept in the sheet.
  std::string_view Value() const;
  uint32_t FValueAt = 0, FValueLength = 0;  // where Value() lies in the sheet's texts
  // The value of a number cell: its text as read back, kept so that writing does not
  // depend on the decimal separator still being the one the page was laid out with.
  double FNumber = 0;
  // How the text of a number cell showed the number: its decimals (0 to 15), and
  // whether with thousands marks; kNoShownFormat for other cells.
  static constexpr uint8_t kNoShownFormat = 0xFF;
  uint8_t FShownDecimals = kNoShownFormat;
  bool FShownGrouping = false;
  TRLXLSRangeInfo* FExportInfo = nullptr;

private:
  TStyle& Style() {
    if (!FStyle) FStyle = std::make_unique<TStyle>();
    return *FStyle;
  }
  static const TStyle& NoStyle();
};

struct TRLXLSCol {
  int32_t FIndex = 0;
  int32_t FWidth = 2048;  // 1/256 of the width of the character zero
};

struct TRLXLSRow {
  int32_t FIndex = 0;
  int32_t FHeight = 255;  // page units, written as points
};

class TRLXLSWorksheet {
public:
  explicit TRLXLSWorksheet(TRLXLSWorkbook* Workbook);

  const std::string& Title() const { return FTitle; }
  // Keeps TitleOf(Value).
  void SetTitle(const std::string& Value);
  // The first 31 characters of Value without leading and trailing blanks and controls.
  static std::string TitleOf(const std::string& Value);
  int SheetIndex() const { return FSheetIndex; }

  int RangeCount() const { return static_cast<int>(FRanges.size()); }
  // Valid until the sheet's range list next changes.
  TRLXLSRange* Ranges(int Index) { return &FRanges[static_cast<size_t>(Index)]; }
  int ColCount() const { return static_cast<int>(FCols.size()); }
  TRLXLSCol* FindCol(int32_t Index, bool Create);
  int RowCount() const { return static_cast<int>(FRows.size()); }
  TRLXLSRow* FindRow(int32_t Index, bool Create);
  // The range with exactly these bounds; with Create a new one (which removes every
  // range it overlaps). The pointer is valid until the range list next changes.
  TRLXLSRange* FindRange(int32_t FirstCol, int32_t FirstRow, int32_t LastCol, int32_t LastRow,
                         bool Create);
  TRLXLSRange* NewRange(int32_t FirstCol, int32_t FirstRow, int32_t LastCol, int32_t LastRow);
  // Frees the lookup structure of FindRange and NewRange (rebuilt when needed).
  void ReleaseLookup();

  // Appends Text to the sheet's texts; returns where it starts.
  uint32_t StoreText(std::string_view Text);
  std::string_view TextAt(uint32_t At, uint32_t Length) const { return {FTexts.data() + At, Length}; }

  TRLXLSWorkbook* FWorkbook;
  std::string FTitle;
  std::vector<TRLXLSRange> FRanges;
  // The ranges' texts, one after the other: one allocation per sheet, not per cell.
  std::string FTexts;
  std::vector<TRLXLSCol> FCols;
  std::vector<TRLXLSRow> FRows;
  TRLXLSBounds FDimensions;
  int FSheetIndex = 0;
  bool FListed = false;  // in its workbook's list

private:
  // Positions in FRanges ordered by first row, so that a lookup by bounds looks at
  // the ranges of a few rows instead of all. Not kept once a range has bounds that
  // end before they start (then lookups scan every range).
  void BuildLookup();
  std::vector<uint32_t> FByRow;
  int32_t FMaxSpan = 0;  // largest LastRow - FirstRow
  bool FLookup = false;
  bool FIrregular = false;
};

// Print settings written into every sheet. Margins in centimetres.
struct TRLXLSPageSetup {
  int32_t Copies = 1;
  int32_t Zoom = 100;
  bool CenterHorizontally = false;
  bool CenterVertically = false;
  bool BlackAndWhite = false;
  bool Draft = false;
  bool PrintNotes = false;
  bool PrintGridLines = false;
  double LeftMargin = 2.0;
  double TopMargin = 2.5;
  double RightMargin = 2.0;
  double BottomMargin = 2.5;
  int32_t FirstPageNumber = 1;
  bool FitToPagesTall = true;
  bool FitToPagesWide = true;
  std::string LeftFooter, LeftHeader, CenterFooter, CenterHeader, RightFooter, RightHeader;
  double HeaderMargin = 0;
  double FooterMargin = 0;
  // Settings without a property; they keep these values.
  uint8_t FPageOrder = 0;
  uint8_t FOrientation = 0;  // portrait
  uint8_t FPaperSize = 9;    // A4
  bool FPrintHeadings = false;
};

// The titles of a workbook's sheets, compared without case, as AddSheet names
// the sheets: the language's prefix and the next number no title holds.
class TRLXLSSheetNames {
public:
  // The title of the sheet after Count others: Prefix and the first number from
  // Count + 1 that gives a title not held (kept as a title keeps it); it is held
  // from then on.
  std::string Next(const std::string& Prefix, int Count);
  // One sheet fewer holds Old, one more New.
  void Renamed(const std::string& Old, const std::string& New);
  void Clear() { FHeld.clear(); }

private:
  QHash<QString, int> FHeld;  // case-folded title -> sheets with it
};

class TRLXLSWorkbook {
public:
  explicit TRLXLSWorkbook(TRLXLSFilter* Filter);
  ~TRLXLSWorkbook();
  TRLXLSWorkbook(const TRLXLSWorkbook&) = delete;
  TRLXLSWorkbook& operator=(const TRLXLSWorkbook&) = delete;

  void Clear();
  int SheetCount() const { return static_cast<int>(FSheets.size()); }
  TRLXLSWorksheet* Sheets(int Index) const { return FSheets[static_cast<size_t>(Index)].get(); }
  // Appends a sheet named by the language's prefix and the next free number.
  TRLXLSWorksheet* AddSheet();
  TRLXLSPageSetup& PageSetup() { return *FPageSetup; }
  // Keeps the names of the listed sheets current (called by a listed sheet's SetTitle).
  void SheetRenamed(const std::string& Old, const std::string& New);

  // The shared copy of Font (added when new); the first entry is Arial 10, black.
  const TFont* InternFont(const TFont& Font);
  const TFont* DefaultFont() const { return &FFontPool.front(); }

  TRLXLSFilter* FFilter;
  std::string FUserName = "Folha";
  std::vector<std::unique_ptr<TRLXLSWorksheet>> FSheets;
  std::unique_ptr<TRLXLSPageSetup> FPageSetup;

private:
  std::deque<TFont> FFontPool;
  TRLXLSSheetNames FSheetNames;
};

bool SameFont(const TFont& A, const TFont& B);

// Column measure of a horizontal page measure: p / 96 inch in 1/1440 inch times
// 2.54, to the nearest integer with halves to even (p x 38.1).
// Beyond 32 bits (a page from a damaged file) the result saturates.
int32_t XLSColUnits(int32_t PageUnits);

// A - B, saturated to 32 bits: boundaries of pages read from files can lie
// anywhere in the 32-bit range.
inline int32_t XLSDistance(int64_t A, int64_t B) {
  const int64_t D = A - B;
  return static_cast<int32_t>(std::clamp<int64_t>(D, INT32_MIN, INT32_MAX));
}

// The decimal separator the number test uses: the system locale's, unless a test
// has set one (0 goes back to the locale's).
char XLSDecimalSeparator();
void SetXLSDecimalSeparator(char Separator);

// Reads Text as [sign] digits [. digits] [(E|e) [sign] digits]; both digit runs
// before the exponent may be empty (then the value is 0). The whole text must match.
bool XLSReadNumber(const std::string& Text, double& Value);
// Scientific notation with 15 significant digits, width 23: " 1.23450000000000E+0002".
std::string XLSFormatNumber(double Value);

// Boundary list of the page layout: up to 1024 (position, extent) entries sorted
// by position, no two at one position. A new boundary beyond the capacity is not
// taken (Insert returns false).
class TRLXLSBoundaryList {
public:
  static constexpr int Capacity = 1024;
  TRLXLSBoundaryList() { FItems.reserve(Capacity); }
  struct TEntry {
    int32_t Position, Extent;
  };
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  const TEntry& operator[](int I) const { return FItems[static_cast<size_t>(I)]; }
  TEntry& operator[](int I) { return FItems[static_cast<size_t>(I)]; }
  bool Insert(int32_t Position, int32_t Extent);
  void Remove(int Index);
  // Index of the first entry at or after Position (Count() when none).
  int FirstAtOrAfter(int32_t Position) const;
  // Every extent but the last reaches the next boundary; then entries narrower than
  // Threshold are removed from last to first, widening their left neighbours.
  void Settle(int32_t Threshold);

private:
  std::vector<TEntry> FItems;
};

}  // namespace folha
