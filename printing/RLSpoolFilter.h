// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The printing filter: paints recorded pages onto the printer's canvas, one print
// job per run of pages that share paper size and orientation.
#include <vector>

#include "filters/RLFilters.h"
#include "pages/RLTypes.h"
#include "printing/RLPrinters.h"

namespace folha {

// The rectangle a page of paper W x H mm (orientation O) is painted into, in
// printer pixels whose origin is the corner of the printable area: the whole
// sheet, moved back by the unprintable margin so that the margin cuts into the
// page instead of shifting it.
TRect SpoolPrinterRect(const TRLPrinterMetrics& Metrics, TRLMetaOrientation O, double PaperWidth,
                       double PaperHeight);

class TRLSpoolFilter : public TRLCustomPrintFilter {
public:
  TRLSpoolFilter();
  ~TRLSpoolFilter() override;
  void OpenDocument() override;
  void CloseDocument() override;
  void AbortDocument() override;
  void AdvancePage() override;
  void WritePage(TRLGraphicSurface* Page) override;

  // Ends the open job and starts a new one when paper or orientation change
  // (the printer's job itself begins with the new job's first page).
  void SetPaper(TRLMetaOrientation Orientation, double PaperWidth, double PaperHeight);
  // Paints Page into FPrinterRect of Canvas with this filter's own clip stack.
  void PaintPage(TCanvas& Canvas, TRLGraphicSurface* Page);

  TRect FPrinterRect;
  bool FDocStarted = false;
  double FPaperWidth = 0.0;
  double FPaperHeight = 0.0;
  TRLMetaOrientation FOrientation = MetaOrientationPortrait;

private:
  // Sends the open job to the queue (Completed) or drops it unsent.
  void EndJob(bool Completed);
  // AdvancePage only notes that the next page needs a fresh sheet; the sheet is
  // begun when that page is written, so a job that ends because the paper
  // changes is not left with an empty last page.
  bool FPagePending = false;
  // The printer's job is begun with the first page painted into it: on this
  // platform a job ended without a page still prints an empty sheet (a run whose
  // first page has other paper than the report's, or a run without pages).
  bool FJobBegun = false;
  std::vector<TRect> FClipStack;
};

// The name of a print job of Storage's pages: the report's title, else the
// program's name.
QString PrintJobName(TRLGraphicStorage* Storage);

// The one shared instance, created on first use.
TRLSpoolFilter* SpoolFilter();

// Prints the pages with Filter (or the shared printing filter when nullptr),
// through the export entry (report/RLExport.h).
void PrintPages(TRLGraphicStorage* Storage, TRLCustomPrintFilter* Filter, int FirstPage,
                int LastPage, bool InBackground);

}  // namespace folha
