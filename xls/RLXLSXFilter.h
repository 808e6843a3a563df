// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data workbook (.xlsx): the report's table on one sheet, one row per detail
// line, written with libxlsxwriter in its constant-memory mode (rows stream to a
// temporary file; memory stays flat whatever the row count).
//
// A bold, frozen header row with an autofilter; texts as text cells (codes keep
// their leading zeros), number columns as number cells with their decimals and
// thousands marks in the reader's signs; columns as wide as their texts. More
// rows than a sheet holds continue on further sheets with the header repeated.
// Last a sheet with the title block (date and time as date and time cells) and
// the page count; the sheets print on A4; the document's properties say what
// it is, which program made it and when the report was made. A failure of the
// library or of its spool is an error: nothing is left, an earlier file stays.
#include <memory>
#include <string>
#include <vector>

#include "filters/RLDataTable.h"

namespace folha {

class TRLXLSXFilter : public TRLDataFilter {
public:
  TRLXLSXFilter();  // DefaultExt ".xlsx"
  ~TRLXLSXFilter() override;

  // Rows a sheet holds, the header included.
  static constexpr int64_t kSheetRows = 1048576;

  void BeginTable() override;
  void AddRow(const TRLDataRow& Row) override;
  void EndTable(const std::vector<TRLInfoValue>& Info, int Pages) override;
  void AbandonTable() override;

private:
  // Throws when a libxlsxwriter call failed (Error not LXW_NO_ERROR).
  void Check(int Error, const char* What) const;
  // Throws when a write of the rows' spool failed.
  void CheckSpool() const;
  // Throws when a sheet in the closed workbook is shorter than the rows spooled for it.
  void CheckWritten() const;
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace folha
