// SPDX-License-Identifier: GPL-3.0-or-later
// Painting benchmark: records one inventory-like page (grey title block, column
// captions, 88 product lines of five texts inside clip marks, rules) and paints
// it N times into a 794 x 1123 image at 100 %. Prints milliseconds per page and
// pages per second.
//   paint_page_bench [TIMES]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pages/RLMetaCanvas.h"
#include "pages/RLPageStore.h"

using namespace folha;
using Clock = std::chrono::steady_clock;

namespace {

// Drawing calls on the surface are recorded as objects, so this runs once and main replays the
// result through PaintTo.
void MakePage(TRLGraphicSurface& S) {
  S.FWidth = 794;
  S.FHeight = 1123;
  S.Open();
  S.Brush().Color = clSilver;
  S.FillRect(Rect(38, 38, 756, 90));
  // A clear brush keeps the texts from painting a background over the grey band just filled.
  S.Brush().Style = bsClear;
  S.Font().Name = "Verdana";
  S.Font().SetSize(9);
  S.Font().Style = fsBold;
  S.TextRectEx(Rect(40, 40, 400, 56), 40, 40, "Relatórios Gerenciais ", 1, 1, 1);
  S.TextRectEx(Rect(400, 40, 754, 56), 400, 40, "Página 1 de 1191", 2, 1, 1);
  S.TextRectEx(Rect(40, 60, 754, 76), 40, 60, "Inventário de Produtos", 3, 1, 1);
  S.Font().Style = 0;
  S.Font().SetSize(8);
  const char* Captions[] = {"Código", "Descrição", "Saldo", "Custo", "Total"};
  // Six edges bound five columns: column C runs from Columns[C] to Columns[C + 1], so the last one
  // ends at 754.
  const int Columns[] = {40, 120, 480, 570, 660, 754};
  for (int C = 0; C < 5; ++C)
    S.TextRectEx(Rect(Columns[C], 96, Columns[C + 1], 110), Columns[C], 96, Captions[C],
                 C >= 2 ? 2 : 1, 1, 4);
  S.Pen().Width = 1;
  S.Rectangle(38, 112, 756, 113);
  S.Font().SetSize(7);
  // Lines are 11 pixels apart: the last starts at 116 + 87 * 11 = 1073 and ends at 1084, above the
  // closing rule at 1090.
  for (int Line = 0; Line < 88; ++Line) {
    const int32_t Y = 116 + Line * 11;
    // Each clip needs its ResetClipRect below, or the clips would nest from line to line.
    S.SetClipRect(Rect(38, Y, 756, Y + 11));
    const std::string Texts[] = {std::to_string(100000 + Line),
                                 "PARAFUSO SEXTAVADO ZINCADO 3/8 X 2 POL", "1.234,00", "12,34",
                                 "15.227,56"};
    for (int C = 0; C < 5; ++C)
      S.TextRectEx(Rect(Columns[C], Y, Columns[C + 1], Y + 11), Columns[C], Y, Texts[C],
                   C >= 2 ? 2 : 1, 1, 4);
    S.ResetClipRect();
  }
  S.Rectangle(38, 1090, 756, 1091);
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede the QGuiApplication, which picks its platform plugin when constructed; a value
  // already set wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  const int Times = argc > 1 ? std::atoi(argv[1]) : 200;
  TRLGraphicSurface Page;
  MakePage(Page);
  QImage Image(794, 1123, QImage::Format_RGB32);
  // Clearing the image and setting up the painter and canvas count towards the measured time.
  auto PaintOnce = [&] {
    Image.fill(Qt::white);
    QPainter P(&Image);
    TCanvas C(&P);
    // The target equals the page's recorded size, so coordinates map one to one.
    Page.PaintTo(C, Rect(0, 0, 794, 1123));
  };
  PaintOnce();  // fonts and glyph caches warm
  const auto Start = Clock::now();
  for (int I = 0; I < Times; ++I) PaintOnce();
  const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  // For example, 200 pages in 0.5 s print as 2.50 ms per page and 400 pages per second.
  std::printf("objects %d, %d pages in %.3f s: %.2f ms per page, %.0f pages per second\n",
              Page.ObjectCount(), Times, Seconds, 1000.0 * Seconds / Times, Times / Seconds);
  return 0;
}
