#include "report/RLReport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>

#include "db/RLQuery.h"
#include "filters/RLPipeline.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMetaVCL.h"
#include "report/RLPreview.h"
#include "report/RLReportProgress.h"

namespace folha {
namespace {

// The long time format without its time-zone part: the pack shows the wall
// clock only ("14:03:07", not "14:03:07 UTC").
QString LongTimeFormatWithoutZone(const QLocale& Locale) {
  const QString Format = Locale.timeFormat(QLocale::LongFormat);
  QString Out;
  bool Quoted = false;
  for (QChar C : Format) {
    if (C == QLatin1Char('\'')) Quoted = !Quoted;
    if (!Quoted && C == QLatin1Char('t')) continue;
    Out += C;
  }
  // And the brackets or comma that set the zone apart ("H:mm:ss (t)", "HH:mm:ss, t").
  static const QRegularExpression Leftovers(QStringLiteral("\\(\\s*\\)|\\[\\s*\\]|^[\\s,]+|[\\s,]+$"));
  return Out.remove(Leftovers).simplified();
}

}  // namespace

// ---- controls --------------------------------------------------------------

TRLCustomControl::TRLCustomControl(TRLBand* Parent, std::string AName)
    : Name(std::move(AName)), FBand(Parent) {
  if (FBand) FBand->AddControl(this);
}

TRLReport* TRLCustomControl::Report() const { return FBand ? FBand->Report() : nullptr; }

void TRLCustomControl::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  FLeft = Left;
  FTop = Top;
  FWidth = Width;
  FHeight = Height;
}

void TRLCustomControl::SaveDesignBounds() {
  FDesignLeft = FLeft;
  FDesignTop = FTop;
  FDesignWidth = FWidth;
  FDesignHeight = FHeight;
}

void TRLCustomControl::RestoreDesignBounds() {
  SetBounds(FDesignLeft, FDesignTop, FDesignWidth, FDesignHeight);
}

void TRLCustomControl::DrawFrame(TRLGraphicSurface& Surface) {
  NewGroupId();
  // Default borders draw no side, but leave the surface's pen and brush set:
  // later objects of this control record them.
  Surface.SetPen(TPen{clBlack, pmCopy, psSolid, 1});
  Surface.SetBrush(TBrush{clBlack, bsSolid});
}

void TRLCustomText::CalcSize() {
  FPrintIt = Visible;
  FTextWidth = FTextHeight = -1;
  std::string Text = InternalText();
  if (BeforePrint) BeforePrint(this, Text, FPrintIt);
  if (!FPrintIt) return;
  Caption = std::move(Text);
  if (AutoSize) {
    RLTextExtent(Font, Caption + " ", FTextWidth, FTextHeight);
    if (Alignment == taRightJustify) FLeft = FLeft + FWidth - FTextWidth;
    FWidth = FTextWidth;
    FHeight = FTextHeight;
  }
}

namespace {
bool SameFont(const TFont& A, const TFont& B) {
  return A.Name == B.Name && A.Size == B.Size && A.Height == B.Height && A.Style == B.Style &&
         A.Pitch == B.Pitch && A.Charset == B.Charset && A.PixelsPerInch == B.PixelsPerInch;
}
}  // namespace

int32_t TRLCustomText::HalfBlank() {
  if (FHalf < 0 || !SameFont(FHalfFont, Font)) {
    FHalfFont = Font;
    FHalf = RLTextWidth(Font, " ") / 2;
  }
  return FHalf;
}

