#include "printing/RLPrinters.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMetaCanvas.h"

namespace folha {

namespace {

// Texts of the printer layer, one line per language of the pack's table.
struct TPrinterTexts {
  const char* NoPrinter;
  const char* JobRefused;
  const char* PageRefused;
};

const TPrinterTexts kPrinterPortuguese = {
    "Nenhuma impressora instalada. Instale uma impressora para imprimir.",
    "A impressora recusou o trabalho de impressão", "A impressora recusou a página"};
const TPrinterTexts kPrinterEnglish = {
    "No printer is installed. Install a printer to print.",
    "The printer refused the print job", "The printer refused the page"};
const TPrinterTexts kPrinterFrench = {
    "Aucune imprimante n'est installée. Installez une imprimante pour imprimer.",
    "L'imprimante a refusé le travail d'impression", "L'imprimante a refusé la page"};
const TPrinterTexts kPrinterSpanish = {
    "No hay ninguna impresora instalada. Instale una impresora para imprimir.",
    "La impresora rechazó el trabajo de impresión", "La impresora rechazó la página"};

const TPrinterTexts& PrinterTexts() {
  switch (RLLanguage()) {
    case TRLLanguage::Portuguese: return kPrinterPortuguese;
    case TRLLanguage::French: return kPrinterFrench;
    case TRLLanguage::Spanish: return kPrinterSpanish;
    case TRLLanguage::English: break;
  }
  return kPrinterEnglish;
}

// A standard page size whose width and height together differ from W x H
// (portrait, millimetres) by less than 0.01 mm, else a custom size of exactly W x H.
QPageSize PageSizeFor(double W, double H) {
  for (int Id = 0; Id <= QPageSize::LastPageSize; ++Id) {
    if (Id == QPageSize::Custom) continue;
    const QSizeF S = QPageSize::size(static_cast<QPageSize::PageSizeId>(Id), QPageSize::Millimeter);
    if (std::fabs(S.width() - W) + std::fabs(S.height() - H) < 0.01)
      return QPageSize(static_cast<QPageSize::PageSizeId>(Id));
  }
  return QPageSize(QSizeF(W, H), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
}

}  // namespace

TRLPrinterMetrics FallbackPrinterMetrics() { return TRLPrinterMetrics{}; }

QString NoPrinterMessage() { return QString::fromUtf8(PrinterTexts().NoPrinter); }

struct TRLPrinterWrapper::TImpl {
  // Created lazily: a QPrinter needs the Qt application and asks CUPS for the
  // default printer when it is made.
  std::unique_ptr<QPrinter> Printer;
  std::unique_ptr<QPainter> Painter;
  std::unique_ptr<TCanvas> Canvas;
  QString Selected;  // set by SetPrinterName; empty means the system default
  QString OutputFile;
  int Copies = 1;
  bool Landscape = false;
  double PaperWidth = 210.0, PaperHeight = 297.0;
  int Jobs = 0;

  QString EffectiveName() const {
    if (!Selected.isEmpty()) return Selected;
    return DefaultPrinterName();
  }

