// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a saved report whose pages all draw the same picture (a letterhead's
// logo): the checks every page's record goes through, and the copy into the
// page store.
//   rpf_open_bench write FILE.rpf PAGES [WIDTH HEIGHT]   (defaults 1000, 320 x 96)
//   rpf_open_bench open FILE.rpf
// `open` prints the pages read and the seconds it took; bench/rpf_open.sh times
// it, alternated with another build's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include <QGuiApplication>
#include <QImage>

#include "pages/RLMetaPicture.h"
#include "pages/RLPageStore.h"
#include "pages/RLReportFile.h"

using namespace folha;

namespace {

// A logo of some colour detail, saved as a 24-bit bitmap, as a report keeps it.
std::string Logo(int Width, int Height) {
  TGraphic G;
  G.Kind = TGraphic::gkBitmap;
  G.Image = QImage(Width, Height, QImage::Format_RGB32);
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width; ++X) G.Image.setPixel(X, Y, qRgb(X * 255 / Width, Y * 255 / Height, (X ^ Y) & 0xFF));
  return GraphicToString(G);
}

int Write(const std::string& File, int Pages, int Width, int Height) {
  const std::string Picture = Logo(Width, Height);
  TRLGraphicStorage Store;
  Store.SetOrientation(MetaOrientationPortrait);
  Store.SetPaperWidth(210);
  Store.SetPaperHeight(297);
  for (int I = 0; I < Pages; ++I) {
    auto S = std::make_unique<TRLGraphicSurface>();
    S->FWidth = 794;
    S->FHeight = 1123;
    S->SetOrientation(1);
    S->SetPaperWidth(210);
    S->SetPaperHeight(297);
    S->Open();
    S->Font().Name = "Verdana";
    S->Font().SetSize(7);
    auto& Image = S->Add(std::make_unique<TRLImageObject>());
    Image.FBoundsRect = Rect(38, 20, 38 + Width, 20 + Height);
    Image.FData = Picture;
    for (int Line = 0; Line < 53; ++Line) {
      const int32_t Y = 130 + Line * 18;
      S->TextRectEx(Rect(40, Y, 120, Y + 14), 40, Y, std::to_string(100000 + I * 53 + Line), 1, 1, 5);
      S->TextRectEx(Rect(125, Y, 600, Y + 14), 125, Y, "PARAFUSO SEXTAVADO ZINCADO 3/8 X 2 POL", 1, 1, 5);
    }
    Store.Add(std::move(S));
  }
  Store.SaveToFile(File);
  return 0;
}

int Open(const std::string& File) {
  const auto T0 = std::chrono::steady_clock::now();
  std::unique_ptr<TRLGraphicStorage> Store(LoadReportFile(File));
  const auto T1 = std::chrono::steady_clock::now();
  std::printf("pages %d open_s %.3f\n", Store->PageCount(), std::chrono::duration<double>(T1 - T0).count());
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(Argc, Argv);
  try {
    if (Argc >= 3 && std::strcmp(Argv[1], "write") == 0)
      return Write(Argv[2], Argc > 3 ? std::atoi(Argv[3]) : 1000, Argc > 5 ? std::atoi(Argv[4]) : 320,
                   Argc > 5 ? std::atoi(Argv[5]) : 96);
    if (Argc == 3 && std::strcmp(Argv[1], "open") == 0) return Open(Argv[2]);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "rpf_open_bench: %s\n", E.what());
    return 1;
  }
  std::fprintf(stderr, "usage: rpf_open_bench write FILE.rpf [PAGES [WIDTH HEIGHT]] | open FILE.rpf\n");
  return 2;
}
