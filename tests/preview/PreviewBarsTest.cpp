// SPDX-License-Identifier: GPL-3.0-or-later
// The preview as people know document viewers: the tool bar's icons, tips and
// keys, the wheel and arrows going on across page edges, Ctrl+wheel zoom, the find
// bar and the thumbnail panel.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include "pages/RLConsts.h"
#include "widgets/RLPreview.h"
#include "widgets/RLPreviewIcons.h"
#include "widgets/RLPreviewTexts.h"
#include "widgets/RLPreviewView.h"
#include "widgets/RLSaveDialog.h"
#include "widgets/RLThumbnailPanel.h"
#include "tests/preview/PreviewTestUtil.h"

namespace folha {
namespace {

using test::MakePage;
using test::MakeStore;
using test::WhenModal;

class PreviewBars : public ::testing::Test {
protected:
  void SetUp() override {
    SetRLLanguage(TRLLanguage::Portuguese);
    PreviewState() = TRLPreviewState{};
  }
  // A normal window of a known size, shown and active, so shortcuts apply.
  static void ShowSized(TRLPreviewForm& F, QSize Size = {800, 600}) {
    F.setWindowState(Qt::WindowNoState);
    F.resize(Size);
    F.show();
    F.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&F));
    QApplication::processEvents();
  }
};

void Wheel(QWidget* Viewport, QPoint At, int Delta, Qt::KeyboardModifiers Mods = {}) {
  QWheelEvent E(At, Viewport->mapToGlobal(At), QPoint(), QPoint(0, Delta), Qt::NoButton, Mods,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(Viewport, &E);
}

int NonWhite(const QImage& Image) {
  int N = 0;
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X) N += qGray(Image.pixel(X, Y)) < 240;
  return N;
}

TEST_F(PreviewBars, ToolBarHasIconsTipsWithKeysAndCloseStaysInView) {
  for (TRLLanguage Language : {TRLLanguage::Portuguese, TRLLanguage::English}) {
    SetRLLanguage(Language);
    auto Store = MakeStore(2);
    TRLPreviewForm F(Store.get());
    const bool Pt = Language == TRLLanguage::Portuguese;
    EXPECT_EQ(F.ActPrint->toolTip(), Pt ? QStringLiteral("Imprimir (Ctrl+P)") : QStringLiteral("Print (Ctrl+P)"));
    EXPECT_EQ(F.ActSave->toolTip(), Pt ? QStringLiteral("Salvar (Ctrl+S)") : QStringLiteral("Save (Ctrl+S)"));
    EXPECT_EQ(F.ActNext->toolTip(), Pt ? QString::fromUtf8("Próxima página (PgDown)") : QStringLiteral("Next page (PgDown)"));
    EXPECT_EQ(F.ActThumbnails->toolTip(), Pt ? QStringLiteral("Miniaturas (F4)") : QStringLiteral("Thumbnails (F4)"));
    EXPECT_EQ(F.ActClose->toolTip(), Pt ? QStringLiteral("Fechar (Esc)") : QStringLiteral("Close (Esc)"));
    for (QAction* A : F.ToolBar->actions())
      if (!A->isSeparator() && !A->text().isEmpty()) {
        EXPECT_FALSE(A->icon().isNull()) << A->text().toStdString();
        EXPECT_FALSE(A->toolTip().isEmpty()) << A->text().toStdString();
      }
    // Narrower than the tool bar: its overflow takes the tail, never Close.
    ShowSized(F, {320, 400});
    QWidget* Close = F.CloseBar->widgetForAction(F.ActClose);
    ASSERT_TRUE(Close);
    EXPECT_TRUE(Close->isVisible());
    EXPECT_LE(Close->mapTo(&F, QPoint(Close->width(), 0)).x(), F.width());
    F.ShowStatusMessage(QStringLiteral("/tmp/x.pdf"));
    EXPECT_EQ(F.StatusBar->currentMessage(), QStringLiteral("/tmp/x.pdf"));
  }
  // Where the theme has no icon, our drawing stands in: visible, and greyed
  // out when disabled.
  const QIcon Drawn = PreviewIcon(TRLPreviewIcon::Print, false);
  const QImage On = Drawn.pixmap(24, 24).toImage(), Off = Drawn.pixmap(24, 24, QIcon::Disabled).toImage();
  int Opaque = 0, Faded = 0;
  for (int Y = 0; Y < 24; ++Y)
    for (int X = 0; X < 24; ++X) {
      Opaque += qAlpha(On.pixel(X, Y)) > 200;
      Faded += qAlpha(Off.pixel(X, Y)) > 200;
    }
  EXPECT_GT(Opaque, 100);
  EXPECT_EQ(Faded, 0);
}

