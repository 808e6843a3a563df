// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Excel writer's run on prepared pages. A page is laid out and encoded as its
// worksheet substream apart from the workbook (any thread); in page order its
// fonts, formats, cell formats and shared strings are then numbered into the
// workbook's, and the sheet goes to a temporary file while the shared strings go
// to another. At the close the workbook stream is put together from the two:
// globals, shared strings, sheets. Memory stays that of a few pages however long
// the report.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filters/RLFilters.h"
#include "pages/RLTempFiles.h"
#include "xls/RLXLSBuffer.h"
#include "xls/RLXLSModel.h"

namespace folha {

class TRLFileStream;
class TRLStream;

// Where a cell record's numbers lie in its sheet: XFs cell formats (u16 each)
// from At, then, for a shared string cell, the string's number (u32).
struct TRLXLSCellPatch {
  uint32_t At;
  uint16_t XFs;
  bool String;
};

// One page as a worksheet, its numbers the page's own: the cell records hold the
// page's cell format numbers and shared string numbers from 0.
class TRLXLSPreparedSheet final : public TRLPreparedPage {
public:
  // Why the page cannot be a worksheet, told after the page's name; empty when it can.
  std::string Error;
  // The page's fonts and number formats in the order of first use.
  std::vector<TFont> Fonts;
  std::vector<std::string> Formats;
  // The page's cell formats: XF data whose font and format fields are left 0, the
  // page's font number, and its format number plus 1 (0: the general format).
  struct TCellFormat {
    std::string Data;
    uint16_t Font, Format;
  };
  std::vector<TCellFormat> CellXFs;
  // The shared strings in UTF-16LE, one after the other, and their lengths.
  TRLByteBuffer Strings;
  std::vector<uint16_t> StringChars;
  // The substream, positions counted from its BOF; INDEX's block positions at
  // BlockPositions (Blocks of them), WINDOW2 at Window2 (written unselected).
  TRLXLSBuffer Sheet;
  std::vector<TRLXLSCellPatch> Patches;
  uint32_t BlockPositions = 0, Blocks = 0, Window2 = 0;
};

// Encodes the laid-out Sheet into P. Sheet's workbook holds the page's fonts only;
// SetupRecords: the sheets' fixed records (SheetSetupRecords).
void EncodePreparedSheet(TRLXLSWorksheet& Sheet, std::string_view SetupRecords, TRLXLSPreparedSheet& P);
// The records every sheet has between INDEX and its columns.
std::string SheetSetupRecords(const TRLXLSPageSetup& Setup);

// The numbered and spooled sheets of one run.
class TRLXLSSpool {
public:
  TRLXLSSpool();
  ~TRLXLSSpool();
  TRLXLSSpool(const TRLXLSSpool&) = delete;
  TRLXLSSpool& operator=(const TRLXLSSpool&) = delete;

  int SheetCount() const { return static_cast<int>(FSheets.size()); }
  // Bytes spooled so far (strings and sheets): about as much as the workbook will hold.
  int64_t SpooledBytes() const;
  // Numbers P's fonts, formats, cell formats and strings after the sheets so far
  // and spools it as the next sheet.
  void Add(TRLXLSPreparedSheet& P);
  // The workbook stream from S's position (S ends at its end): Titles are the
  // sheets' names; F keeps the palette.
  void Write(TRLXLSFilter& F, TRLStream& S, const std::string& UserName, const std::vector<std::string>& Titles);

  struct TNumbers;

private:
  struct TSheet {
    uint32_t Length, BlockPositions, Blocks;
  };
  struct TStrings;
  TRLFileStream& SheetFile();
  std::unique_ptr<TNumbers> FNumbers;
  std::unique_ptr<TStrings> FStrings;
  std::vector<TSheet> FSheets;
  TRLTempFile FSheetTemp;
  std::unique_ptr<TRLFileStream> FSheetFile;
};

}  // namespace folha