void TRLCustomText::Draw(TRLGraphicSurface& Surface) {
  DrawFrame(Surface);
  NewGroupId();
  Surface.SetFont(Font);
  const TRect R = BoundsRect();
  const int32_t Half = HalfBlank();
  // The text's own size matters only for the alignments and layouts that use it.
  int32_t X = R.Left + Half;
  if (Alignment == taRightJustify || Alignment == taCenter) {
    const int32_t W = FTextWidth >= 0 ? FTextWidth : Surface.TextWidth(Caption + " ");
    X = Alignment == taRightJustify ? R.Right - W + Half : (R.Left + R.Right - W) / 2 + Half;
  }
  int32_t Y = R.Top;
  if (Layout == tlCenter || Layout == tlBottom) {
    const int32_t H = FTextHeight >= 0 ? FTextHeight : Surface.TextHeight(Caption + " ");
    Y = Layout == tlCenter ? (R.Top + R.Bottom - H) / 2 : R.Bottom - H;
  }
  Surface.Brush().Style = bsClear;
  // Fixed-size texts are kept whole but clipped to their rectangle when painted;
  // auto-sized ones are never cut.
  const TRLMetaTextFlags Flags =
      AutoSize ? (MetaTextFlagAutoSize | MetaTextFlagKeepWhole) : MetaTextFlagKeepWhole;
  Surface.TextRectEx(R, X, Y, Caption, ToMetaTextAlignment(Alignment),
                     ToMetaTextLayout(Layout), Flags);
}

std::string TRLDBText::InternalText() const {
  TQuery* Query = DataSource;
  if (!Query && Report()) Query = Report()->DataSource;
  if (!Query || !Query->Active() || Query->Eof()) return {};
  const TField* Field = FindDataField(*Query);
  return Field ? Field->DisplayText() : std::string();
}

const TField* TRLDBText::FindDataField(const TQuery& Query) const {
  const TRLReport* R = Report();
  const uint64_t Run = R && R->Running() ? R->RunSerial() : 0;
  if (Run != 0 && Run == FFieldRun && &Query == FFieldQuery && DataField == FFieldName) return FField;
  const TField* Field = Query.FindField(DataField);
  if (Field && Run != 0) {  // a field not found is asked for again: it may come
    FFieldRun = Run;
    FFieldQuery = &Query;
    FFieldName = DataField;
    FField = Field;
  }
  return Field;
}

std::string TRLSystemInfo::InternalText() const {
  const TRLReport* R = Report();
  if (!R) return {};
  const QLocale Locale = R->TextLocale();
  switch (Info) {
    case itDate:
      return ToAnsi(Locale.toString(R->StartInstant().date(), QLocale::ShortFormat));
    case itHour:
      return ToAnsi(Locale.toString(R->StartInstant().time(), LongTimeFormatWithoutZone(Locale)));
    case itPageNumber:
      return std::to_string(R->FirstPageNumber + R->PageCount());
  }
  return {};
}

void TRLDraw::Draw(TRLGraphicSurface& Surface) {
  DrawFrame(Surface);
  NewGroupId();
  Surface.SetBrush(Brush);
  Surface.SetPen(Pen);
  // The right and bottom edges are inclusive on the canvas, hence one less.
  const TRect R = Rect(FLeft, FTop, FLeft + FWidth - 1, FTop + FHeight - 1);
  Surface.Polygon({TPoint{R.Left, R.Top}, TPoint{R.Right, R.Top}, TPoint{R.Right, R.Bottom},
                   TPoint{R.Left, R.Bottom}});
}

// ---- bands -----------------------------------------------------------------

TRLBand::TRLBand(TRLReport* Parent, std::string AName, TRLBandType Type)
    : Name(std::move(AName)), BandType(Type), FReport(Parent) {
  if (FReport) FReport->AddBand(this);
}

TRLBand::~TRLBand() = default;

void TRLBand::SetBounds(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  FLeft = Left;
  FTop = Top;
  FWidth = Width;
  FHeight = Height;
}

// ---- report ----------------------------------------------------------------

TRLReport::TRLReport(std::string AName) : Name(std::move(AName)) {
  Font.Name = "Arial";
  Font.SetHeight(-13);
  Font.Color = clBlack;
  FStorage = new TRLGraphicStorage(nullptr);
  FStorage->AddReference(this);
}

TRLReport::~TRLReport() {
  delete FProgressForm;
  // A preview or filter still registered keeps the store alive; otherwise this frees it.
  if (FStorage) FStorage->RemoveReference(this);
}

void TRLReport::StorageDestroyed(TRLGraphicStorage* Storage) {
  if (Storage == FStorage) FStorage = nullptr;
}

