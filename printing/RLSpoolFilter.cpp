// Placeholder: the printing filter is built in this file.
#include "printing/RLSpoolFilter.h"

namespace folha {

TRLSpoolFilter::TRLSpoolFilter() = default;
TRLSpoolFilter::~TRLSpoolFilter() = default;
void TRLSpoolFilter::OpenDocument() {}
void TRLSpoolFilter::CloseDocument() {}
void TRLSpoolFilter::AdvancePage() {}
void TRLSpoolFilter::WritePage(TRLGraphicSurface*) {}

TRLSpoolFilter* SpoolFilter() {
  static TRLSpoolFilter* instance = new TRLSpoolFilter();
  return instance;
}

void PrintPages(TRLGraphicStorage* Storage, TRLCustomPrintFilter* Filter, int FirstPage,
                int LastPage, bool InBackground) {
  (Filter ? Filter : SpoolFilter())->FilterPages(Storage, FirstPage, LastPage, InBackground);
}

}  // namespace folha
