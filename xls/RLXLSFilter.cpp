// Placeholder: the Excel writer is built in this file.
#include "xls/RLXLSFilter.h"

#include "pages/RLConsts.h"

namespace folha {

TRLXLSFilter::TRLXLSFilter() {
  DefaultExt = ".xls";
  FDisplayName = LS(LocaleStrings().LocalizeXLSDocument);
}
TRLXLSFilter::~TRLXLSFilter() = default;
void TRLXLSFilter::OpenDocument() {}
void TRLXLSFilter::CloseDocument() {}
void TRLXLSFilter::AdvancePage() {}
void TRLXLSFilter::WritePage(TRLGraphicSurface*) {}

}  // namespace folha