bool TRLReport::GuiAvailable() const {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

int32_t TRLReport::BandLimit() const {
  int32_t Limit = PageHeight - MarginBottom;
  for (const auto& B : FBands)
    if (B->BandType == btFooter && B->Visible) Limit -= B->FHeight;
  return Limit;
}

void TRLReport::Reset() {
  if (!FStorage) {
    FStorage = new TRLGraphicStorage(nullptr);
    FStorage->AddReference(this);
  }
  FStorage->Clear();
  FState = rsIdle;
  FCanceled = false;
  FPageCount = 0;
  FPredicted = -1;
  FLastError.clear();
}

void TRLReport::SetStoreSettings(int PageCount) {
  FStorage->SetFirstPageNumber(FirstPageNumber);
  FStorage->SetLastPageNumber(PageCount + FirstPageNumber - 1);
  FStorage->SetTitle(Title);
  FStorage->SetOrientation(MetaOrientationPortrait);
  FStorage->SetPaperWidth(PaperWidthMM);
  FStorage->SetPaperHeight(PaperHeightMM);
}

bool TRLReport::Prepare() {
  // Events handled once per row may lead back here; the run going on owns the pages.
  if (FState == rsWriting || FState == rsClosing) return false;
  bool Result = false;
  try {
    Reset();
    InternalPrepare();
    if (FCanceled) {
      FState = rsIdle;
    } else {
      if (FPredicted < 0) SetStoreSettings(FPageCount);
      Result = true;
    }
  } catch (const ERLAbort&) {
    FState = rsIdle;
    FCanceled = true;
  } catch (const std::exception& E) {
    FState = rsIdle;
    ShowError(E.what());
  }
  FSettingsHold.reset();
  if (FPageOpen) {  // a failure left a page half built: it is not stored
    FWorkSurface.Clear();
    FWorkSurface.Close();
    FPageOpen = false;
  }
  delete FProgressForm;
  FProgressForm = nullptr;
  return Result;
}

void TRLReport::InternalPrepare() {
  FState = rsWriting;
  FStartInstant = Clock ? Clock() : QDateTime::currentDateTime();
  FRunLocale = QLocale();
  static std::atomic<uint64_t> RunSerials{0};
  FRunSerial = ++RunSerials;
  const bool Gui = !Batch && GuiAvailable();
  if (Gui && ShowProgress) {
    FProgressForm = new TfrmRLReportProgress();
    FProgressForm->OnCancel = [this] { FCanceled = true; };
    FProgressForm->show();
  }

  for (int T = 0; T < BandTypeCount; ++T) FSorted[T] = PrintOrder(static_cast<TRLBandType>(T));

  FRow = MarginTop;
  std::fill(std::begin(FPrinted), std::end(FPrinted), false);

  TQuery* Query = DataSource;
  int Count = 0;
  if (Query) {
    if (!Query->Active()) Query->Open();
    Count = Query->RecordCount();
    Query->First();
  }
  if (FProgressForm) FProgressForm->SetMax(Count);
  if (Query && (PageSink || SettingsFirst)) {
    if (const std::optional<int> Pages = PredictPageCount(Count)) {
      FPredicted = *Pages;
      SetStoreSettings(FPredicted);
      FSettingsHold = std::make_unique<TRLSettingsHold>(*FStorage);
      if (HandingOff() && !PageSink->BeginPages(*FStorage, FPredicted)) FCanceled = true;
    }
  }
  int Row = 0;
  // The window's events (its Cancel button, repaints) are seen at least once a
  // frame; taking them after every line cost a third of a large preparation.
  QElapsedTimer EventsClock;
  while (Query && !Query->Eof() && !FCanceled) {
    PrintBands(btDetail);
    ++Row;
    if (FProgressForm) {
      FProgressForm->StepProgress();
      FProgressForm->SetPage(FirstPageNumber + FPageCount);
    }
    if (Gui && (!EventsClock.isValid() || EventsClock.hasExpired(16))) {
      QCoreApplication::processEvents();
      EventsClock.start();
    }
    if (OnProgress) OnProgress(Row, Count, FirstPageNumber + FPageCount);
    Query->Next();
  }

  // A run that stopped taking pages wants no more of them.
  if (FCanceled && HandingOff()) return;
  FState = rsClosing;
  PrintBands(btSummary);
  if (FPageOpen) ClosePage();
  if (FPredicted >= 0 && !FCanceled && FPageCount != FPredicted)
    throw ERLError("Internal error: the report made " + std::to_string(FPageCount) + " pages, " +
                   std::to_string(FPredicted) + " were expected");
  FState = rsReady;
}

void TRLReport::PrintBands(TRLBandType Type) {
  for (TRLBand* B : FSorted[Type]) PrintBand(B);
}

void TRLReport::OpenPage() {
  FRow = MarginTop;
  for (int T = 0; T < BandTypeCount; ++T)
    if (T != btTitle) FPrinted[T] = false;
  FWorkSurface.FWidth = PageWidth;
  FWorkSurface.FHeight = PageHeight;
  FWorkSurface.Open();
  FWorkSurface.Clear();
  FPageOpen = true;
  FOpeningPage = true;
  try {
    for (TRLBandType T : {btHeader, btTitle, btColumnHeader})
      if (!FPrinted[T]) PrintBands(T);
  } catch (...) {
    FOpeningPage = false;
    throw;
  }
  FOpeningPage = false;
  FPrinted[btHeader] = FPrinted[btTitle] = FPrinted[btColumnHeader] = true;
  FPageTop = FRow;
}

void TRLReport::ClosePage() {
  PrintBands(btColumnFooter);
  FRow = BandLimit();
  PrintBands(btFooter);

  auto Page = std::make_unique<TRLGraphicSurface>();
  Page->FWidth = PageWidth;
  Page->FHeight = PageHeight;
  Page->SetOrientation(MetaOrientationPortrait);
  Page->SetPaperWidth(PaperWidthMM);
  Page->SetPaperHeight(PaperHeightMM);
  Page->Open();
  NewGroupId();  // the report's own decorations: transparent, no borders
  Page->MoveSurface(0, 0, FWorkSurface);  // the work surface is cleared for the next page
  FWorkSurface.Close();
  FPageOpen = false;
  if (HandingOff()) {
    // Not stored: the page still reads the store's macros through FStorage.
    Page->FStorage = FStorage;
    const bool More = PageSink->TakePage(std::move(Page), FPageCount + 1);
    ++FPageCount;
    if (!More) FCanceled = true;
    return;
  }
  FStorage->Add(std::move(Page));
  ++FPageCount;
}

std::optional<int> TRLReport::PredictPageCount(int RecordCount) const {
  if (RecordCount < 0) return std::nullopt;
  // The paging of InternalPrepare, OpenPage, ClosePage and PrintBand over the
  // bands' heights, without drawing.
  struct TPaging {
    std::vector<int32_t> Heights[BandTypeCount];
    int32_t Limit = 0, MarginTop = 0;
    int32_t Row = 0, PageTop = 0;
    bool Open = false, Opening = false;
    bool Printed[BandTypeCount] = {};
    int Pages = 0;

    void OpenPage() {
      Row = MarginTop;
      for (int T = 0; T < BandTypeCount; ++T)
        if (T != btTitle) Printed[T] = false;
      Open = true;
      Opening = true;
      for (TRLBandType T : {btHeader, btTitle, btColumnHeader})
        if (!Printed[T]) PrintBands(T);
      Opening = false;
      Printed[btHeader] = Printed[btTitle] = Printed[btColumnHeader] = true;
      PageTop = Row;
    }
    void ClosePage() {
      PrintBands(btColumnFooter);
      Row = Limit;
      PrintBands(btFooter);
      Open = false;
      ++Pages;
    }
    void PrintBand(TRLBandType Type, int32_t H) {
      const bool Footer = Type == btColumnFooter || Type == btFooter;
      if (!Footer && !Opening && Open && H > Limit - Row && Row > PageTop) {
        ClosePage();
        OpenPage();
      }
      if (!Open) OpenPage();
      Row += H;
    }
    void PrintBands(TRLBandType Type) {
      for (int32_t H : Heights[Type]) PrintBand(Type, H);
    }
  } P;
  for (int T = 0; T < BandTypeCount; ++T)
    for (const TRLBand* B : PrintOrder(static_cast<TRLBandType>(T))) P.Heights[T].push_back(B->FHeight);
  P.Limit = BandLimit();
  P.MarginTop = MarginTop;
  P.Row = MarginTop;
  for (int R = 0; R < RecordCount; ++R) P.PrintBands(btDetail);
  P.PrintBands(btSummary);
  if (P.Open) P.ClosePage();
  return P.Pages;
}

void TRLReport::PrintBand(TRLBand* B) {
  const int32_t H = B->FHeight;
  const bool Footer = B->BandType == btColumnFooter || B->BandType == btFooter;
  // A band that does not fit starts a new page, unless the page holds nothing
  // but what Open page put there: a new page would not help, and would repeat forever.
  if (!Footer && !FOpeningPage && FPageOpen && H > BandLimit() - FRow && FRow > FPageTop) {
    ClosePage();
    OpenPage();
  }
  if (!FPageOpen) OpenPage();

  TRLGraphicSurface& S = B->FSurface;
  S.FWidth = B->FWidth;
  S.FHeight = H;
  S.Open();
  S.Clear();
  for (const auto& C : B->FControls) C->SaveDesignBounds();
  struct TRestore {
    TRLBand* Band;
    ~TRestore() {
      for (const auto& C : Band->FControls) C->RestoreDesignBounds();
    }
  } Restore{B};
  for (const auto& C : B->FControls) C->CalcSize();
  for (const auto& C : B->FControls)
    if (C->FPrintIt) C->Draw(S);

  const TRect R = Rect(B->FLeft, FRow, B->FLeft + B->FWidth, FRow + H);
  FWorkSurface.SetClipRect(R);
  NewGroupId();  // the band's own decorations: transparent, no borders
  FWorkSurface.ResetClipRect();
  // The band surface is cleared before its next use: its objects move to the page.
  if (B->FWidth > 0 && H > 0) FWorkSurface.MoveRect(R, S, Rect(0, 0, B->FWidth, H));
  FRow += H;
  S.Close();
}

void TRLReport::ShowError(const std::string& Message) {
  FLastError = Name + ": " + LocaleStrings().LocalizePreparationError + "\n" + Message;
  if (Batch || !GuiAvailable()) return;
  QMessageBox Box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                  MessageText(FLastError), QMessageBox::Ok);
  Box.exec();
}

