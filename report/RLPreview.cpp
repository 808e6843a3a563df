// Placeholder: the preview window is built in this file.
#include "report/RLPreview.h"

namespace folha {

void PreviewPages(TRLGraphicStorage*) {}

}  // namespace folha
