// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pack's printer wrapper: one process-wide printer (QPrinter over CUPS) with
// the selection, paper, metrics and job operations the printing filter needs.
// Failures (no printer, a job that cannot start) are thrown as ERLError.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QPrinter;
class QPainter;

namespace folha {

class TCanvas;

// Printer geometry in device pixels. Offsets are the unprintable margins at the
// left and top; the right and bottom margins are what is left of the physical
// page around the printable area.
struct TRLPrinterMetrics {
  int PPIX = 300, PPIY = 300;
  int PhysicalWidth = 2550, PhysicalHeight = 3300;
  int OffsetLeft = 75, OffsetTop = 75;
  int PrintableWidth = 2400, PrintableHeight = 3150;
  int MarginRight = 75, MarginBottom = 75;
};

// A job the print server accepted: "Queue-Id" is its request id (lp, lpstat).
struct TRLPrintJob {
  QString Queue;
  int Id = 0;
};

// What the wrapper reports when no printer can be used (300 ppi, US Letter).
TRLPrinterMetrics FallbackPrinterMetrics();

class TRLPrinterWrapper {
public:
  TRLPrinterWrapper();
  ~TRLPrinterWrapper();
  TRLPrinterWrapper(const TRLPrinterWrapper&) = delete;
  TRLPrinterWrapper& operator=(const TRLPrinterWrapper&) = delete;

  // The system's printers (CUPS queues), and the system default ("" when none
  // is set, also when there are queues).
  static QStringList PrinterNames();
  static QString DefaultPrinterName();

  // Selects a printer by its queue name; false (selection unchanged) for an unknown one.
  bool SetPrinterName(const QString& Name);
  // The selected printer: the one set, else the system default; "" when there is none.
  QString PrinterName() const;
  bool HasPrinter() const;

  void SetCopies(int Copies);  // values below 1 count as 1
  int Copies() const;

  // Paper for the next job, in millimetres: a standard size when width and height
  // together differ from one by less than 0.01 mm, otherwise a custom size.
  void SetPaper(bool Landscape, double PaperWidth, double PaperHeight);
  bool Landscape() const;

  // Metrics of the selected printer with the current paper; the 300 ppi fallback
  // when no printer can be used.
  TRLPrinterMetrics Metrics() const;

  // Starts a job on the selected printer (throws ERLError when there is no
  // printer or the job cannot start). The canvas font then counts in the
  // printer's vertical pixels per inch.
  void BeginDoc();
  // Ends the job and, on a queue, sends it; the selection is kept. Nothing
  // happens when no job is open. Throws ERLError with the print server's message
  // when the queue refuses the job (the job is then not printed at all).
  void EndDoc();
  // Ends the job without sending anything of it (a run that failed half way).
  void AbortDoc();
  // The name of the jobs begun from now on (lpstat and the queue show it).
  void SetJobName(const QString& Name);
  QString JobName() const;
  // The jobs sent to queues since the last call, oldest first.
  std::vector<TRLPrintJob> TakeSubmittedJobs();
  void NewPage();  // throws ERLError when the printer refuses the page
  bool Printing() const;
  // The printer's canvas; valid between BeginDoc and EndDoc.
  TCanvas& Canvas();

  // Redirects jobs into a PDF file written by Qt instead of a queue ("" turns
  // it off). Used to check the texts of what would be printed.
  void SetOutputFileName(const QString& FileName);
  QString OutputFileName() const;
  // Number of jobs started since construction (BeginDoc calls that succeeded).
  int JobCount() const;

  // The underlying printer, for the printer setup dialog.
  QPrinter& Printer();

private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The shared wrapper, created on first use.
TRLPrinterWrapper& RLPrinter();

// Text of the error raised when there is no printer to print on, in the pack's
// language: the print service is not running, no printer is installed, or there
// are printers but none is selected and no default is set.
QString NoPrinterMessage();

}  // namespace folha
