// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnail panel benchmark over a saved report (.rpf): the preview opening with
// the panel hidden and shown, taken in turns; then the panel scrolled a wheel
// notch (one miniature) at a time from the first page to the last, timing the
// repaint of each step once its miniatures are drawn, and the memory held.
//   thumbnail_bench REPORT.rpf [STEPS]    (STEPS 0 or absent: to the last page)
// Prints one line per measure; exits 1 when a step's repaint takes more than a
// frame (16 ms) or memory grows with the pages scrolled past.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pages/RLReportFile.h"
#include "widgets/RLPreview.h"
#include "widgets/RLThumbnailPanel.h"

using namespace folha;

namespace {

// Resident and peak resident memory of this process, KiB.
long StatusKiB(const char* Field) {
  QFile F(QStringLiteral("/proc/self/status"));
  if (!F.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& Line : F.readAll().split('\n'))
    if (Line.startsWith(Field)) return Line.mid(int(std::strlen(Field))).trimmed().split(' ').first().toLong();
  return -1;
}

double OpenMs(TRLGraphicStorage* Store, bool Thumbnails) {
  QElapsedTimer Clock;
  Clock.start();
  {
    TRLPreviewForm F(Store);
    F.setWindowState(Qt::WindowNoState);
    F.resize(1280, 1024);
    if (Thumbnails) F.SetThumbnails(true);
    F.show();
    QApplication::processEvents();
    F.repaint();
    if (Thumbnails) F.ThumbnailPanel->RenderVisible();
  }
  return Clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: thumbnail_bench REPORT.rpf [STEPS]\n");
    return 2;
  }
  TRLStorageHold Hold(LoadReportFile(argv[1]));
  TRLGraphicStorage* Store = Hold.Storage();
  const int Pages = Store->PageCount();
  std::printf("%d pages\n", Pages);

  // Opening: panel hidden and shown in turns, so both see the same caches.
  double Hidden = 1e9, Shown = 1e9;
  OpenMs(Store, true);  // fonts and glyph caches warm
  for (int Round = 0; Round < 3; ++Round) {
    Hidden = std::min(Hidden, OpenMs(Store, false));
    Shown = std::min(Shown, OpenMs(Store, true));
  }
  std::printf("open: panel hidden %.1f ms, panel shown %.1f ms (best of 3), ratio %.2f\n", Hidden, Shown,
              Shown / Hidden);

  TRLPreviewForm F(Store);
  F.setWindowState(Qt::WindowNoState);
  F.resize(1280, 1024);
  F.SetThumbnails(true);
  F.show();
  QApplication::processEvents();
  TRLThumbnailPanel* Panel = F.ThumbnailPanel;
  QScrollBar* Bar = Panel->verticalScrollBar();
  Panel->RenderVisible();
  const long StartKiB = StatusKiB("VmRSS:");
  const int Notch = Bar->singleStep() * QApplication::wheelScrollLines();
  const int MaxSteps = argc > 2 ? std::atoi(argv[2]) : 0;
  std::vector<double> Paint;
  double DrawMs = 0;
  int Drawn = 0;
  long MidKiB = 0;
  for (int Step = 1; Bar->value() < Bar->maximum() && (MaxSteps <= 0 || Step <= MaxSteps); ++Step) {
    Bar->setValue(Bar->value() + Notch);
    QElapsedTimer Clock;
    Clock.start();
    Drawn += Panel->RenderVisible();
    DrawMs += Clock.nsecsElapsed() / 1e6;
    Clock.restart();
    Panel->viewport()->repaint();
    Paint.push_back(Clock.nsecsElapsed() / 1e6);
    if (Paint.back() > 16.0) std::printf("step %d: repaint %.2f ms\n", Step, Paint.back());
    if (Step == 1000) MidKiB = StatusKiB("VmRSS:");
  }
  const long EndKiB = StatusKiB("VmRSS:"), PeakKiB = StatusKiB("VmHWM:");
  std::vector<double> Sorted = Paint;
  std::sort(Sorted.begin(), Sorted.end());
  auto At = [&](double Q) { return Sorted.empty() ? 0.0 : Sorted[std::min(Sorted.size() - 1, size_t(Q * Sorted.size()))]; };
  const long Over = std::count_if(Paint.begin(), Paint.end(), [](double Ms) { return Ms > 16.0; });
  double Sum = 0;
  for (double Ms : Paint) Sum += Ms;
  std::printf("scroll: %zu steps to page %d; repaint per step mean %.2f ms, median %.2f, p99 %.2f, max %.2f; "
              "%ld steps over 16 ms\n",
              Paint.size(), Panel->VisibleRange().second + 1, Paint.empty() ? 0.0 : Sum / Paint.size(), At(0.5),
              At(0.99), Sorted.empty() ? 0.0 : Sorted.back(), Over);
  std::printf("drawing miniatures: %d drawn, %.2f ms each\n", Drawn, Drawn ? DrawMs / Drawn : 0.0);
  std::printf("memory: resident %ld KiB at the first page, %ld KiB after 1000 steps, %ld KiB at the end "
              "(peak %ld KiB); %d miniatures kept\n",
              StartKiB, MidKiB, EndKiB, PeakKiB, Panel->CachedCount());
  // Counting every match of a search over the whole report, as the find bar's
  // idle steps do (here in one go).
  {
    QElapsedTimer Clock;
    Clock.start();
    F.FindNext(QStringLiteral("Arroz"), false);
    const double FirstMs = Clock.nsecsElapsed() / 1e6;
    Clock.restart();
    F.FinishCounting();
    std::printf("find: first match %.1f ms; counting %d matches over %d pages %.0f ms (%.3f ms a page)\n", FirstMs,
                F.MatchTotal(), Pages, Clock.nsecsElapsed() / 1e6, Clock.nsecsElapsed() / 1e6 / Pages);
  }
  int Status = 0;
  if (Over > 0) {
    std::fprintf(stderr, "a scroll step's repaint took more than a frame\n");
    Status = 1;
  }
  // The cache holds at most CacheKiB of miniatures: past it, memory must not grow
  // with the pages scrolled past (allow the allocator some slack).
  if (MidKiB > 0 && EndKiB > MidKiB + TRLThumbnailPanel::CacheKiB / 2) {
    std::fprintf(stderr, "memory grows with the pages scrolled past\n");
    Status = 1;
  }
  return Status;
}
