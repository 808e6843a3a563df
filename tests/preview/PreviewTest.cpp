// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window driven as a user would: keys, tool bar, page field, zoom
// list, find and the edit toggle, over real page stores.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "pages/RLConsts.h"
#include "widgets/RLPreview.h"
#include "widgets/RLPreviewView.h"
#include "tests/preview/PreviewTestUtil.h"

namespace folha {
namespace {

using test::MakePage;
using test::MakeStore;
using test::WhenModal;

// Puts the language and the remembered window state back to a known start before each test. Most
// tests build a TRLPreviewForm as a local and drive it directly; those about opening and closing
// go through PreviewPages, which blocks in a modal loop, so their checks run from a WhenModal
// callback.
class PreviewWindow : public ::testing::Test {
protected:
  void SetUp() override {
    SetRLLanguage(TRLLanguage::Portuguese);
    // This state outlives a window. Without the reset, a preview left in normal state by one test
    // would break the maximized check in another.
    PreviewState() = TRLPreviewState{};
  }
};

TEST_F(PreviewWindow, OpensMaximizedWithCaptionOnPageOneOfN) {
  auto Store = MakeStore(3);
  bool Ran = false;
  // Must be armed before PreviewPages, which returns only after the window closes. Capturing
  // locals by reference works because the callback runs inside that call.
  WhenModal<TRLPreviewForm>([&](TRLPreviewForm* F) {
    Ran = true;
    EXPECT_EQ(F->windowTitle(), QString::fromUtf8("Pré-visualização"));
    EXPECT_TRUE(F->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(F->PageEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(F->PageCountLabel->text().trimmed(), QStringLiteral("de 3"));
    EXPECT_FALSE(F->ActSend->isEnabled());
    EXPECT_DOUBLE_EQ(F->Scale(), 1.0);
    // The keys reach the window, not the page field, from the start.
    EXPECT_TRUE(QTest::qWaitForWindowActive(F));
    EXPECT_NE(QApplication::focusWidget(), F->PageEdit);
    EXPECT_NE(QApplication::focusWidget(), F->ZoomCombo);
    // The page is drawn white on the grey desk, at 100 %.
    const QImage Shot = F->View()->grab().toImage();
    const QRect Page = F->View()->PageRect(0);
    EXPECT_EQ(Page.size(), QSize(794, 1123));
    EXPECT_EQ(QColor(Shot.pixel(Page.center())), QColor(Qt::white));
    EXPECT_EQ(QColor(Shot.pixel(2, 2)), QColor(128, 128, 128));
    // Ends the modal loop; without it PreviewPages would not return.
    QTest::keyClick(F, Qt::Key_Escape);
  });
  PreviewPages(Store.get());
  // Catches a PreviewPages that returns without a window: the checks in the callback would then be
  // skipped without a failure.
  EXPECT_TRUE(Ran);
}

TEST_F(PreviewWindow, KeysButtonsAndPageFieldMovePages) {
  auto Store = MakeStore(5);
  TRLPreviewForm F(Store.get());
  F.show();
  // Selecting all first makes the typed digits replace the current number instead of being added
  // to it, and Return commits the field.
  auto TypePage = [&](const char* Number) {
    F.PageEdit->setFocus();
    F.PageEdit->selectAll();
    QTest::keyClicks(F.PageEdit, QString::fromLatin1(Number));
    QTest::keyClick(F.PageEdit, Qt::Key_Return);
  };
  struct Step {
    const char* What;
    std::function<void()> Do;
    int Index;
  };
  // The steps are cumulative: each starts on the page the one before it left, so their order
  // matters. With five pages the indexes run from 0 to 4, and a typed 99 ends on 4.
  const Step Steps[] = {
      {"PgDn", [&] { QTest::keyClick(&F, Qt::Key_PageDown); }, 1},
      {"Ctrl+End", [&] { QTest::keyClick(&F, Qt::Key_End, Qt::ControlModifier); }, 4},
      {"PgDn at the end", [&] { QTest::keyClick(&F, Qt::Key_PageDown); }, 4},
      {"PgUp", [&] { QTest::keyClick(&F, Qt::Key_PageUp); }, 3},
      {"Ctrl+Home", [&] { QTest::keyClick(&F, Qt::Key_Home, Qt::ControlModifier); }, 0},
      {"PgUp at the start", [&] { QTest::keyClick(&F, Qt::Key_PageUp); }, 0},
      {"next button", [&] { F.ActNext->trigger(); }, 1},
      {"last button", [&] { F.ActLast->trigger(); }, 4},
      {"prior button", [&] { F.ActPrior->trigger(); }, 3},
      {"first button", [&] { F.ActFirst->trigger(); }, 0},
      {"field 3", [&] { TypePage("3"); }, 2},
      {"field beyond the count", [&] { TypePage("99"); }, 4},
  };
  for (const Step& S : Steps) {
    S.Do();
    EXPECT_EQ(F.PageIndex(), S.Index) << S.What;
    EXPECT_EQ(F.View()->Page(), S.Index) << S.What;
    // The field counts from one while the window and the view count from zero, so index 4 reads
    // "5".
    EXPECT_EQ(F.PageEdit->text(), QString::number(S.Index + 1)) << S.What;
  }
  // The last step ended on index 4, the last page, so there is nowhere further to go but still a
  // way back.
  EXPECT_FALSE(F.ActNext->isEnabled());
  EXPECT_TRUE(F.ActFirst->isEnabled());
}

TEST_F(PreviewWindow, ZoomEntriesSetTheScale) {
  auto Store = MakeStore(8);
  TRLPreviewForm F(Store.get());
  // Leaves the maximized state so that the size set next holds and the fitted zooms have a known
  // window to work with.
  F.setWindowState(Qt::WindowNoState);
  F.resize(1000, 800);
  F.show();
  QApplication::processEvents();
  const int Percents[] = {500, 200, 150, 100, 75, 50, 25, 10};
  // Eight percentages followed by three fitted zooms. The loop below relies on list position and
  // zoom entry being the same number.
  ASSERT_EQ(F.ZoomCombo->count(), 11);
  for (int I = 0; I < 8; ++I) {
    EXPECT_EQ(F.ZoomCombo->itemText(I), QString::number(Percents[I]) + QLatin1Char('%'));
    F.SetZoomEntry(I);
    EXPECT_DOUBLE_EQ(F.Scale(), Percents[I] / 100.0) << Percents[I];
    // The width is rounded to whole pixels: 794 at 75 % is 595.5 and at 10 % is 79.4, so the test
    // rounds with RLRound as well.
    EXPECT_EQ(F.View()->PageRect(0).width(), RLRound(794 * Percents[I] / 100.0)) << Percents[I];
  }
  EXPECT_EQ(F.ZoomCombo->itemText(zePageWidth), QString::fromUtf8("Largura da página"));

  const QSize Port = F.ScrollArea(0)->viewport()->size();
  F.SetZoomEntry(zePageWidth);
  EXPECT_LE(F.View()->width(), Port.width());
  // An upper bound alone would pass for a tiny page; the fit may leave fewer than 40 pixels of the
  // width unused.
  EXPECT_GT(F.View()->width(), Port.width() - 40);
  F.SetZoomEntry(zeWholePage);
  EXPECT_LE(F.View()->height(), Port.height());
  EXPECT_LE(F.View()->width(), Port.width());
  F.SetZoomEntry(zeSeveralPages);
  // Needs a store with several pages, hence the eight made above.
  EXPECT_GT(F.View()->Columns() * F.View()->Rows(), 1);
  EXPECT_LE(F.View()->height(), Port.height());

  // Zooming in and out steps through the list, also from a fitted zoom.
  F.SetZoomEntry(zeZoom100);
  F.ZoomIn();
  EXPECT_EQ(F.ZoomEntry(), zeZoom150);
  // The first step returns from 150 to 100 %, the second reaches 75 %.
  F.ZoomOut();
  F.ZoomOut();
  EXPECT_EQ(F.ZoomEntry(), zeZoom75);
  F.SetZoomEntry(zeWholePage);
  const double Fitted = F.Scale();
  F.ZoomIn();
  // Fitted entries stand after 10 % in the list, so the next zoom has to be chosen by comparing
  // scales, not by moving one list position from the current entry.
  EXPECT_GT(F.Scale(), Fitted);
  EXPECT_EQ(F.View()->Columns(), 1);
}

TEST_F(PreviewWindow, PageTextLandsInPlaceCachedAndPaintedDirectly) {
  auto Store = MakeStore(1);
  TRLPreviewForm F(Store.get());
  // The second 100 % pass checks that the cached drawing is still right after the direct one.
  F.show();
  // 100 % goes through the page cache, 500 % paints straight into the view.
  for (int Entry : {zeZoom100, zeZoom500, zeZoom100}) {
    F.SetZoomEntry(Entry);
    // The rectangle is in page units, so the same piece of the page is examined at each zoom.
    const QRect Text = F.View()->MapRect(0, Rect(19, 19, 70, 33));  // "Page 1"
    const QImage Shot = F.View()->grab(Text).toImage();
    int Dark = 0;
    for (int Y = 0; Y < Shot.height(); ++Y)
      for (int X = 0; X < Shot.width(); ++X) Dark += qGray(Shot.pixel(X, Y)) < 100;
    // Ink grows with the area, so the limit grows with the square of the scale: 10 dark pixels at
    // 100 %, 250 at 500 %.
    EXPECT_GT(Dark, 10 * F.Scale() * F.Scale()) << "zoom entry " << Entry;
    // MakePage puts nothing this far down, so the spot must stay paper white.
    const QImage Blank = F.View()->grab(F.View()->MapRect(0, Rect(300, 500, 350, 514))).toImage();
    EXPECT_EQ(QColor(Blank.pixel(Blank.width() / 2, Blank.height() / 2)), QColor(Qt::white));
  }
}

TEST_F(PreviewWindow, ArrowHomeEndKeysScrollTheView) {
  auto Store = MakeStore(2);
  TRLPreviewForm F(Store.get());
  F.setWindowState(Qt::WindowNoState);
  F.resize(800, 600);
  F.show();
  // At 200 % the page is 1588 by 2246 pixels, far more than the window shows, which gives both
  // bars a range to move in.
  F.SetZoomEntry(zeZoom200);
  QApplication::processEvents();
  QScrollBar* H = F.ScrollArea(0)->horizontalScrollBar();
  QScrollBar* V = F.ScrollArea(0)->verticalScrollBar();
  ASSERT_GT(H->maximum(), 100);
  ASSERT_GT(V->maximum(), 100);
  QTest::keyClick(&F, Qt::Key_Down);
  EXPECT_EQ(V->value(), 10);
  QTest::keyClick(&F, Qt::Key_Right);
  EXPECT_EQ(H->value(), 10);
  QTest::keyClick(&F, Qt::Key_Down, Qt::ControlModifier);
  // The value builds on the 10 pixels already scrolled by the plain Down key.
  EXPECT_EQ(V->value(), 10 + V->pageStep());
  QTest::keyClick(&F, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(V->value(), V->maximum());
  QTest::keyClick(&F, Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(V->value(), 0);
  // Plain End and Home move sideways only; with Ctrl they change pages instead.
  QTest::keyClick(&F, Qt::Key_End);
  EXPECT_EQ(H->value(), H->maximum());
  QTest::keyClick(&F, Qt::Key_Home);
  EXPECT_EQ(H->value(), 0);
  EXPECT_EQ(F.PageIndex(), 0);  // scrolling never changes the page
}

TEST_F(PreviewWindow, FindShowsThePageOfEachHit) {
  auto Store = std::make_unique<TRLGraphicStorage>(&test::kOwner);
  Store->Add(MakePage(1, {"Arroz"}));
  // The search text "sextavad" matches here in lower case and on page 4 in capitals, which lets
  // the case option tell the two hits apart.
  Store->Add(MakePage(2, {"Feijão carioca", "Parafuso sextavado"}));
  Store->Add(MakePage(3, {"Arroz"}));
  Store->Add(MakePage(4, {"porca SEXTAVADA"}));
  test::FinishStore(*Store);

  TRLPreviewForm F(Store.get());
  F.show();
  QTest::keyClick(&F, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(F.FindBar->isVisible());
  QTest::keyClicks(F.FindBar->TextEdit, QStringLiteral("sextavad"));
  const int Expected[] = {1, 3, 1};  // wraps round to the first hit
  for (int Page : Expected) {
    F.FindBar->NextButton->click();
    // Stops the test here, since the hit is dereferenced after the loop.
    ASSERT_TRUE(F.LastHit());
    EXPECT_EQ(F.PageIndex(), Page);
    EXPECT_EQ(F.PageEdit->text(), QString::number(Page + 1));
  }
  // MakePage sets its extra texts 20 units apart from 60 on, so the second one on this page spans
  // 80 to 94.
  EXPECT_EQ(F.LastHit()->Bounds, Rect(19, 80, 400, 94));

  // F3 repeats the search; case matters once asked for.
  F.FindBar->CaseCheck->setChecked(true);
  // One match is left and the window is already on it, so each F3 has to wrap round to the same
  // page.
  QTest::keyClick(&F, Qt::Key_F3);
  EXPECT_EQ(F.PageIndex(), 1);
  QTest::keyClick(&F, Qt::Key_F3);
  EXPECT_EQ(F.PageIndex(), 1);  // "SEXTAVADA" on page 4 no longer matches

  // Non-ASCII text is found through the page's own encoding.
  EXPECT_TRUE(F.FindNext(QString::fromUtf8("feijão"), false));
  EXPECT_EQ(F.PageIndex(), 1);
  // A failed search leaves the current page alone and reports in the find bar.
  EXPECT_FALSE(F.FindNext(QStringLiteral("Parafuso de ouro"), false));
  EXPECT_FALSE(F.FindBar->StatusLabel->text().isEmpty());
  EXPECT_EQ(F.PageIndex(), 1);
}

TEST_F(PreviewWindow, EditToggleOutlinesTheClickedGroup) {
  auto Store = std::make_unique<TRLGraphicStorage>(&test::kOwner);
  // Drawn by hand because MakePage gives each text its own group, and this test needs several
  // objects in one.
  auto Page = std::make_unique<TRLGraphicSurface>();
  Page->FWidth = 794;
  Page->FHeight = 1123;
  // The id applies to what is drawn after it, so each call must come before the objects of its
  // band.
  NewGroupId();  // one band: a frame and two texts inside it
  Page->Rectangle(10, 100, 400, 140);
  Page->TextRectEx(Rect(20, 110, 120, 124), 20, 110, "Código", MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
  Page->TextRectEx(Rect(200, 110, 300, 124), 200, 110, "Custo", MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
  NewGroupId();  // another band
  Page->TextRectEx(Rect(20, 200, 120, 214), 20, 200, "Outro", MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
  Store->Add(std::move(Page));
  test::FinishStore(*Store);

  TRLPreviewForm F(Store.get());
  F.show();
  TRLPreviewView* V = F.View();
  // The centre of the text also lies inside the frame, so the click has two candidates to choose
  // from.
  const QPoint InCode = V->MapRect(0, Rect(20, 110, 120, 124)).center();
  QTest::mouseClick(V, Qt::LeftButton, {}, InCode);
  EXPECT_TRUE(V->Selection().empty()) << "nothing is selected while the toggle is off";

  F.ActEdit->trigger();
  QTest::mouseClick(V, Qt::LeftButton, {}, InCode);
  // The smallest object under the pointer is the text; its band's three objects are outlined.
  ASSERT_EQ(V->Selection().size(), 3u);
  // The selection follows drawing order: the frame is at 0, then the two texts.
  EXPECT_EQ(V->Selection()[1], Rect(20, 110, 120, 124));
  EXPECT_EQ(V->Selection()[2], Rect(200, 110, 300, 124));
  const QImage Shot = V->grab().toImage();
  // The outline runs one pixel outside the object's bounds, so the red is looked for there.
  const QRect Outline = V->MapRect(0, Rect(200, 110, 300, 124)).adjusted(-1, -1, 1, 1);
  EXPECT_EQ(QColor(Shot.pixel(Outline.topLeft())), QColor(255, 0, 0));

  QTest::mouseClick(V, Qt::LeftButton, {}, V->MapRect(0, Rect(20, 200, 120, 214)).center());
  ASSERT_EQ(V->Selection().size(), 1u);
  EXPECT_EQ(V->Selection()[0], Rect(20, 200, 120, 214));
  // A click on bare paper clears the selection.
  QTest::mouseClick(V, Qt::LeftButton, {}, V->MapRect(0, Rect(600, 900, 601, 901)).center());
  EXPECT_TRUE(V->Selection().empty());
  F.ActEdit->trigger();
  EXPECT_FALSE(V->EditMode());
}

TEST_F(PreviewWindow, SplitViewShowsThePageTwiceAndKeysScrollTheClickedPane) {
  auto Store = MakeStore(3);
  TRLPreviewForm F(Store.get());
  F.setWindowState(Qt::WindowNoState);
  F.resize(800, 700);
  F.show();
  F.ActSplit->trigger();
  ASSERT_TRUE(F.Split());
  // Lets the layout give both panes their sizes before the scroll ranges are read.
  QApplication::processEvents();
  QScrollBar* Upper = F.ScrollArea(0)->verticalScrollBar();
  QScrollBar* Lower = F.ScrollArea(1)->verticalScrollBar();
  ASSERT_GT(Lower->maximum(), 20);

  F.NextPage();
  // A page turn has to reach the second pane too.
  EXPECT_EQ(F.SplitViewPane()->Page(), 1);
  const QImage Shot = F.SplitViewPane()->grab().toImage();
  EXPECT_EQ(QColor(Shot.pixel(F.SplitViewPane()->PageRect(0).center())), QColor(Qt::white));

  // The click makes this pane the target of the scroll keys, though the key event itself is sent
  // to the window.
  QTest::mouseClick(F.ScrollArea(1)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClick(&F, Qt::Key_Down);
  EXPECT_EQ(Lower->value(), 10);
  EXPECT_EQ(Upper->value(), 0);
  QTest::mouseClick(F.ScrollArea(0)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClick(&F, Qt::Key_Down);
  EXPECT_EQ(Upper->value(), 10);
  EXPECT_EQ(Lower->value(), 10);

  F.ActSplit->trigger();
  EXPECT_FALSE(F.ScrollArea(1)->isVisible());
  QTest::keyClick(&F, Qt::Key_Down);
  EXPECT_EQ(Upper->value(), 20);  // one view again: the keys go to it
}

TEST_F(PreviewWindow, OnlyTheWindowStateIsKeptForTheNextPreview) {
  auto Store = MakeStore(4);
  WhenModal<TRLPreviewForm>([](TRLPreviewForm* F) {
    F->LastPage();
    F->SetZoomEntry(zeZoom50);
    F->ActSplit->trigger();
    EXPECT_TRUE(F->ScrollArea(1)->isVisible());
    // Changed along with page, zoom and split, so the next preview can show which of the four is
    // kept.
    F->showNormal();
    F->ActClose->trigger();
  });
  PreviewPages(Store.get());
  // Armed again for each preview, as the timer stops after its first match.
  WhenModal<TRLPreviewForm>([](TRLPreviewForm* F) {
    EXPECT_FALSE(F->windowState() & Qt::WindowMaximized) << "left normal, opens normal";
    EXPECT_EQ(F->PageIndex(), 0);
    EXPECT_EQ(F->ZoomEntry(), zeZoom100);
    EXPECT_FALSE(F->Split());
    F->showMaximized();
    // Closes by another route than the close action above; the window state must be kept either
    // way.
    F->reject();
  });
  PreviewPages(Store.get());
  WhenModal<TRLPreviewForm>([](TRLPreviewForm* F) {
    EXPECT_TRUE(F->windowState() & Qt::WindowMaximized);
    F->reject();
  });
  PreviewPages(Store.get());
}

TEST_F(PreviewWindow, AnUnreadablePageShowsItsErrorAndTheWindowGoesOn) {
  auto Store = MakeStore(7);  // pages 1 and 2 are no longer in the store's cache
  // Emptying the temporary file makes reads of pages outside the cache fail, while cached pages
  // stay readable.
  ASSERT_TRUE(QFile::resize(QString::fromStdString(Store->TempFileName()), 0));
  TRLPreviewForm F(Store.get());
  F.show();
  const QImage Shot = F.View()->grab().toImage();
  const QRect Page = F.View()->PageRect(0);
  int Red = 0;
  // Scans the top 60 rows for pure red. Blended edge pixels do not count, so the limit is low.
  for (int Y = Page.top(); Y < Page.top() + 60; ++Y)
    for (int X = Page.left(); X < Page.right(); ++X) Red += QColor(Shot.pixel(X, Y)) == QColor(Qt::red);
  EXPECT_GT(Red, 20) << "the page's error is written on it";
  // The search starts on the broken page and must pass over the unreadable ones to reach index 6.
  EXPECT_TRUE(F.FindNext(QStringLiteral("Page 7"), true)) << "readable pages are still searched";
  EXPECT_EQ(F.PageIndex(), 6);
}

TEST_F(PreviewWindow, KeepsAnOwnerlessStoreAliveUntilClosed) {
  // With no owner the store lives by its references, so it is held by a plain pointer and not
  // deleted here.
  auto* Store = new TRLGraphicStorage(nullptr);
  Store->Add(MakePage(1));
  test::FinishStore(*Store);
  // Copied now, because the store can no longer be asked once the window has closed.
  const std::string TempFile = Store->TempFileName();
  ASSERT_FALSE(TempFile.empty());
  TRLStorageUser Report;
  Store->AddReference(&Report);
  WhenModal<TRLPreviewForm>([&](TRLPreviewForm* F) {
    // From here on the window's own reference is what keeps Store valid for the checks below.
    Store->RemoveReference(&Report);  // the report lets go while the window is open
    EXPECT_EQ(F->Storage(), Store);
    EXPECT_EQ(F->PageCount(), 1);
    F->reject();
  });
  PreviewPages(Store);
  // The window was the last user: the store is gone with its temporary file.
  const auto Left = TempFileNames();
  EXPECT_EQ(std::find(Left.begin(), Left.end(), TempFile), Left.end());
}

}  // namespace
}  // namespace folha
