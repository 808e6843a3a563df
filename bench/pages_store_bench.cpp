// SPDX-License-Identifier: GPL-3.0-or-later
// Page store benchmark: adds N pages of about 270 typical objects to a store,
// fetches them back in order and saves the native file. Prints pages and bytes
// per second for each stage and the peak resident memory.
//   pages_store_bench PAGES [OUTPUT.rpf]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QFileInfo>

#include "pages/RLPageStore.h"

using namespace folha;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<TRLGraphicSurface> MakePage(int N) {
  auto S = std::make_unique<TRLGraphicSurface>();
  S->FWidth = 794;
  S->FHeight = 1123;
  S->SetOrientation(1);
  S->SetPaperWidth(210);
  S->SetPaperHeight(297);
  S->Open();
  S->Font().Name = "Verdana";
  S->Font().SetSize(7);
  for (int Line = 0; Line < 53; ++Line) {
    const int32_t Y = 60 + Line * 20;
    // one band copied onto the page: its clip marks around three texts
    S->SetClipRect(Rect(38, Y, 756, Y + 20));
    S->TextRectEx(Rect(40, Y, 120, Y + 14), 40, Y, std::to_string(100000 + N * 53 + Line), 1, 1, 5);
    S->TextRectEx(Rect(125, Y, 600, Y + 14), 125, Y, "PARAFUSO SEXTAVADO ZINCADO 3/8 X 2 POL", 1, 1, 5);
    S->TextRectEx(Rect(600, Y, 756, Y + 14), 700, Y, "1.234,56", 2, 1, 4);
    S->ResetClipRect();
  }
  S->Polygon({{38, 1100}, {756, 1100}, {756, 1101}, {38, 1101}});
  return S;
}

double Seconds(Clock::time_point A, Clock::time_point B) { return std::chrono::duration<double>(B - A).count(); }

}  // namespace

int main(int Argc, char** Argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(Argc, Argv);
  const int Pages = Argc > 1 ? std::atoi(Argv[1]) : 1200;
  const std::string Out = Argc > 2 ? Argv[2] : "/tmp/pages_store_bench.rpf";
  TRLGraphicStorage Store;
  auto T0 = Clock::now();
  int Objects = 0;
  for (int I = 0; I < Pages; ++I) {
    std::unique_ptr<TRLGraphicSurface> S = MakePage(I);
    Objects = S->ObjectCount();
    Store.Add(std::move(S));
  }
  auto T1 = Clock::now();
  for (int I = 0; I < Pages; ++I)
    if (Store.Pages(I) == nullptr) {
      std::fprintf(stderr, "%s\n", Store.LastError().c_str());
      return 1;
    }
  auto T2 = Clock::now();
  Store.SaveToFile(Out);
  auto T3 = Clock::now();
  const double Bytes = static_cast<double>(QFileInfo(QString::fromStdString(Out)).size());
  struct rusage U;
  getrusage(RUSAGE_SELF, &U);
  std::printf("pages %d objects/page %d file_bytes %.0f\n", Pages, Objects, Bytes);
  std::printf("add   %8.0f pages/s %8.1f MB/s\n", Pages / Seconds(T0, T1), Bytes / Seconds(T0, T1) / 1e6);
  std::printf("fetch %8.0f pages/s %8.1f MB/s\n", Pages / Seconds(T1, T2), Bytes / Seconds(T1, T2) / 1e6);
  std::printf("save  %8.0f pages/s %8.1f MB/s\n", Pages / Seconds(T2, T3), Bytes / Seconds(T2, T3) / 1e6);
  std::printf("peak_kib %ld\n", U.ru_maxrss);
  if (Argc <= 2) std::remove(Out.c_str());
  return 0;
}
