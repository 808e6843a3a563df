// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a user does with a saved report once it is open: look at every page at
// 100 % and zoomed in, then save it as PDF and as workbook. Shared by the
// hostile-report tests and the fuzz targets, so both drive the same paths.
#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>

#include "filters/RLPDFFilter.h"
#include "pages/RLMetaCanvas.h"
#include "pages/RLPageStore.h"
#include "xls/RLXLSFilter.h"

namespace folha::test {

// The whole page at 100 %, then a window of the page zoomed to Zoom as the preview
// paints it when the page is too big to cache: the page's rectangle reaches far
// outside the widget, and only the exposed part is a device.
inline void PaintPage(TRLGraphicSurface& Page, double Zoom) {
  const int W = Page.FWidth > 0 && Page.FWidth <= 2000 ? Page.FWidth : 794;
  const int H = Page.FHeight > 0 && Page.FHeight <= 2000 ? Page.FHeight : 1123;
  {
    QImage I(W, H, QImage::Format_RGB32);
    I.fill(Qt::white);
    QPainter P(&I);
    TCanvas C(&P);
    Page.PaintTo(C, Rect(0, 0, W, H));
  }
  QImage I(400, 300, QImage::Format_RGB32);
  I.fill(Qt::white);
  QPainter P(&I);
  TCanvas C(&P);
  const int ZW = static_cast<int>(W * Zoom), ZH = static_cast<int>(H * Zoom);
  const int X = -ZW / 3, Y = -ZH / 3;
  Page.PaintTo(C, Rect(X, Y, X + ZW, Y + ZH));
}

inline void PaintPages(TRLGraphicStorage& Store, double Zoom) {
  for (int I = 0; I < Store.PageCount(); ++I)
    if (TRLGraphicSurface* Page = Store.Pages(I)) PaintPage(*Page, Zoom);
}

inline void ExportPdf(TRLGraphicStorage& Store, const std::string& FileName) {
  TRLPDFFilter Pdf;
  Pdf.FileName = FileName;
  Pdf.ShowProgress = false;
  Pdf.FilterPages(&Store, 1, -1, false);
}

inline void ExportXls(TRLGraphicStorage& Store, const std::string& FileName) {
  TRLXLSFilter Xls;
  Xls.FileName = FileName;
  Xls.ShowProgress = false;
  Xls.FilterPages(&Store, 1, -1, false);
}

// Every page at 100 % and at Zoom, then Dir/report.pdf and Dir/report.xls.
// Errors are the painter's and the writers' own ERLError.
inline void PaintAndExport(TRLGraphicStorage& Store, const std::string& Dir, double Zoom = 4.0) {
  PaintPages(Store, Zoom);
  ExportPdf(Store, Dir + "/report.pdf");
  ExportXls(Store, Dir + "/report.xls");
}

// Set-up of a fuzz target: Qt offscreen (fonts and images), and a folder of
// its own for the files written and the temporary page files; returns it.
inline std::string StartFuzzing(int* Argc, char*** Argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static char Dir[] = "/tmp/folha-fuzz-XXXXXX";
  if (!mkdtemp(Dir)) std::abort();
  setenv("TMPDIR", Dir, 1);
  new QGuiApplication(*Argc, *Argv);  // lives as long as the process
  return Dir;
}

}  // namespace folha::test
