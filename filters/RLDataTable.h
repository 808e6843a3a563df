// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The table of a report, read back from its recorded pages: one row per detail
// line, for writers that want the data rather than the pages (the data workbook,
// CSV). The report hands over where its controls' texts land (TRLDataTable); the
// writers know no coordinates of their own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QDateTime>
#include <QLocale>
#include <functional>
#include <string_view>

#include "filters/RLFilters.h"
#include "pages/RLPageStore.h"
#include "pages/RLTypes.h"

namespace folha {

// Where one control's text lands on a page, as the report engine records it: a
// fixed-size control keeps its bounds; an auto-sized one keeps its top and the
// edge it is aligned to (the right edge when right-aligned, else the left).
struct TRLTextSlot {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;  // Top from the band's top
  bool AutoSize = false;
  bool RightAligned = false;
  // Whether a text with bounds R is this slot's text when the band starts at BandTop.
  bool Matches(const TRect& R, int32_t BandTop) const;
};

struct TRLDataColumn {
  std::string Caption;  // Windows-1252
  TRLTextSlot Slot;     // Top from the detail band's top (a column read from pages)
  // A number column: its cells are numbers. Read from pages, its texts show
  // Decimals decimals (with the thousands and decimal signs of the report's
  // locale) and are read back exactly as shown; from rows, Decimals is the
  // cells' shown decimals, -1 none fixed.
  bool Number = false;
  int Decimals = 0;
  std::string Field = {};  // a column of rows: the query's field it holds
};

enum TRLInfoKind { ikText, ikDate, ikTime };

// One entry of the title block: a caption and the texts (joined by a blank) that
// make its value, found on the first page written; a date or time entry becomes
// a date or time cell.
struct TRLDataInfo {
  std::string Caption;              // Windows-1252
  std::vector<TRLTextSlot> Slots;   // Top from the page's top
  TRLInfoKind Kind = ikText;
  std::string Text = {};            // a text entry of the table written from rows: its value (Windows-1252)
};

struct TRLDataTable {
  std::string SheetName;      // Windows-1252; further data sheets add " 2", " 3", ...
  std::string InfoSheetName;  // the title block's sheet
  std::string PagesCaption;   // the info entry with the page count of the range written
  std::string Creator;        // the program, in the document's properties (UTF-8)
  // The table as printed, read back from pages (a saved report's conversion).
  std::vector<TRLDataColumn> Columns;
  // The table as the query gives it, every field it reads, written from its rows.
  std::vector<TRLDataColumn> FieldColumns;
  std::vector<TRLDataInfo> Info;
  // Empty: nothing is known about the report's table.
  bool Empty() const { return Columns.empty(); }
};

// One cell of a row: a text, or a number.
struct TRLDataCell {
  std::string Text;  // UTF-8; empty for an empty cell
  bool IsNumber = false;
  // Read from a page: Scaled / 10^Decimals, exact as shown (Shown); from rows, Number.
  bool Shown = false;
  int64_t Scaled = 0;
  int Decimals = 0;
  double Number = 0;
  double Value() const;
  void SetNumber(double V) {
    Text.clear();
    IsNumber = true;
    Shown = false;
    Number = V;
  }
  void SetText(std::string_view Utf8) {
    Text.assign(Utf8.data(), Utf8.size());
    IsNumber = Shown = false;
  }
};
using TRLDataRow = std::vector<TRLDataCell>;

// A title block value: its text (UTF-8), and for a date or time entry the
// moment it reads as (invalid when it does not).
struct TRLInfoValue {
  std::string Text;
  QDateTime When;
};

// The long time format without its time-zone part: the pack shows the wall
// clock only ("14:03:07", not "14:03:07 UTC").
QString LongTimeFormatWithoutZone(const QLocale& Locale);

// Reads a number text of exactly Decimals decimals: an optional minus sign, digits
// with any thousands marks, a decimal sign, the decimals. False for anything else.
bool ReadShownNumber(const std::string& Text, int Decimals, int64_t& Scaled);
// Whether Text is exactly a number as Locale shows it with Decimals decimals
// and grouped thousands ("#,##0.00" for 2): its minus sign, at least one
// integer digit, its group separator between every three integer digits, its
// decimal sign; Value is then the number. Anything else (a code "1.5", "1E5",
// "00123", "2024" with Decimals 2) is no such number.
bool ReadLocaleNumber(const std::string& Text, int Decimals, const QLocale& Locale, double& Value);
// A double as a spreadsheet's general format writes it: at most 15 significant
// digits (what a double holds of a decimal number), Decimal as decimal sign, no
// thousands marks ("-1234,5", "7", "65532,09" for 65532.090000000004, "1E+308").
std::string GeneralNumberText(double Value, char Decimal);
// Scaled / 10^Decimals in its shortest form, as spreadsheets write a value: Decimal
// as decimal sign, no thousands marks, no trailing zero decimals ("-1234,5", "7").
std::string NumberText(int64_t Scaled, int Decimals, char Decimal);

// The texts of Page that lie in the slot of a number column on one of its detail
// lines (the values a page-faithful workbook may write as numbers), each with
// its column's decimals.
std::vector<std::pair<const TRLTextObject*, int>> NumberTextsOf(const TRLDataTable& Table,
                                                                const TRLGraphicSurface& Page);

// The detail lines of Page, top to bottom: a line is found by its fixed-size
// columns, and each column's cell is the text in its slot on that line (empty when
// none). Number columns whose text reads as a number give number cells.
std::vector<TRLDataRow> ReadTableRows(const TRLDataTable& Table, TRLGraphicSurface& Page);
// The title block's values (one per Table.Info entry) from Page.
// A date entry reads as the locale's short date, a time entry as its long time.
std::vector<TRLInfoValue> ReadTableInfo(const TRLDataTable& Table, TRLGraphicSurface& Page);

// A save filter that writes the report's table: the rows of every page of the
// run, then the title block; or, through WriteRows, the rows of a query.
// Subclasses write the file.
class TRLDataFilter : public TRLCustomSaveFilter {
public:
  TRLDataTable Table;