  // Brings the printer in line with the settings; a new QPrinter when the queue
  // changed, so that its resolution and margins are the new queue's.
  QPrinter& Ready() {
    const QString Name = EffectiveName();
    if (!Printer || (OutputFile.isEmpty() && Printer->printerName() != Name)) {
      const QPrinterInfo Info = QPrinterInfo::printerInfo(Name);
      Printer = Info.isNull() ? std::make_unique<QPrinter>(QPrinter::HighResolution)
                              : std::make_unique<QPrinter>(Info, QPrinter::HighResolution);
    }
    if (!OutputFile.isEmpty()) {
      Printer->setOutputFormat(QPrinter::PdfFormat);
      Printer->setOutputFileName(OutputFile);
    } else if (Printer->outputFormat() != QPrinter::NativeFormat || !Printer->outputFileName().isEmpty()) {
      Printer->setOutputFileName(QString());
      Printer->setOutputFormat(QPrinter::NativeFormat);
      if (!Name.isEmpty()) Printer->setPrinterName(Name);
    }
    Printer->setCopyCount(Copies);
    Printer->setPageSize(PageSizeFor(PaperWidth, PaperHeight));
    Printer->setPageOrientation(Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    return *Printer;
  }
};

TRLPrinterWrapper::TRLPrinterWrapper() : FImpl(std::make_unique<TImpl>()) {}

TRLPrinterWrapper::~TRLPrinterWrapper() {
  if (FImpl->Painter && FImpl->Painter->isActive()) FImpl->Painter->end();
}

QStringList TRLPrinterWrapper::PrinterNames() { return QPrinterInfo::availablePrinterNames(); }

QString TRLPrinterWrapper::DefaultPrinterName() {
  QString Name = QPrinterInfo::defaultPrinterName();
  if (Name.isEmpty()) {
    // No system default: the first queue, as the platform's printer list does.
    const QStringList Names = PrinterNames();
    if (!Names.isEmpty()) Name = Names.first();
  }
  return Name;
}

bool TRLPrinterWrapper::SetPrinterName(const QString& Name) {
  if (!PrinterNames().contains(Name)) return false;
  FImpl->Selected = Name;
  return true;
}

QString TRLPrinterWrapper::PrinterName() const {
  const QString Name = FImpl->EffectiveName();
  return PrinterNames().contains(Name) ? Name : QString();
}

bool TRLPrinterWrapper::HasPrinter() const {
  return !FImpl->OutputFile.isEmpty() || !PrinterName().isEmpty();
}

void TRLPrinterWrapper::SetCopies(int Copies) { FImpl->Copies = Copies < 1 ? 1 : Copies; }
int TRLPrinterWrapper::Copies() const { return FImpl->Copies; }

void TRLPrinterWrapper::SetPaper(bool Landscape, double PaperWidth, double PaperHeight) {
  FImpl->Landscape = Landscape;
  FImpl->PaperWidth = PaperWidth;
  FImpl->PaperHeight = PaperHeight;
}

bool TRLPrinterWrapper::Landscape() const { return FImpl->Landscape; }

TRLPrinterMetrics TRLPrinterWrapper::Metrics() const {
  if (!HasPrinter()) return FallbackPrinterMetrics();
  QPrinter& P = FImpl->Ready();
  TRLPrinterMetrics M;
  M.PPIX = P.logicalDpiX();
  M.PPIY = P.logicalDpiY();
  const QRectF Paper = P.paperRect(QPrinter::DevicePixel);
  const QRectF Page = P.pageRect(QPrinter::DevicePixel);
  M.PhysicalWidth = qRound(Paper.width());
  M.PhysicalHeight = qRound(Paper.height());
  M.OffsetLeft = qRound(Page.left() - Paper.left());
  M.OffsetTop = qRound(Page.top() - Paper.top());
  M.PrintableWidth = qRound(Page.width());
  M.PrintableHeight = qRound(Page.height());
  M.MarginRight = M.PhysicalWidth - M.OffsetLeft - M.PrintableWidth;
  M.MarginBottom = M.PhysicalHeight - M.OffsetTop - M.PrintableHeight;
  return M;
}

void TRLPrinterWrapper::BeginDoc() {
  if (Printing()) EndDoc();
  if (!HasPrinter()) throw ERLError(NoPrinterMessage().toStdString());
  QPrinter& P = FImpl->Ready();
  auto Painter = std::make_unique<QPainter>();
  if (!Painter->begin(&P)) throw ERLError(PrinterTexts().JobRefused);
  FImpl->Painter = std::move(Painter);
  FImpl->Canvas = std::make_unique<TCanvas>(FImpl->Painter.get());
  // Recorded point sizes are realised at the printer's resolution.
  FImpl->Canvas->Font().PixelsPerInch = P.logicalDpiY();
  ++FImpl->Jobs;
}

void TRLPrinterWrapper::EndDoc() {
  FImpl->Canvas.reset();
  if (!FImpl->Painter) return;
  const bool Ended = !FImpl->Painter->isActive() || FImpl->Painter->end();
  FImpl->Painter.reset();
  // A job that could not be finished (its spool file not written) is not printed.
  if (!Ended) throw ERLError(PrinterTexts().JobRefused);
}

void TRLPrinterWrapper::NewPage() {
  if (!Printing() || !FImpl->Printer->newPage()) throw ERLError(PrinterTexts().PageRefused);
}

bool TRLPrinterWrapper::Printing() const { return FImpl->Painter && FImpl->Painter->isActive(); }

TCanvas& TRLPrinterWrapper::Canvas() {
  if (!FImpl->Canvas) throw ERLError(PrinterTexts().JobRefused);
  return *FImpl->Canvas;
}

void TRLPrinterWrapper::SetOutputFileName(const QString& FileName) { FImpl->OutputFile = FileName; }
QString TRLPrinterWrapper::OutputFileName() const { return FImpl->OutputFile; }
int TRLPrinterWrapper::JobCount() const { return FImpl->Jobs; }

QPrinter& TRLPrinterWrapper::Printer() { return FImpl->Ready(); }

TRLPrinterWrapper& RLPrinter() {
  // Never destroyed: a QPrinter must not outlive the application object, and
  // static destruction runs after it is gone.
  static TRLPrinterWrapper* Wrapper = new TRLPrinterWrapper();
  return *Wrapper;
}

}  // namespace folha
