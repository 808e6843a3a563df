// SPDX-License-Identifier: GPL-3.0-or-later
// Preview painting benchmark: the page view drawing an inventory-like page at
// 100 %, as on a page turn (page read from the store and painted) and as on a
// repaint (from the view's cache). Prints milliseconds per page for both.
//   preview_paint_bench [TIMES]
#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pages/RLCodec.h"
#include "pages/RLPageStore.h"
#include "widgets/RLPreviewView.h"

using namespace folha;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<TRLGraphicSurface> MakePage(int Number) {
  auto S = std::make_unique<TRLGraphicSurface>();
  S->FWidth = 794;
  S->FHeight = 1123;
  S->Open();
  S->Brush().Color = 0xEAEAEA;
  S->Rectangle(29, 27, 765, 60);
  S->Brush().Style = bsClear;
  S->Font().Name = "Verdana";
  S->Font().SetSize(9);
  S->Font().Style = fsBold;
  S->TextRectEx(Rect(300, 30, 460, 44), 300, 30, Utf8ToAnsi("Relatórios Gerenciais "), 1, 1, 1);
  S->TextRectEx(Rect(537, 29, 589, 42), 537, 29, Utf8ToAnsi("Página:"), 1, 1, 1);
  S->TextRectEx(Rect(619, 29, 706, 42), 619, 29, std::to_string(Number), 1, 1, 1);
  S->Font().Style = 0;
  for (int Line = 0; Line < 85; ++Line) {
    const int32_t Y = 90 + Line * 12;
    const std::string Texts[] = {std::to_string(7890000000000 + Line),
                                 "Arroz Agulhinha Tipo 1 Serra Azul 2kg", "1.234,56"};
    const int L[] = {44, 156, 592}, R[] = {154, 428, 675};
    for (int C = 0; C < 3; ++C)
      S->TextRectEx(Rect(L[C], Y, R[C], Y + 12), L[C], Y, Texts[C], C == 2 ? 2 : 1, 1, C == 2 ? 1 : 0);
  }
  return S;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  const int Times = argc > 1 ? std::atoi(argv[1]) : 100;
  const int Pages = 20;  // more than the store caches, so page turns read the temporary file
  const int Owner = 0;
  TRLGraphicStorage Store(&Owner);
  for (int I = 1; I <= Pages; ++I) Store.Add(MakePage(I));
  TRLPreviewView View(&Store);
  QImage Target(View.size(), QImage::Format_RGB32);
  View.render(&Target);  // fonts and glyph caches warm

  auto Start = Clock::now();
  for (int I = 0; I < Times; ++I) {
    View.SetPage(I % Pages);
    View.InvalidateCache();
    View.render(&Target);
  }
  const double Turn = std::chrono::duration<double, std::milli>(Clock::now() - Start).count() / Times;

  Start = Clock::now();
  for (int I = 0; I < Times; ++I) View.render(&Target);
  const double Repaint = std::chrono::duration<double, std::milli>(Clock::now() - Start).count() / Times;
  std::printf("page turn %.2f ms, repaint %.2f ms per page at 100 %%\n", Turn, Repaint);
  return 0;
}
