// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/RLSpoolFilter.h"

#include <QCoreApplication>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMetaCanvas.h"
#include "pages/RLPageStore.h"
#include "pages/RLTextFace.h"
#include "report/RLExport.h"

namespace folha {

TRect SpoolPrinterRect(const TRLPrinterMetrics& M, TRLMetaOrientation O, double W, double H) {
  TRect R;
  if (O == MetaOrientationLandscape) {
    R.Right = RLRound(M.PPIX * H / kMillimetresPerInch);
    R.Bottom = RLRound(W * M.PPIY / kMillimetresPerInch);
    R.Left -= M.MarginBottom;
    R.Right -= M.MarginBottom;
    R.Top -= M.OffsetLeft;
    R.Bottom -= M.OffsetLeft;
  } else {
    R.Right = RLRound(M.PPIX * W / kMillimetresPerInch);
    R.Bottom = RLRound(M.PPIY * H / kMillimetresPerInch);
    R.Left -= M.OffsetLeft;
    R.Right -= M.OffsetLeft;
    R.Top -= M.OffsetTop;
    R.Bottom -= M.OffsetTop;
  }
  return R;
}

TRLSpoolFilter::TRLSpoolFilter() = default;

TRLSpoolFilter::~TRLSpoolFilter() {
  WaitForBackgroundRun();
  // A job still open here belongs to a run that never ended: none of it is sent.
  if (FJobBegun) RLPrinter().AbortDoc();
}

QString PrintJobName(TRLGraphicStorage* Storage) {
  const std::string Title = Storage ? Storage->Title() : std::string();
  if (!Title.empty()) return FromAnsi(Title);
  return QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
}

void TRLSpoolFilter::OpenDocument() {
  FDocStarted = false;
  FPagePending = false;
  RLPrinter().SetJobName(PrintJobName(PageStore));
  SetPaper(PageStore->Orientation(), PageStore->PaperWidth(), PageStore->PaperHeight());
}

void TRLSpoolFilter::EndJob(bool Completed) {
  FPagePending = false;
  if (!FJobBegun) return;
  FJobBegun = false;
  if (Completed)
    RLPrinter().EndDoc();
  else
    RLPrinter().AbortDoc();
}

void TRLSpoolFilter::CloseDocument() {
  FDocStarted = false;
  EndJob(true);
}

// A failed run's pages painted so far are not sent as if they were the report.
void TRLSpoolFilter::AbortDocument() {
  FDocStarted = false;
  EndJob(false);
}

void TRLSpoolFilter::AdvancePage() { FPagePending = true; }

void TRLSpoolFilter::WritePage(TRLGraphicSurface* Page) {
  SetPaper(Page->Orientation(), Page->PaperWidth(), Page->PaperHeight());
  TRLPrinterWrapper& P = RLPrinter();
  if (!FJobBegun) {
    // A new job starts on a fresh sheet of its own.
    P.BeginDoc();
    FJobBegun = true;
  } else if (FPagePending) {
    P.NewPage();
  }
  FPagePending = false;
  PaintPage(P.Canvas(), Page);
}

void TRLSpoolFilter::SetPaper(TRLMetaOrientation O, double W, double H) {
  if (FDocStarted && W == FPaperWidth && H == FPaperHeight && O == FOrientation) return;
  FPaperWidth = W;
  FPaperHeight = H;
  FOrientation = O;
  if (FDocStarted) {
    FDocStarted = false;
    EndJob(true);
  }
  TRLPrinterWrapper& P = RLPrinter();
  // Said at once, not only when the first page would be printed.
  if (!P.HasPrinter()) throw ERLError(NoPrinterMessage().toStdString());
  P.SetPaper(O == MetaOrientationLandscape, W, H);
  FPrinterRect = SpoolPrinterRect(P.Metrics(), O, W, H);
  FDocStarted = true;
}

namespace {

// Part of an object's drawing that differs from painting on screen: every
// mapped rectangle is at least one pixel, and clip marks use the filter's stack.
void SpoolObject(TCanvas& C, const TRLGraphicObject& Obj, const TRLPageMapping& Map, TRect& Clip,
                 std::vector<TRect>& Stack) {
  const double XS = Map.XScale, YS = Map.YScale;
  VisitObject(Obj, TRLOverload{
      [&](const TRLTextObject& T) {
        const TRect R = Map.SolidRect(T.FBoundsRect);
        FromMetaBrush(T.FBrush, C.Brush());
        FromMetaFont(T.FFont, T.FontName(), C.Font(), YS);
        C.SetTextPixels(RLTextPixels(T.FFont) * YS);  // as on screen: the exact size
        CanvasTextRectEx(C, R, Map.X(T.FOrigin.X), Map.Y(T.FOrigin.Y), T.GetDisplayText(), T.FAlignment,
                         T.FLayout, T.FTextFlags);
      },
      [&](const TRLFillRectObject& F) {
        FromMetaBrush(F.FBrush, C.Brush());
        C.FillRect(Map.SolidRect(F.FBoundsRect));
      },
      [&](const TRLEllipseObject& E) {
        const TRect R = Map.SolidRect(E.FBoundsRect);
        FromMetaPen(E.FPen, C.Pen());
        ScalePenWidth(C.Pen(), XS);
        FromMetaBrush(E.FBrush, C.Brush());
        C.Ellipse(R.Left, R.Top, R.Right, R.Bottom);
      },
      [&](const TRLImageObject& I) {
        CanvasStretchDraw(C, Map.SolidRect(I.FBoundsRect), I.FData, I.FIntegralWidth);
      },
      [&](const TRLSetClipRectObject& S) {
        Stack.push_back(Clip);
        Clip = Map.SolidRect(S.FBoundsRect);
        CanvasSetClipRect(C, Clip);
      },
      [&](const TRLResetClipRectObject&) {
        // An unmatched reset finds the stack empty and keeps the page's clipping.
        if (!Stack.empty()) {
          Clip = Stack.back();
          Stack.pop_back();
        }
        CanvasSetClipRect(C, Clip);
      },
      // These already draw as the printer needs them (pixels and rectangles keep
      // their one-pixel minimum on every canvas).
      [&](const TRLPixelObject& O) { PaintObject(C, O, Map); },
      [&](const TRLLineObject& O) { PaintObject(C, O, Map); },
      [&](const TRLRectangleObject& O) { PaintObject(C, O, Map); },
      [&](const TRLPolygonObject& O) { PaintObject(C, O, Map); },
      [&](const TRLPolylineObject& O) { PaintObject(C, O, Map); },
  });
}

}  // namespace

void TRLSpoolFilter::PaintPage(TCanvas& Canvas, TRLGraphicSurface* Page) {
  const TRLPageMapping Map = TRLPageMapping::Into(FPrinterRect, Page->FWidth, Page->FHeight);
  TRect Clip = FPrinterRect;
  CanvasSetClipRect(Canvas, Clip);
  FClipStack.clear();
  try {
    for (int I = 0; I < Page->ObjectCount(); ++I) SpoolObject(Canvas, *Page->Objects(I), Map, Clip, FClipStack);
  } catch (...) {
    CanvasResetClipRect(Canvas);
    FClipStack.clear();
    throw;
  }
  CanvasResetClipRect(Canvas);
  FClipStack.clear();
}

TRLSpoolFilter* SpoolFilter() {
  // Lives until the process ends; it never enters the print dialog's list since
  // it has neither a display name nor a component name.
  static TRLSpoolFilter* instance = new TRLSpoolFilter();
  return instance;
}

void PrintPages(TRLGraphicStorage* Storage, TRLCustomPrintFilter* Filter, int FirstPage,
                int LastPage, bool InBackground) {
  TRLExport Print;
  Print.Pages = Storage;
  Print.Filter = Filter ? Filter : SpoolFilter();
  Print.FromPage = FirstPage;
  Print.ToPage = LastPage;
  Print.InBackground = InBackground;
  RunExport(Print);
}

}  // namespace folha
