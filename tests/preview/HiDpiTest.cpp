// SPDX-License-Identifier: GPL-3.0-or-later
// The preview on screens of more than one device pixel per logical pixel, and
// its tool bar on a narrow window.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolBar>
#include <QToolButton>

#include "pages/RLConsts.h"
#include "widgets/RLPreview.h"
#include "widgets/RLPreviewView.h"
#include "widgets/RLThumbnailPanel.h"
#include "tests/preview/PreviewTestUtil.h"

namespace folha {
namespace {

using test::MakePage;
using test::MakeStore;

// Neighbouring columns 2k and 2k+1 that differ, over the whole image: a 1x
// paint doubled has none, since each of its pixels becomes two equal columns.
int OddColumnEdges(const QImage& Image) {
  int Edges = 0;
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 1; X < Image.width(); X += 2) Edges += Image.pixel(X, Y) != Image.pixel(X - 1, Y);
  return Edges;
}

// At twice the pixels the page is the paint of twice the zoom, in an image of
// the device's size that draws at the logical size: sharp as 200 % on a 1x
// screen, with edges between the device pixels that a doubled 1x paint lacks.
TEST(PageImage, AtRatioTwoItIsPaintedInDevicePixels) {
  auto Page = MakePage(1, {"Arroz Agulhinha Tipo 1 São José 5kg", "Soja em grão 800g"});
  const QSize Logical(397, 562);  // A4 at 50 %
  const QImage One = RenderPageImage(*Page, Logical, 1);
  const QImage Two = RenderPageImage(*Page, Logical, 2);
  EXPECT_EQ(Two.size(), QSize(794, 1124));
  EXPECT_EQ(Two.devicePixelRatio(), 2.0);
  EXPECT_EQ(Two.deviceIndependentSize(), QSizeF(Logical));
  QImage At200 = RenderPageImage(*Page, Logical * 2, 1);
  At200.setDevicePixelRatio(2);
  EXPECT_TRUE(Two == At200) << "not the paint of twice the zoom";
  const QImage Doubled = One.scaled(Logical * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  EXPECT_EQ(OddColumnEdges(Doubled), 0);
  EXPECT_GT(OddColumnEdges(Two), 200);
}

// The tool bar of an 800-pixel-wide window, as a 1600-pixel-wide one on a 2x
// screen has: every main action stays on it, in each language (the words of
// Print and Save give way first); the zoom box shows its longest fit-mode name
// whole. With room, the words come back.
TEST(PreviewToolBar, MainActionsStayOnANarrowBarAndTheZoomBoxShowsWholeNames) {
  for (TRLLanguage L : {TRLLanguage::Portuguese, TRLLanguage::English, TRLLanguage::French, TRLLanguage::Spanish}) {
    SetRLLanguage(L);
    SCOPED_TRACE(int(L));
    auto Store = MakeStore(3);
    TRLPreviewForm F(Store.get());
    F.setWindowState(Qt::WindowNoState);
    F.resize(800, 600);
    F.show();
    QApplication::processEvents();
    for (QAction* A :
         {F.ActFirst, F.ActPrior, F.ActNext, F.ActLast, F.ActZoomIn, F.ActZoomOut, F.ActPrint, F.ActSave, F.ActFind}) {
      QWidget* W = F.ToolBar->widgetForAction(A);
      ASSERT_NE(W, nullptr);
      EXPECT_TRUE(W->isVisible()) << A->text().toStdString() << " is behind the menu";
      EXPECT_LE(W->geometry().right(), F.ToolBar->width()) << A->text().toStdString();
    }
    EXPECT_TRUE(F.PageEdit->isVisible());
    EXPECT_TRUE(F.ZoomCombo->isVisible());
    EXPECT_TRUE(F.CloseBar->widgetForAction(F.ActClose)->isVisible());

    QStyleOptionComboBox Option;
    Option.initFrom(F.ZoomCombo);
    const QRect Field =
        F.ZoomCombo->style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxEditField, F.ZoomCombo);
    for (int Entry : {zePageWidth, zeWholePage, zeSeveralPages}) {
      const QString Name = F.ZoomCombo->itemText(Entry);
      EXPECT_GE(Field.width(), F.ZoomCombo->fontMetrics().horizontalAdvance(Name)) << Name.toStdString();
    }

    F.resize(1400, 600);
    QApplication::processEvents();
    for (QAction* A : {F.ActPrint, F.ActSave}) {
      auto* Button = qobject_cast<QToolButton*>(F.ToolBar->widgetForAction(A));
      ASSERT_NE(Button, nullptr);
      EXPECT_EQ(Button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << A->text().toStdString();
    }
    for (QAction* A : F.ToolBar->actions()) {
      if (!A->isSeparator()) {
        EXPECT_TRUE(F.ToolBar->widgetForAction(A)->isVisible()) << A->text().toStdString();
      }
    }
  }
  SetRLLanguage(TRLLanguage::Portuguese);
}

// Run by preview_tests_scale2, with QT_SCALE_FACTOR=2: what the preview puts
// on such a screen, the page and the miniatures, is drawn at device pixels.
TEST(PreviewHiDpi, DISABLED_PageAndThumbnailsAreDrawnAtDevicePixels) {
  ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
  SetRLLanguage(TRLLanguage::Portuguese);
  auto Store = MakeStore(3);
  TRLPreviewForm F(Store.get());
  F.setWindowState(Qt::WindowNoState);
  F.resize(800, 600);  // 1600 device pixels wide
  F.show();
  F.SetThumbnails(true);
  QApplication::processEvents();
  for (QAction* A : {F.ActPrint, F.ActSave, F.ActFind}) EXPECT_TRUE(F.ToolBar->widgetForAction(A)->isVisible());

  const QRect Slot = F.View()->PageRect(0);
  const QImage Shown = F.View()->grab(Slot).toImage();
  const QImage* Cached = F.View()->CachedPage(0, 2.0);
  ASSERT_NE(Cached, nullptr);
  EXPECT_EQ(Cached->size(), Slot.size() * 2);
  EXPECT_EQ(Shown.size(), Slot.size() * 2);
  EXPECT_GT(OddColumnEdges(Shown), 20);
  // The screen shows the device-sized image as it is, not scaled (inside the
  // page's outline).
  const QRect Inside(4, 4, Shown.width() - 8, Shown.height() - 8);
  const QImage Expected = RenderPageImage(*Store->Pages(0), Slot.size(), 2).copy(Inside);
  EXPECT_TRUE(Shown.convertToFormat(QImage::Format_RGB32).copy(Inside) == Expected)
      << "the page is not shown at device pixels";

  F.ThumbnailPanel->RenderVisible();
  const QImage* Thumb = F.ThumbnailPanel->Thumbnail(0);
  ASSERT_NE(Thumb, nullptr);
  EXPECT_EQ(Thumb->size(), F.ThumbnailPanel->ThumbSize() * 2);
  EXPECT_EQ(Thumb->devicePixelRatio(), 2.0);
}

}  // namespace
}  // namespace folha
