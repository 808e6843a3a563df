// SPDX-License-Identifier: GPL-3.0-or-later
// Time to the preview's first painted page, as the user waits for it.
//   first_page_bench --aliases ALIASES.ini   the program's window path: the form
//       reads the table through the alias, prepares the report and opens the
//       modal preview (as inventario started without options does)
//   first_page_bench --open REPORT.rpf       a saved report: loaded into a store,
//       then the preview opened over it
// Prints the wall clock (seconds since the epoch) at which the preview window was
// shown ("shown_at") and at which its page view had painted the first page
// ("painted_at"), so that a script can count from before it started the process;
// with --open also the load, the opening alone and the median of nine openings
// more in the same process, in milliseconds. The preview is
// closed once the page is painted; with FOLHA_BENCH_WAIT_ALL=1 in the
// environment only once every page is made ("complete_at": a preview that
// opens on its first page goes on preparing the rest behind it). Exits 1 when
// no page was painted.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/untRelatorioInventario.h"
#include "db/RLQuery.h"
#include "pages/RLReportFile.h"
#include "widgets/RLPreview.h"
#include "widgets/RLPreviewView.h"
#include "pages/RLQtTranslations.h"

using namespace folha;

namespace {

double WallClock() {
  timespec T;
  clock_gettime(CLOCK_REALTIME, &T);
  return double(T.tv_sec) + T.tv_nsec / 1e9;
}

// Watches the application's events for the preview window being shown and for
// its page view's first paint of a page. The paint is taken as done when a
// zero timer started from its paint event fires: that is after the event and
// the backing store's flush that follows it in the same update.
class TFirstPaintWatch : public QObject {
public:
  double ShownAt = 0, PaintedAt = 0, CompleteAt = 0;
  bool WaitAll = false;
  QElapsedTimer SinceOpen;  // started by the caller where it opens the preview
  double OpenMs = 0;

  // For the next opening, as if none had been seen.
  void Reset() {
    ShownAt = PaintedAt = OpenMs = 0;
    FPending = false;
    SinceOpen.invalidate();
  }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Show && ShownAt == 0 && qobject_cast<TRLPreviewForm*>(Watched))
      ShownAt = WallClock();
    if (Event->type() == QEvent::Paint && !FPending && PaintedAt == 0) {
      auto* View = qobject_cast<TRLPreviewView*>(Watched);
      auto* Form = View ? qobject_cast<TRLPreviewForm*>(View->window()) : nullptr;
      if (Form && View->isVisible() && Form->Storage() && Form->Storage()->PageCount() > 0 && View->Page() == 0) {
        FPending = true;
        QPointer<TRLPreviewForm> Target(Form);
        QTimer::singleShot(0, this, [this, Target] {
          PaintedAt = WallClock();
          if (SinceOpen.isValid()) OpenMs = SinceOpen.nsecsElapsed() / 1e6;
          if (!WaitAll) {
            if (Target) Target->reject();
            return;
          }
          auto* Poll = new QTimer(this);
          connect(Poll, &QTimer::timeout, this, [this, Target, Poll] {
            if (Target && Target->Preparing()) return;
            Poll->deleteLater();
            Poll->stop();
            CompleteAt = WallClock();
            if (Target) Target->reject();
          });
          Poll->start(1);
        });
      }
    }
    return false;
  }

private:
  bool FPending = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "--aliases") != 0 && std::strcmp(argv[1], "--open") != 0)) {
    std::fprintf(stderr, "usage: first_page_bench --aliases ALIASES.ini | --open REPORT.rpf\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  // What main.cpp sets before the form: names and the Qt translations.
  QApplication::setApplicationName(QStringLiteral("inventario"));
  QApplication::setApplicationDisplayName(QString::fromUtf8("Relatório..."));
  InstallQtTranslations();
  TFirstPaintWatch Watch;
  Watch.WaitAll = qEnvironmentVariable("FOLHA_BENCH_WAIT_ALL") == QStringLiteral("1");
  App.installEventFilter(&Watch);

  if (std::strcmp(argv[1], "--open") == 0) {
    QElapsedTimer Load;
    Load.start();
    TRLStorageHold Hold(LoadReportFile(argv[2]));
    const double LoadMs = Load.nsecsElapsed() / 1e6;
    Watch.SinceOpen.start();
    PreviewPages(Hold.Storage());
    const double FirstMs = Watch.OpenMs;
    const double ShownAt = Watch.ShownAt, PaintedAt = Watch.PaintedAt;
    // Opened again in the same process: what is left once Qt's and the fonts'
    // first-use costs are paid, a steadier figure for comparing two builds.
    std::vector<double> Again;
    for (int I = 0; I < 9 && PaintedAt != 0; ++I) {
      Watch.Reset();
      Watch.SinceOpen.start();
      PreviewPages(Hold.Storage());
      Again.push_back(Watch.OpenMs);
    }
    std::sort(Again.begin(), Again.end());
    std::printf("pages %d\nload_ms %.1f\nopen_ms %.1f\nreopen_ms %.2f\n", Hold.Storage()->PageCount(), LoadMs, FirstMs,
                Again.empty() ? 0.0 : Again[Again.size() / 2]);
    Watch.ShownAt = ShownAt;
    Watch.PaintedAt = PaintedAt;
  } else {
    // The form runs the report when it is shown and returns once the preview is
    // closed; the program would then wait in its event loop, which is not timed.
    QPointer<TFrmInventario> Form = new TFrmInventario();
    FrmInventario = Form;
    Form->qryRelatorio->AliasFile = argv[2];
    Form->show();
    delete Form.data();
  }
  std::printf("shown_at %.6f\npainted_at %.6f\n", Watch.ShownAt, Watch.PaintedAt);
  if (Watch.CompleteAt != 0) std::printf("complete_at %.6f\n", Watch.CompleteAt);
  if (Watch.PaintedAt == 0) {
    std::fprintf(stderr, "first_page_bench: the preview painted no page\n");
    return 1;
  }
  return 0;
}
