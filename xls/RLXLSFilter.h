#pragma once
// Excel writer: one worksheet per page, BIFF8 workbook in a compound document.
//
// WritePage lays the page's texts out as a grid of cells; CloseDocument writes the
// whole workbook at once (atomically: an earlier file of the name stays untouched
// when writing fails).
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "filters/RLFilters.h"
#include "xls/RLXLSModel.h"

namespace folha {

class TRLXLSBuffer;

class TRLXLSFilter : public TRLCustomSaveFilter {
public:
  TRLXLSFilter();  // DefaultExt ".xls", DisplayName "Planilha Excel" (by language)
  ~TRLXLSFilter() override;
  void OpenDocument() override;
  void CloseDocument() override;
  void AbortDocument() override;
  void AdvancePage() override;
  void WritePage(TRLGraphicSurface* Page) override;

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

  // The compound document with the workbook stream, from O's position.
  void WriteCompoundDocument(TRLStream& O);
  // The BIFF8 workbook stream from S's position; S ends positioned at its end.
  // Everything the records refer to by number is numbered first, then written.
  void WriteWorkbookStream(TRLStream& S);
  // Palette slot 0..55 for Color (a slot is replaced when the colour is new).
  int PaletteIndex(TColor Color);

  TRLXLSFilterOptions Options = 0;

  // State of one write of the workbook stream.
  int64_t FStreamStart = 0;
  std::vector<TColor> FUsedColors;
  std::vector<TRLXLSRangeInfo> FRangeInfo;
  std::array<TColor, 56> FPalette{};
  bool FPaletteChanged = false;

private:
  // The shared strings (SST with CONTINUE records) and their index (EXTSST), appended
  // to B; finished records go on to S as B grows (BPos: stream position of B's start).
  void WriteSST(TRLStream& S, TRLXLSBuffer& B, int64_t& BPos, uint32_t Count);
  // One worksheet substream: its cells numbered by row first, then written.
  void WriteSheet(TRLStream& S, TRLXLSWorksheet& Sheet);

  std::unique_ptr<TRLXLSWorkbook> FWorkbook;
  TRLXLSBoundaryList FColList, FRowList;
};

}  // namespace folha
