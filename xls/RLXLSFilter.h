#pragma once
// Excel writer: one worksheet per page, BIFF8 workbook in a compound document.
#include "filters/RLFilters.h"

namespace folha {

class TRLXLSFilter : public TRLCustomSaveFilter {
public:
  TRLXLSFilter();  // DefaultExt ".xls", DisplayName "Planilha Excel" (by language)
  ~TRLXLSFilter() override;
  void OpenDocument() override;
  void CloseDocument() override;
  void AdvancePage() override;
  void WritePage(TRLGraphicSurface* Page) override;
};

}  // namespace folha
