// Placeholder: the PDF writer is built in this file.
#include "filters/RLPDFFilter.h"

#include "pages/RLConsts.h"

namespace folha {

TRLPDFFilter::TRLPDFFilter() {
  DefaultExt = ".pdf";
  FDisplayName = LS(LocaleStrings().LocalizePDFDocument);
}
TRLPDFFilter::~TRLPDFFilter() = default;
void TRLPDFFilter::OpenDocument() {}
void TRLPDFFilter::CloseDocument() {}
void TRLPDFFilter::AdvancePage() {}
void TRLPDFFilter::WritePage(TRLGraphicSurface*) {}

}  // namespace folha
