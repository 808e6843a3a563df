#pragma once
// The table of a report, read back from its recorded pages: one row per detail
// line, for writers that want the data rather than the pages (the data workbook,
// CSV). The report hands over where its controls' texts land (TRLDataTable); the
// writers know no coordinates of their own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  TRLTextSlot Slot;     // Top from the detail band's top
  // A number column: its texts show Decimals decimals (with any decimal and
  // thousands signs) and are read back as numbers.
  bool Number = false;
  int Decimals = 0;
};

// One entry of the title block: a caption and the texts (joined by a blank) that
// make its value, found on the first page written.
struct TRLDataInfo {
  std::string Caption;              // Windows-1252
  std::vector<TRLTextSlot> Slots;   // Top from the page's top
};

struct TRLDataTable {
  std::string SheetName;      // Windows-1252; further data sheets add " 2", " 3", ...
  std::string InfoSheetName;  // the title block's sheet
  std::string PagesCaption;   // the info entry with the report's page count
  std::vector<TRLDataColumn> Columns;
  std::vector<TRLDataInfo> Info;
  // Empty: nothing is known about the report's table.
  bool Empty() const { return Columns.empty(); }
};

// One cell of a row: a text, or a number (Scaled / 10^Decimals, exact as shown).
struct TRLDataCell {
  std::string Text;  // Windows-1252, as printed
  bool IsNumber = false;
  int64_t Scaled = 0;
  int Decimals = 0;
  double Value() const;
};
using TRLDataRow = std::vector<TRLDataCell>;

// Reads a number text of exactly Decimals decimals: an optional minus sign, digits
// with any thousands marks, a decimal sign, the decimals. False for anything else.
bool ReadShownNumber(const std::string& Text, int Decimals, int64_t& Scaled);
// Scaled / 10^Decimals in its shortest form, as spreadsheets write a value: Decimal
// as decimal sign, no thousands marks, no trailing zero decimals ("-1234,5", "7").
std::string NumberText(int64_t Scaled, int Decimals, char Decimal);

// The detail lines of Page, top to bottom: a line is found by its fixed-size
// columns, and each column's cell is the text in its slot on that line (empty when
// none). Number columns whose text reads as a number give number cells.
std::vector<TRLDataRow> ReadTableRows(const TRLDataTable& Table, TRLGraphicSurface& Page);
// The title block's values (one per Table.Info entry) from Page.
std::vector<std::string> ReadTableInfo(const TRLDataTable& Table, TRLGraphicSurface& Page);

// A save filter that writes the report's table: the rows of every page of the
// run, then the title block. Subclasses write the file.
class TRLDataFilter : public TRLCustomSaveFilter {
public:
  TRLDataTable Table;

  void OpenDocument() override;
  void CloseDocument() override;
  void AbortDocument() override { AbandonTable(); }
  void AdvancePage() override {}
  void WritePage(TRLGraphicSurface* Page) override;

  // The table's own run, also usable without pages: Begin, rows, End.
  virtual void BeginTable() = 0;
  virtual void AddRow(const TRLDataRow& Row) = 0;
  // Info: the title block's values; Pages: the report's page count (0: unknown).
  virtual void EndTable(const std::vector<std::string>& Info, int Pages) = 0;
  // Called instead of EndTable when the run failed: no file is written. Does
  // nothing when no table is begun.
  virtual void AbandonTable() = 0;
  int64_t RowCount() const { return FRows; }

protected:
  int64_t FRows = 0;

private:
  std::vector<std::string> FInfo;
  bool FInfoRead = false;
};

// The table as CSV: UTF-8 with a byte order mark, ";" between cells where the
// decimal sign is "," (else ","), texts quoted, numbers bare (NumberText), lines
// ending in LF: what a spreadsheet writes of the data workbook's table. Only the
// table: no title block.
class TRLCSVFilter : public TRLDataFilter {
public:
  TRLCSVFilter();  // DefaultExt ".csv"
  ~TRLCSVFilter() override;
  // The decimal sign of the numbers; 0: the system locale's.
  char DecimalSeparator = 0;

  void BeginTable() override;
  void AddRow(const TRLDataRow& Row) override;
  void EndTable(const std::vector<std::string>& Info, int Pages) override;
  void AbandonTable() override;

private:
  void Put(const std::string& Utf8);
  std::unique_ptr<TRLAtomicFile> FFile;
  std::string FBuffer;
  char FDecimal = '.', FSeparator = ',';
};

// Windows-1252 bytes as UTF-8, without a round trip through UTF-16.
void AppendAnsiAsUtf8(std::string& Out, const std::string& Ansi);

}  // namespace folha
