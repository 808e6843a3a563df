// SPDX-License-Identifier: GPL-3.0-or-later
// Waits until the X screen shows a report page with the inventory's grey title
// block and product lines below it, checked by pixels. Exit 0 when seen; 1 after
// the timeout, with the last screenshot written to the given file.
//   preview_screen_check SHOT.png [TIMEOUT_SECONDS]
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

struct TFound {
  int GreyRows = 0;    // rows with a long run of the block's grey
  int LinesBelow = 0;  // rows with dark (text) pixels below the last grey row
};

TFound Inspect(const QImage& Shot) {
  const QRgb Grey = qRgb(234, 234, 234);
  TFound F;
  int GreyLeft = -1, GreyRight = -1, LastGrey = -1;
  for (int Y = 0; Y < Shot.height(); ++Y) {
    const auto* Row = reinterpret_cast<const QRgb*>(Shot.constScanLine(Y));
    int Run = 0, Best = 0, BestEnd = 0;
    for (int X = 0; X < Shot.width(); ++X) {
      Run = (Row[X] & 0xFFFFFF) == (Grey & 0xFFFFFF) ? Run + 1 : 0;
      if (Run > Best) Best = Run, BestEnd = X;
    }
    if (Best >= 300) {
      ++F.GreyRows;
      LastGrey = Y;
      GreyLeft = BestEnd - Best + 1;
      GreyRight = BestEnd;
    }
  }
  if (LastGrey < 0) return F;
  for (int Y = LastGrey + 2; Y < Shot.height(); ++Y) {
    const auto* Row = reinterpret_cast<const QRgb*>(Shot.constScanLine(Y));
    for (int X = GreyLeft; X <= GreyRight; ++X)
      if (qRed(Row[X]) < 96 && qGreen(Row[X]) < 96 && qBlue(Row[X]) < 96) {
        ++F.LinesBelow;
        break;
      }
  }
  return F;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication App(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: preview_screen_check SHOT.png [TIMEOUT_SECONDS]\n");
    return 2;
  }
  const int Timeout = argc > 2 ? std::atoi(argv[2]) : 30;
  QElapsedTimer Clock;
  Clock.start();
  QImage Shot;
  TFound F;
  while (Clock.elapsed() < Timeout * 1000) {
    Shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    F = Inspect(Shot);
    // Two grey blocks (title, column captions) and a page of product lines.
    if (F.GreyRows >= 20 && F.LinesBelow >= 60) {
      Shot.save(QString::fromLocal8Bit(argv[1]));
      std::printf("grey rows %d, text rows below %d\n", F.GreyRows, F.LinesBelow);
      return 0;
    }
    QThread::msleep(200);
  }
  Shot.save(QString::fromLocal8Bit(argv[1]));
  std::fprintf(stderr, "no report page on screen: grey rows %d, text rows below %d (see %s)\n",
               F.GreyRows, F.LinesBelow, argv[1]);
  return 1;
}
