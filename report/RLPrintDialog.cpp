// Placeholder: the print dialog is built in this file.
#include "report/RLPrintDialog.h"

namespace folha {

bool ExecutePrintDialog(TRLGraphicStorage*, QWidget*) { return false; }
void ExecutePrinterSetup(QWidget*) {}

}  // namespace folha
