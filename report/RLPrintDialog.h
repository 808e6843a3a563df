#pragma once
// The print dialog and the printer setup, as the preview uses them.
class QWidget;

namespace folha {

class TRLGraphicStorage;

// Shows the modal print dialog for Storage; on OK hands printer, copies and range
// to the printer layer and runs PrintPages. Returns false when cancelled.
bool ExecutePrintDialog(TRLGraphicStorage* Storage, QWidget* Parent);
// Opens the printer properties of the current printer.
void ExecutePrinterSetup(QWidget* Parent);

}  // namespace folha
