#pragma once
// The printing filter: paints recorded pages onto the printer's canvas.
#include "filters/RLFilters.h"

namespace folha {

class TRLSpoolFilter : public TRLCustomPrintFilter {
public:
  TRLSpoolFilter();
  ~TRLSpoolFilter() override;
  void OpenDocument() override;
  void CloseDocument() override;
  void AdvancePage() override;
  void WritePage(TRLGraphicSurface* Page) override;
};

// The one shared instance, created on first use.
TRLSpoolFilter* SpoolFilter();

}  // namespace folha