  void OpenDocument() override;
  void CloseDocument() override;
  void AbortDocument() override { AbandonTable(); }
  void AdvancePage() override {}
  void WritePage(TRLGraphicSurface* Page) override;

  // The table from rows rather than pages: Table.FieldColumns, a row each time
  // Next fills Row (false at the end), then Info and the page count of the
  // range. An error leaves no file (the earlier one stays) and is rethrown.
  void WriteRows(const std::function<bool(TRLDataRow& Row)>& Next, const std::vector<TRLInfoValue>& Info,
                 int Pages);

  // The table's own run, also usable without pages: Begin, rows, End. The
  // run's columns are Columns() (the printed ones unless rows are written).
  virtual void BeginTable() = 0;
  virtual void AddRow(const TRLDataRow& Row) = 0;
  // Info: the title block's values; Pages: the page count of the range written (0: unknown).
  virtual void EndTable(const std::vector<TRLInfoValue>& Info, int Pages) = 0;
  // Called instead of EndTable when the run failed: no file is written. Does
  // nothing when no table is begun.
  virtual void AbandonTable() = 0;
  int64_t RowCount() const { return FRows; }
  const std::vector<TRLDataColumn>& Columns() const { return FFieldRun ? Table.FieldColumns : Table.Columns; }

protected:
  int64_t FRows = 0;

private:
  std::vector<TRLInfoValue> FInfo;
  bool FInfoRead = false;
  bool FFieldRun = false;
  int FPagesWritten = 0;
};

// The table as CSV: UTF-8 with a byte order mark, ";" between cells where the
// decimal sign is "," (else ","), texts quoted, numbers bare (NumberText,
// GeneralNumberText), lines ending in LF: what a spreadsheet writes of the
// data workbook's table. Only the table: no title block. A text that a
// spreadsheet would take for a formula (it begins with "=", "+", "-", "@", a
// tab or a carriage return) is written after an apostrophe.
class TRLCSVFilter : public TRLDataFilter {
public:
  TRLCSVFilter();  // DefaultExt ".csv"
  ~TRLCSVFilter() override;
  // The decimal sign of the numbers; 0: the system locale's.
  char DecimalSeparator = 0;

  void BeginTable() override;
  void AddRow(const TRLDataRow& Row) override;
  void EndTable(const std::vector<TRLInfoValue>& Info, int Pages) override;
  void AbandonTable() override;

private:
  void Put(const std::string& Utf8);
  std::unique_ptr<TRLAtomicFile> FFile;
  std::string FBuffer, FLine;
  char FDecimal = '.', FSeparator = ',';
};

// Windows-1252 bytes as UTF-8, without a round trip through UTF-16.
void AppendAnsiAsUtf8(std::string& Out, const std::string& Ansi);

}  // namespace folha
