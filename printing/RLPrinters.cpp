// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/RLPrinters.h"

#include <cups/cups.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLMetaCanvas.h"
#include "pages/RLTempFiles.h"

namespace folha {

namespace {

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

// Whether the print server answers at all: without it there is no queue to list,
// and "no printer installed" would send the user looking in the wrong place.
bool PrintServiceRuns() {
  http_t* Http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
  if (!Http) return false;
  httpClose(Http);
  return true;
}

// The queue of a printer name: Qt may name an instance ("queue/instance").
QByteArray QueueOf(const QString& PrinterName) { return PrinterName.section(QLatin1Char('/'), 0, 0).toLocal8Bit(); }

std::string CupsError() {
  const char* Text = cupsLastErrorString();
  return RLMsg(TRLMsg::PrinterRefusedJobBecause, Text && *Text ? Text : ippErrorString(cupsLastError()));
}

}  // namespace

TRLPrinterMetrics FallbackPrinterMetrics() { return TRLPrinterMetrics{}; }

QString NoPrinterMessage() {
  if (!TRLPrinterWrapper::PrinterNames().isEmpty()) return RLMsgQ(TRLMsg::PrinterNoDefault);
  if (!PrintServiceRuns()) return RLMsgQ(TRLMsg::PrinterNoService);
  return RLMsgQ(TRLMsg::PrinterNone);
}

namespace {

// The document Qt writes for one job, in a private file of the temporary folder.
// Qt's own submission would send whatever was written, even when the run failed
// half way or the folder filled up, and it drops the server's answer; the job is
// sent from here instead, once the document is known to be complete.
class TSpoolFile {
public:
  // Unnamed where Linux allows, so that a killed run leaves no spooled report
  // behind; named folha-print-<pid>-<random> elsewhere, removed by the next run.
  // Qt and the reader below open it by its Path. No extension: Qt keeps the
  // printer's engine.
  TSpoolFile() {
    try {
      FFile = CreateScratchFile(TempDirectory(), "folha-print-", "", false);
    } catch (const ERLError& E) {
      throw ERLError(RLMsg(TRLMsg::PrinterRefusedJobBecause, E.what()));
    }
  }
  ~TSpoolFile() {
    ::close(FFile.Fd);
    RemoveScratchFile(FFile);
  }
  TSpoolFile(const TSpoolFile&) = delete;
  TSpoolFile& operator=(const TSpoolFile&) = delete;
  QString Name() const { return QString::fromLocal8Bit(FFile.Path.c_str()); }
  const std::string& Path() const { return FFile.Path; }

private:
  TRLTempFile FFile;
};

// Qt reports no failed write while it writes the document: a document that does
// not end as a PDF ends (with %%EOF) was cut short.
bool SpooledCompletely(const std::string& Path) {
  QFile F(QString::fromLocal8Bit(Path.c_str()));
  if (!F.open(QIODevice::ReadOnly) || F.size() < 16) return false;
  F.seek(F.size() - 16);
  return F.read(16).contains("%%EOF");
}

// The options Qt's own submission gives the queue, from the printer's settings.
int JobOptions(QPrinter& P, cups_option_t** Options) {
  int N = 0;
  N = cupsAddOption("media", P.pageLayout().pageSize().key().toUtf8().constData(), N, Options);
  if (P.copyCount() > 1) {
    N = cupsAddOption("copies", QByteArray::number(P.copyCount()).constData(), N, Options);
    if (P.collateCopies()) N = cupsAddOption("Collate", "True", N, Options);
  }
  const char* Sides = "one-sided";
  switch (P.duplex()) {
    case QPrinter::DuplexNone: break;
    case QPrinter::DuplexAuto:
      Sides = P.pageLayout().orientation() == QPageLayout::Portrait ? "two-sided-long-edge" : "two-sided-short-edge";
      break;
    case QPrinter::DuplexLongSide: Sides = "two-sided-long-edge"; break;
    case QPrinter::DuplexShortSide: Sides = "two-sided-short-edge"; break;
  }
  N = cupsAddOption("sides", Sides, N, Options);
  // What the system print dialog set for the queue (name, value, name, value...).
  constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
  const QStringList Extra = P.printEngine()->property(kCupsOptions).toStringList();
  for (qsizetype I = 0; I + 1 < Extra.size(); I += 2)
    N = cupsAddOption(Extra[I].toUtf8().constData(), Extra[I + 1].toUtf8().constData(), N, Options);
  return N;
}

// Sends the complete document as one job; returns its id. Throws ERLError with
// the server's message when the queue refuses it; a job that was created and then
// fails is cancelled, so that no part of it is printed.
int SubmitJob(QPrinter& P, const QString& PrinterName, const QString& JobName, const std::string& Path) {
  const QByteArray Queue = QueueOf(PrinterName);
  const QByteArray Title = JobName.toUtf8();
  cups_option_t* Options = nullptr;
  const int N = JobOptions(P, &Options);
  const int Id = cupsCreateJob(CUPS_HTTP_DEFAULT, Queue.constData(), Title.constData(), N, Options);
  cupsFreeOptions(N, Options);
  if (Id <= 0) throw ERLError(CupsError());
  auto Fail = [&](bool Started) {
    const std::string Message = CupsError();
    if (Started) cupsFinishDocument(CUPS_HTTP_DEFAULT, Queue.constData());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, Queue.constData(), Id, 0);
    throw ERLError(Message);
  };
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, Queue.constData(), Id, Title.constData(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE)
    Fail(false);
  QFile F(QString::fromLocal8Bit(Path.c_str()));
  if (!F.open(QIODevice::ReadOnly)) Fail(true);
  char Buffer[65536];
  for (qint64 Got; (Got = F.read(Buffer, sizeof Buffer)) > 0;)
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, Buffer, size_t(Got)) != HTTP_STATUS_CONTINUE) Fail(true);
  if (F.error() != QFileDevice::NoError) Fail(true);
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, Queue.constData()) > IPP_STATUS_OK_CONFLICTING) {
    const std::string Message = CupsError();
    cupsCancelJob2(CUPS_HTTP_DEFAULT, Queue.constData(), Id, 0);
    throw ERLError(Message);
  }
  return Id;
}

}  // namespace