TEST_F(PreviewBars, KeysRunTheMainActions) {
  auto Store = MakeStore(3);
  TRLPreviewForm F(Store.get());
  ShowSized(F);
  struct Step {
    const char* What;
    int Key;
    Qt::KeyboardModifiers Mods;
    int Zoom;  // expected zoom entry after the key
  };
  const Step Steps[] = {
      {"Ctrl+plus", Qt::Key_Plus, Qt::ControlModifier, zeZoom150},
      {"Ctrl+plus on the keypad", Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, zeZoom200},
      {"Ctrl+minus", Qt::Key_Minus, Qt::ControlModifier, zeZoom150},
      {"Ctrl+= (plus without Shift)", Qt::Key_Equal, Qt::ControlModifier, zeZoom200},
      {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, zeZoom100},
      {"Ctrl+minus again", Qt::Key_Minus, Qt::ControlModifier, zeZoom75},
  };
  for (const Step& S : Steps) {
    QTest::keyClick(&F, Qt::Key(S.Key), S.Mods);
    EXPECT_EQ(F.ZoomEntry(), S.Zoom) << S.What;
  }
  // The keys work from the page field too.
  F.PageEdit->setFocus();
  QTest::keyClick(F.PageEdit, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(F.ZoomEntry(), zeZoom100);

  EXPECT_FALSE(F.Thumbnails());
  QTest::keyClick(&F, Qt::Key_F4);
  EXPECT_TRUE(F.Thumbnails());
  EXPECT_TRUE(F.ActThumbnails->isChecked());
  QTest::keyClick(&F, Qt::Key_F4);
  EXPECT_FALSE(F.Thumbnails());

  // Ctrl+S opens the save dialog, Ctrl+P the print dialog (or, with no printer,
  // the message that says so).
  bool Saw = false;
  WhenModal<TRLSaveDialog>([&](TRLSaveDialog* D) {
    Saw = true;
    D->reject();
  });
  QTest::keyClick(&F, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(Saw) << "Ctrl+S";
  Saw = false;
  WhenModal<QDialog>([&](QDialog* D) {
    Saw = D != &F;
    D->reject();
  });
  QTest::keyClick(&F, Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(Saw) << "Ctrl+P";
  EXPECT_TRUE(F.isVisible());
}

TEST_F(PreviewBars, WheelAndArrowsGoOnToTheNextPageAtAPageEdge) {
  auto Store = MakeStore(3);
  TRLPreviewForm F(Store.get());
  ShowSized(F);
  QWidget* Port = F.ScrollArea(0)->viewport();
  QScrollBar* V = F.ScrollArea(0)->verticalScrollBar();
  const QPoint Mid = Port->rect().center();
  ASSERT_GT(V->maximum(), 200);

  Wheel(Port, Mid, -120);
  EXPECT_GT(V->value(), 0) << "inside the page the wheel scrolls";
  EXPECT_EQ(F.PageIndex(), 0);
  V->setValue(V->maximum());
  Wheel(Port, Mid, -120);
  EXPECT_EQ(F.PageIndex(), 1) << "at the bottom it turns the page";
  EXPECT_EQ(V->value(), 0);
  Wheel(Port, Mid, 120);
  EXPECT_EQ(F.PageIndex(), 0) << "at the top it goes back";
  EXPECT_EQ(V->value(), V->maximum()) << "to the previous page's bottom";
  // A touch pad's small steps: a whole notch's worth turns the page once.
  V->setValue(V->maximum());
  Wheel(Port, Mid, -40);
  Wheel(Port, Mid, -40);
  EXPECT_EQ(F.PageIndex(), 0);
  Wheel(Port, Mid, -40);
  EXPECT_EQ(F.PageIndex(), 1);

  // The arrows do the same at the edges, 10 pixels at a time inside.
  QTest::keyClick(&F, Qt::Key_Down);
  EXPECT_EQ(V->value(), 10);
  QTest::keyClick(&F, Qt::Key_Up);
  QTest::keyClick(&F, Qt::Key_Up);
  EXPECT_EQ(F.PageIndex(), 0);
  EXPECT_EQ(V->value(), V->maximum());
  QTest::keyClick(&F, Qt::Key_Down);
  EXPECT_EQ(F.PageIndex(), 1);
  EXPECT_EQ(V->value(), 0);
  // The last page's bottom is the end.
  F.LastPage();
  V->setValue(V->maximum());
  Wheel(Port, Mid, -120);
  QTest::keyClick(&F, Qt::Key_Down);
  EXPECT_EQ(F.PageIndex(), 2);
  EXPECT_EQ(V->value(), V->maximum());
}

TEST_F(PreviewBars, CtrlWheelZoomsAboutThePointer) {
  auto Store = MakeStore(1);
  TRLPreviewForm F(Store.get());
  ShowSized(F);
  QWidget* Port = F.ScrollArea(0)->viewport();
  TRLPreviewView* View = F.View();
  const QPoint At(Port->width() / 3, Port->height() / 2);
  auto PagePoint = [&] { return QPointF(View->mapFrom(Port, At) - View->PageRect(0).topLeft()) / F.Scale(); };
  const QPointF Before = PagePoint();
  Wheel(Port, At, 120, Qt::ControlModifier);
  EXPECT_EQ(F.ZoomEntry(), zeZoom150);
  Wheel(Port, At, 120, Qt::ControlModifier);
  EXPECT_EQ(F.ZoomEntry(), zeZoom200);
  const QPointF After = PagePoint();
  EXPECT_NEAR(After.x(), Before.x(), 2.0);
  EXPECT_NEAR(After.y(), Before.y(), 2.0);
  Wheel(Port, At, -120, Qt::ControlModifier);
  EXPECT_EQ(F.ZoomEntry(), zeZoom150);
  EXPECT_NEAR(PagePoint().y(), Before.y(), 2.0);
  EXPECT_EQ(F.PageIndex(), 0);
}

TEST_F(PreviewBars, FindBarGoesBothWaysMarksThePageAndCounts) {
  auto Store = std::make_unique<TRLGraphicStorage>(&test::kOwner);
  Store->Add(MakePage(1, {"Parafuso", "Porca", "parafuso"}));
  Store->Add(MakePage(2, {"Arroz"}));
  Store->Add(MakePage(3, {"Parafuso sextavado"}));
  // A match at the foot of the page, where the bar would cover it if it lay over
  // the pages.
  auto FootOwned = MakePage(4);
  auto* Foot = FootOwned.get();
  Foot->TextRectEx(Rect(19, 1080, 400, 1094), 19, 1080, "parafuso do fim", MetaTextAlignmentLeft,
                   MetaTextLayoutTop, 0);
  Store->Add(std::move(FootOwned));
  test::FinishStore(*Store);

  TRLPreviewForm F(Store.get());
  ShowSized(F);
  QTest::keyClick(&F, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(F.FindBar->isVisible());
  EXPECT_TRUE(F.FindBar->TextEdit->hasFocus());
  QTest::keyClicks(F.FindBar->TextEdit, QStringLiteral("parafuso"));
  QTest::keyClick(F.FindBar->TextEdit, Qt::Key_Return);
  F.FinishCounting();
  ASSERT_TRUE(F.MatchesCounted());
  EXPECT_EQ(F.MatchTotal(), 4);
  // Each step: page shown, count shown, matches marked on that page.
  struct Step {
    const char* What;
    std::function<void()> Do;
    int Page, Number, Marks;
  };
  const Step Steps[] = {
      {"Enter (first)", [] {}, 0, 1, 2},
      {"F3", [&] { QTest::keyClick(F.FindBar->TextEdit, Qt::Key_F3); }, 0, 2, 2},
      {"next button", [&] { F.FindBar->NextButton->click(); }, 2, 3, 1},
      {"Enter", [&] { QTest::keyClick(F.FindBar->TextEdit, Qt::Key_Return); }, 3, 4, 1},
      {"F3 wraps", [&] { QTest::keyClick(&F, Qt::Key_F3); }, 0, 1, 2},
      {"Shift+F3 wraps back", [&] { QTest::keyClick(&F, Qt::Key_F3, Qt::ShiftModifier); }, 3, 4, 1},
      {"previous button", [&] { F.FindBar->PreviousButton->click(); }, 2, 3, 1},
      {"Shift+Enter", [&] { QTest::keyClick(F.FindBar->TextEdit, Qt::Key_Return, Qt::ShiftModifier); }, 0, 2, 2},
      {"Shift+F3", [&] { QTest::keyClick(&F, Qt::Key_F3, Qt::ShiftModifier); }, 0, 1, 2},
  };
  for (const Step& S : Steps) {
    S.Do();
    EXPECT_EQ(F.PageIndex(), S.Page) << S.What;
    EXPECT_EQ(F.FindBar->CountLabel->text(), QStringLiteral("%1 de 4").arg(S.Number)) << S.What;
    EXPECT_EQ(int(F.View()->Matches().size()), S.Marks) << S.What;
  }
  // On the last page the match at the foot is scrolled into view above the bar.
  F.FindBar->PreviousButton->click();
  ASSERT_EQ(F.PageIndex(), 3);
  QApplication::processEvents();
  const QRect Match = F.View()->MapRect(3, F.LastHit()->Bounds);
  const QRect InWindow(F.View()->mapTo(&F, Match.topLeft()), Match.size());
  EXPECT_LE(InWindow.bottom(), F.FindBar->geometry().top());
  EXPECT_GE(InWindow.top(), F.ScrollArea(0)->mapTo(&F, QPoint(0, 0)).y());
  // The marks are painted: yellow over the page's white.
  const QImage Shot = F.View()->grab(Match).toImage();
  const QColor C(Shot.pixel(Shot.width() - 3, Shot.height() / 2));
  EXPECT_TRUE(C.blue() < 200 && C.red() > 200) << C.name().toStdString();

  // A new text starts a new count; a text that is nowhere says so.
  F.FindBar->TextEdit->setText(QStringLiteral("Arroz"));
  EXPECT_TRUE(F.FindBar->CountLabel->text().isEmpty());
  F.FindBar->NextButton->click();
  F.FinishCounting();
  EXPECT_EQ(F.PageIndex(), 1);
  EXPECT_EQ(F.FindBar->CountLabel->text(), QStringLiteral("1 de 1"));
  F.FindBar->TextEdit->setText(QStringLiteral("Feijoada"));
  F.FindBar->NextButton->click();
  EXPECT_FALSE(F.FindBar->StatusLabel->text().isEmpty());

  // Escape closes the bar first (its marks go with it), then the window.
  QTest::keyClick(F.FindBar->TextEdit, Qt::Key_Escape);
  EXPECT_FALSE(F.FindBar->isVisible());
  EXPECT_TRUE(F.isVisible());
  EXPECT_TRUE(F.View()->Matches().empty());
  QTest::keyClick(&F, Qt::Key_Escape);
  EXPECT_FALSE(F.isVisible());
}

// The count and "not found" appear in a place of their own: the controls before
// them stay where they are, and the longest count is shown whole.
TEST_F(PreviewBars, FindBarControlsStayInPlaceWhateverItTells) {
  TRLFindBar Bar;
  Bar.resize(800, Bar.sizeHint().height());
  Bar.show();
  QApplication::processEvents();
  auto Places = [&] {
    std::vector<QRect> R;
    for (QWidget* W : std::initializer_list<QWidget*>{Bar.TextEdit, Bar.PreviousButton, Bar.NextButton, Bar.CaseCheck,
                                                      Bar.CloseButton})
      R.push_back(W->geometry());
    return R;
  };
  const std::vector<QRect> Empty = Places();
  const struct {
    const char* What;
    int Number, Total;
    bool NotFound;
  } Cases[] = {{"3 de 17", 3, 17, false}, {"0 de 0 and not found", 0, 0, true}, {"a million", 1000000, 1000000, false}};
  for (const auto& C : Cases) {
    Bar.SetCount(C.Number, C.Total);
    Bar.SetNotFound(C.NotFound);
    QApplication::processEvents();
    EXPECT_EQ(Places(), Empty) << C.What;
    EXPECT_GE(Bar.CountLabel->width(), Bar.CountLabel->fontMetrics().horizontalAdvance(Bar.CountLabel->text()))
        << C.What;
    if (C.NotFound) {
      EXPECT_GE(Bar.StatusLabel->width(), Bar.StatusLabel->fontMetrics().horizontalAdvance(Bar.StatusLabel->text()));
    }
  }
}

TEST_F(PreviewBars, ThumbnailsPaintWhatIsInViewAndFollowThePage) {
  auto Store = MakeStore(400);
  TRLPreviewForm F(Store.get());
  ShowSized(F, {900, 700});
  TRLThumbnailPanel* Panel = F.ThumbnailPanel;
  EXPECT_FALSE(Panel->isVisible()) << "hidden by default";
  F.ActThumbnails->trigger();
  ASSERT_TRUE(Panel->isVisible());
  const auto [First, Last] = Panel->VisibleRange();
  ASSERT_EQ(First, 0);
  ASSERT_GE(Last, 1);
  // Drawn lazily: placeholders first, then the idle timer paints what is in view.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Panel->HasThumbnail(Last); }, 5000));
  EXPECT_EQ(Panel->CachedCount(), Last + 1) << "nothing beyond the view is drawn";
  EXPECT_FALSE(Panel->HasThumbnail(Last + 1));
  QImage Shot = Panel->viewport()->grab().toImage();
  EXPECT_GT(NonWhite(Shot.copy(Panel->ThumbRect(0).adjusted(1, 1, -1, -1))), 3) << "the page's text shows";

  // A click shows that page; a page turn scrolls the panel to it.
  QTest::mouseClick(Panel->viewport(), Qt::LeftButton, {}, Panel->ItemRect(1).center());
  EXPECT_EQ(F.PageIndex(), 1);
  F.GoToPage(300);
  EXPECT_EQ(Panel->Current(), 300);
  const auto [First2, Last2] = Panel->VisibleRange();
  EXPECT_TRUE(First2 <= 300 && 300 <= Last2);

  // Scrolling through every page keeps the cache bounded: far pages are dropped.
  const int PerThumb = Panel->ThumbSize().width() * Panel->ThumbSize().height() * 4 / 1024 + 1;
  for (int Top = 0; Top <= Panel->verticalScrollBar()->maximum(); Top += Panel->viewport()->height()) {
    Panel->verticalScrollBar()->setValue(Top);
    Panel->RenderVisible();
  }
  EXPECT_TRUE(Panel->HasThumbnail(399));
  EXPECT_FALSE(Panel->HasThumbnail(0));
  EXPECT_LE(Panel->CachedCount(), TRLThumbnailPanel::CacheKiB / PerThumb);
  EXPECT_GT(Panel->CachedCount(), 20);
  F.ActThumbnails->trigger();
  EXPECT_FALSE(Panel->isVisible());
  // Opened on a later page, the panel starts at that page.
  F.GoToPage(350);
  QTest::keyClick(&F, Qt::Key_F4);
  const auto [First3, Last3] = Panel->VisibleRange();
  EXPECT_TRUE(First3 <= 350 && 350 <= Last3) << First3 << ".." << Last3;
}

}  // namespace
}  // namespace folha
