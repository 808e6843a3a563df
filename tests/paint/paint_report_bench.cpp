// SPDX-License-Identifier: GPL-3.0-or-later
// Painting benchmark over a whole saved report: loads a native report file and
// paints every page, in order, into a 794 x 1123 image at 100 %, as a print run
// or a page-by-page preview would. Prints pages per second for painting alone
// and for reading the page back plus painting it.
//   paint_report_bench FILE.rpf
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <exception>

#include "pages/RLMetaCanvas.h"
#include "pages/RLPageStore.h"
#include "pages/RLReportFile.h"

using namespace folha;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: paint_report_bench FILE.rpf\n");
    return 2;
  }
  try {
    TRLStorageHold Hold(LoadReportFile(argv[1]));
    TRLGraphicStorage* Store = Hold.Storage();
    const int Count = Store->PageCount();
    QImage Image(794, 1123, QImage::Format_RGB32);
    double PaintSeconds = 0;
    long Objects = 0;
    const auto Start = Clock::now();
    for (int I = 0; I < Count; ++I) {
      TRLGraphicSurface* Page = Store->Pages(I);
      if (!Page) {
        std::fprintf(stderr, "page %d could not be read: %s\n", I + 1, Store->LastError().c_str());
        return 1;
      }
      Objects += Page->ObjectCount();
      const auto PaintStart = Clock::now();
      Image.fill(Qt::white);
      {
        QPainter P(&Image);
        TCanvas C(&P);
        Page->PaintTo(C, Rect(0, 0, 794, 1123));
      }
      PaintSeconds += std::chrono::duration<double>(Clock::now() - PaintStart).count();
    }
    const double Total = std::chrono::duration<double>(Clock::now() - Start).count();
    std::printf("%d pages, %ld objects: painting %.0f pages per second (%.2f ms per page); "
                "reading and painting %.0f pages per second (%.3f s in all)\n",
                Count, Objects, Count / PaintSeconds, 1000.0 * PaintSeconds / Count, Count / Total, Total);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