struct TRLPrinterWrapper::TImpl {
  // Created lazily: a QPrinter needs the Qt application and asks CUPS for the
  // default printer when it is made.
  std::unique_ptr<QPrinter> Printer;
  std::unique_ptr<QPainter> Painter;
  std::unique_ptr<TCanvas> Canvas;
  QString Selected;  // set by SetPrinterName; empty means the system default
  QString OutputFile;
  QString JobName;
  std::unique_ptr<TSpoolFile> Spool;  // the open job's document, when it goes to a queue
  QString JobPrinter;                 // the queue of the open job
  std::vector<TRLPrintJob> Submitted;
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

TRLPrinterWrapper::~TRLPrinterWrapper() { AbortDoc(); }

QStringList TRLPrinterWrapper::PrinterNames() { return QPrinterInfo::availablePrinterNames(); }

// Without a system default there is none: printing on whichever queue sorts
// first could send the job to another office's printer (lp refuses too).
QString TRLPrinterWrapper::DefaultPrinterName() { return QPrinterInfo::defaultPrinterName(); }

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
  P.setDocName(FImpl->JobName);
  std::unique_ptr<TSpoolFile> Spool;
  if (FImpl->OutputFile.isEmpty()) {
    Spool = std::make_unique<TSpoolFile>();
    P.setOutputFileName(Spool->Name());
  }
  auto Painter = std::make_unique<QPainter>();
  if (!Painter->begin(&P)) throw ERLError(RLMsg(TRLMsg::PrinterRefusedJob));
  FImpl->Spool = std::move(Spool);
  FImpl->JobPrinter = FImpl->EffectiveName();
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
  const std::unique_ptr<TSpoolFile> Spool = std::move(FImpl->Spool);  // removed on every way out
  // A job that could not be finished (its spool file not written) is not printed.
  if (!Ended) throw ERLError(RLMsg(TRLMsg::PrinterRefusedJob));
  if (!Spool) return;
  if (!SpooledCompletely(Spool->Path()))
    throw ERLError(RLMsg(TRLMsg::PrinterRefusedJobBecause, RLMsg(TRLMsg::PrintSpoolIncomplete, Spool->Path())));
  const int Id = SubmitJob(*FImpl->Printer, FImpl->JobPrinter, FImpl->JobName, Spool->Path());
  FImpl->Submitted.push_back({FImpl->JobPrinter, Id});
}

void TRLPrinterWrapper::AbortDoc() {
  FImpl->Canvas.reset();
  if (!FImpl->Painter) return;
  if (FImpl->Painter->isActive()) FImpl->Painter->end();
  FImpl->Painter.reset();
  FImpl->Spool.reset();  // what was written so far never reaches the queue
}

void TRLPrinterWrapper::SetJobName(const QString& Name) { FImpl->JobName = Name; }
QString TRLPrinterWrapper::JobName() const { return FImpl->JobName; }

std::vector<TRLPrintJob> TRLPrinterWrapper::TakeSubmittedJobs() { return std::exchange(FImpl->Submitted, {}); }

void TRLPrinterWrapper::NewPage() {
  if (!Printing() || !FImpl->Printer->newPage()) throw ERLError(RLMsg(TRLMsg::PrinterRefusedPage));
}

bool TRLPrinterWrapper::Printing() const { return FImpl->Painter && FImpl->Painter->isActive(); }

TCanvas& TRLPrinterWrapper::Canvas() {
  if (!FImpl->Canvas) throw ERLError(RLMsg(TRLMsg::PrinterRefusedJob));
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
