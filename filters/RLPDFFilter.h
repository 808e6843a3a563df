#pragma once
// PDF 1.2 writer: uncompressed, non-embedded fonts, written as pages arrive.
#include "filters/RLFilters.h"

namespace folha {

class TRLPDFFilter : public TRLCustomSaveFilter {
public:
  TRLPDFFilter();  // DefaultExt ".pdf", DisplayName "Documento PDF" (by language)
  ~TRLPDFFilter() override;
  void OpenDocument() override;
  void CloseDocument() override;
  void AdvancePage() override;
  void WritePage(TRLGraphicSurface* Page) override;
};

}  // namespace folha
