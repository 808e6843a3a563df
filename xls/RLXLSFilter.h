// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Excel writer: one worksheet per page, BIFF8 workbook in a compound document.
//
// WritePage lays the page's texts out as a grid of cells, kept in Workbook();
// CloseDocument writes the whole workbook at once (atomically: an earlier file of
// the name stays untouched when writing fails). A run prepares its pages instead
// (PreparePage on any thread, WritePrepared in page order): each page is encoded
// as its sheet and spooled to a temporary file, so memory stays that of a few
// pages; the file is the same byte for byte.
//
// Every run prepares (PreparesPages), so no run calls WritePage. It stays with
// the workbook it fills: Workbook() is the writer's model, which a caller may
// build or read sheet by sheet, and WriteWorkbookStream writes any model (cell
// borders, fills and number formats too), where the prepared pages carry only
// what a laid-out page holds. The prepared pages are held to what WritePage and
// that write make, byte for byte.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QLocale>

#include "filters/RLDataTable.h"
#include "filters/RLFilters.h"
#include "xls/RLXLSModel.h"

namespace folha {

class TRLXLSBuffer;
class TRLXLSSpool;
class TRLAtomicFile;

class TRLXLSFilter : public TRLCustomSaveFilter {
public:
  TRLXLSFilter();  // DefaultExt ".xls", DisplayName "Planilha Excel" (by language)
  ~TRLXLSFilter() override;
  void OpenDocument() override;
  void CloseDocument() override;
  void AbortDocument() override;
  void AdvancePage() override;
  void WritePage(TRLGraphicSurface* Page) override;
  bool PreparesPages() const override { return true; }
  // Reads the filter's options and the page setup as OpenDocument found them.
  std::unique_ptr<TRLPreparedPage> PreparePage(const TRLGraphicSurface& Page, int PageNo) override;
  void WritePrepared(std::unique_ptr<TRLPreparedPage> Page) override;

  int MaxSheetPages() const override;
  // Throws the writer's error when a run of Pages pages would need more sheets
  // than a workbook holds (OpenDocument checks its range the same way).
  static void CheckPageCount(int Pages);
  // foFindValueCells in Options.
  bool HasValueCellsOption() const override { return true; }
  bool ValueCells() const override { return (Options & foFindValueCells) != 0; }
  void SetValueCells(bool On) override {
    Options = static_cast<TRLXLSFilterOptions>(On ? Options | foFindValueCells : Options & ~foFindValueCells);
  }

  TRLXLSPageSetup& PageSetup() { return FWorkbook->PageSetup(); }
  // Copies every setting of Source; the page setup object itself stays.
  void SetPageSetup(const TRLXLSPageSetup& Source) { FWorkbook->PageSetup() = Source; }
  TRLXLSWorkbook& Workbook() { return *FWorkbook; }

  // The compound document with the workbook stream, from O's position: of the
  // prepared pages when a run wrote some, else of Workbook().
  void WriteCompoundDocument(TRLStream& O);
  // The BIFF8 workbook stream of Workbook() from S's position; S ends positioned
  // at its end. Everything the records refer to by number is numbered first, then
  // written.
  void WriteWorkbookStream(TRLStream& S);
  // The file format's default palette with no colour asked for: where each
  // write of the workbook stream starts.
  void StartPalette();
  // Palette slot 0..55 for Color (a slot is replaced when the colour is new).
  int PaletteIndex(TColor Color);

  TRLXLSFilterOptions Options = 0;
  // With foFindValueCells: where the report's number columns lie on its pages.
  // When set, only their texts become numbers, and only those exactly in the
  // report's number format (the system locale's signs when the run began);
  // every other text stays text. Empty: any text that reads as a number does.
  TRLDataTable ValueTable;
  const QLocale& ValueLocale() const { return FValueLocale; }

  // State of one write of the workbook stream.
  int64_t FStreamStart = 0;
  std::vector<TColor> FUsedColors;
  std::vector<TRLXLSRangeInfo> FRangeInfo;
  std::array<TColor, 56> FPalette{};
  bool FPaletteChanged = false;

private:
  // One worksheet substream: its cells numbered by row first, then written.
  void WriteSheet(TRLStream& S, TRLXLSWorksheet& Sheet, std::string_view SetupRecords);
  std::vector<std::string> SpooledSheetTitles() const;

  std::unique_ptr<TRLXLSWorkbook> FWorkbook;
  TRLXLSBoundaryList FColList, FRowList;
  // The run's prepared pages so far (none until the first is written), and what
  // PreparePage reads of the filter, fixed at OpenDocument.
  std::unique_ptr<TRLXLSSpool> FSpool;
  // The file of a run with prepared pages, from its first page, and how far it
  // has been filled with zeros ahead of the close (see WarmOutput).
  std::unique_ptr<TRLAtomicFile> FOutput;
  int64_t FWarmed = 0;
  void WarmOutput();
  QLocale FValueLocale;
  std::string FSetupRecords;
  std::string FSheetPrefix;
};

}  // namespace folha