bool TRLReport::Preview() {
  if (!Prepare()) return false;
  PreviewPages(FStorage);
  return true;
}

std::vector<TRLBand*> TRLReport::PrintOrder(TRLBandType Type) const {
  std::vector<TRLBand*> Bands;
  for (const auto& B : FBands)
    if (B->Visible && B->BandType == Type) Bands.push_back(B.get());
  std::stable_sort(Bands.begin(), Bands.end(), [](const TRLBand* A, const TRLBand* B) { return A->FTop < B->FTop; });
  return Bands;
}

int32_t TRLReport::HeadBandTop(const TRLBand& Band) const {
  int32_t Top = MarginTop;
  for (TRLBandType T : {btHeader, btTitle, btColumnHeader}) {
    for (const TRLBand* B : PrintOrder(T)) {
      if (B == &Band) return Top;
      Top += B->FHeight;
    }
  }
  return -1;
}

TRLTextSlot TextSlotOf(const TRLCustomText& Control) {
  TRLTextSlot S;
  S.Left = (Control.Band() ? Control.Band()->FLeft : 0) + Control.FLeft;
  S.Top = Control.FTop;
  S.Width = Control.FWidth;
  S.Height = Control.FHeight;
  S.AutoSize = Control.AutoSize;
  S.RightAligned = Control.Alignment == taRightJustify;
  return S;
}

TRLTextSlot PageTextSlotOf(const TRLCustomText& Control) {
  TRLTextSlot S = TextSlotOf(Control);
  const TRLBand* B = Control.Band();
  const int32_t Top = B && B->Report() ? B->Report()->HeadBandTop(*B) : -1;
  S.Top += Top < 0 ? 0 : Top;
  return S;
}

}  // namespace folha
