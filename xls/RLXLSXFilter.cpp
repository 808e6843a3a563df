// SPDX-License-Identifier: GPL-3.0-or-later
#include "xls/RLXLSXFilter.h"

#include "pages/RLBytes.h"

#include <QLocale>
#include <algorithm>
#include <map>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLStream.h"
#include "pages/RLTempFiles.h"

namespace folha {

namespace {

std::string Utf8Of(const std::string& Ansi) {
  std::string Out;
  Out.reserve(Ansi.size() + 8);
  AppendAnsiAsUtf8(Out, Ansi);
  return Out;
}

// Characters (not bytes) of a UTF-8 text.
size_t CharCount(const std::string& Utf8) {
  // Continuation bytes have the form 10xxxxxx and are skipped, so the two bytes C3 A9 count as one
  // character.
  size_t N = 0;
  for (unsigned char C : Utf8) N += (C & 0xC0) != 0x80;
  return N;
}

// Characters of a number as its cell shows it: the integer digits with a
// thousands mark every three, the decimal sign and Decimals decimals (-1: as
// the spreadsheet's general format writes it, about as long as its shortest text).
size_t ShownWidth(double V, int Decimals) {
  if (!std::isfinite(V)) return 0;
  if (Decimals < 0) return GeneralNumberText(V, '.').size();
  const double A = std::fabs(V);
  const size_t Int = A < 10 ? 1 : static_cast<size_t>(std::floor(std::log10(A))) + 1;
  return (V < 0) + Int + (Int - 1) / 3 + (Decimals > 0 ? static_cast<size_t>(Decimals) + 1 : 0);
}

// A Qt date or time format ("dd/MM/yyyy", "HH:mm:ss", "h:mm:ss AP") in the
// spreadsheet's codes ("dd/mm/yyyy", "hh:mm:ss", "h:mm:ss AM/PM"): the cell then
// reads as the report printed it.
std::string SpreadsheetDateFormat(const QString& Qt) {
  std::string Out;
  for (qsizetype I = 0; I < Qt.size(); ++I) {
    const QChar C = Qt[I];
    if (C == QLatin1Char('\'')) {  // quoted text
      qsizetype E = Qt.indexOf(QLatin1Char('\''), I + 1);
      if (E < 0) E = Qt.size();
      const QString Quoted = Qt.mid(I + 1, E - I - 1);
      if (!Quoted.isEmpty()) Out += "\"" + Quoted.toStdString() + "\"";
      I = E;
    } else if (C == QLatin1Char('M')) {
      Out += 'm';
    } else if (C == QLatin1Char('H') || C == QLatin1Char('h')) {
      Out += 'h';
    } else if ((C == QLatin1Char('A') || C == QLatin1Char('a')) && I + 1 < Qt.size() &&
               (Qt[I + 1] == QLatin1Char('P') || Qt[I + 1] == QLatin1Char('p'))) {
      Out += "AM/PM";
      ++I;
    } else if (C == QLatin1Char('t') || C == QLatin1Char('z')) {
      // a time zone or milliseconds: not part of the report's time
    } else if (C.isLetter() && C != QLatin1Char('d') && C != QLatin1Char('y') && C != QLatin1Char('m') &&
               C != QLatin1Char('s')) {
      Out += "\"" + QString(C).toStdString() + "\"";
    } else {
      Out += QString(C).toStdString();
    }
  }
  while (!Out.empty() && Out.back() == ' ') Out.pop_back();
  return Out;
}

// Standard error closed for the library while it writes the file: it prints
// its own lines about a failure, naming the file by its /proc name; the
// failure is told once, by the error this filter throws.
class TQuietStandardError {
public:
  TQuietStandardError() {
    std::fflush(stderr);
    FSaved = ::dup(2);
    const int Null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (FSaved >= 0 && Null >= 0) ::dup2(Null, 2);
    if (Null >= 0) ::close(Null);
  }
  ~TQuietStandardError() {
    std::fflush(stderr);
    if (FSaved >= 0) {
      ::dup2(FSaved, 2);
      ::close(FSaved);
    }
  }
  TQuietStandardError(const TQuietStandardError&) = delete;
  TQuietStandardError& operator=(const TQuietStandardError&) = delete;

private:
  int FSaved = -1;
};

}  // namespace

struct TRLXLSXFilter::TState {
  // libxlsxwriter writes the workbook straight into the file in progress (by its
  // /proc name), which has no name of its own until it is complete.
  std::unique_ptr<TRLAtomicFile> Output;
  std::string OutputPath;
  std::string TmpDir;
  lxw_workbook* Book = nullptr;
  lxw_format* Header = nullptr;
  lxw_format* NumberHeader = nullptr;  // over a number column: right-aligned as its numbers
  lxw_format* LeftNumber = nullptr;
  lxw_format* Wrap = nullptr;          // a text with line breaks
  std::vector<lxw_format*> NumberFormats;  // per column; null for text columns
  lxw_worksheet* Sheet = nullptr;
  int SheetNumber = 0;
  int64_t Row = 0;                   // next row of Sheet
  std::vector<size_t> Widths;        // characters, per column, over every sheet
  std::vector<size_t> TextLines, TextWidths;  // of the row being added: each text's lines, its widest
  std::vector<lxw_worksheet*> Sheets;
  std::vector<int64_t> SheetRows;    // rows written on each data sheet
  int64_t Unchecked = 0;             // rows since the spool was last checked
  std::vector<int64_t> Spooled;      // bytes of each data sheet's spool at the close

  ~TState() {
    if (!Book) return;
    // A failed run: nothing is written (the file in progress goes with Output).
    // The library leaves the sheets' spools open.
    std::vector<FILE*> Spools;
    for (lxw_worksheet* Sh : Sheets)
      if (Sh->optimize_tmpfile) Spools.push_back(Sh->optimize_tmpfile);
    lxw_workbook_free(Book);
    for (FILE* F : Spools) std::fclose(F);
  }
};

TRLXLSXFilter::TRLXLSXFilter() { DefaultExt = ".xlsx"; }

// The wait belongs here rather than in a base destructor, where FState would already be destroyed
// and virtual calls would no longer reach this class.
TRLXLSXFilter::~TRLXLSXFilter() { WaitForBackgroundRun(); }

void TRLXLSXFilter::Check(int Error, const char* What) const {
  if (Error != LXW_NO_ERROR)
    throw ERLError(RLMsg(TRLMsg::XlsxNotWritten, FileName, What, lxw_strerror(static_cast<lxw_error>(Error))));
}

void TRLXLSXFilter::CheckSpool() const {
  // libxlsxwriter writes the rows to a temporary file without looking at the
  // outcome: a full disk there would give a shorter sheet in a workbook said
  // to be written. The stream's error flag keeps what went wrong.
  TState& S = *FState;
  S.Spooled.clear();
  for (lxw_worksheet* Sh : S.Sheets) {
    FILE* F = Sh->optimize_tmpfile;
    errno = 0;
    if (F && (std::fflush(F) != 0 || std::ferror(F)))
      throw ERLError(RLMsg(TRLMsg::XlsxRowsNotSpooled, FileName, S.TmpDir, std::strerror(errno ? errno : EIO)));
    S.Spooled.push_back(F ? static_cast<int64_t>(std::ftell(F)) : 0);
  }
  S.Unchecked = 0;
}

void TRLXLSXFilter::CheckWritten() const {
  // The library copies each sheet's spool into the workbook without looking at
  // what it read back: a spool cut short on its way (a full temporary folder)
  // gives a sheet shorter than its rows. The zip's directory says each sheet's size.
  const TState& S = *FState;
  TRLFileStream In(::dup(S.Output->Stream().Handle()), FileName);
  const int64_t Size = In.Size();
  const int64_t Tail = std::min<int64_t>(Size, 65536 + 22);
  std::string End(static_cast<size_t>(Tail), '\0');
  In.Seek(Size - Tail);
  In.ReadExact(End.data(), End.size());
  auto U16 = [](const std::string& B, size_t At) { return GetU16LE(B.data() + At); };
  auto U32 = [](const std::string& B, size_t At) { return GetU32LE(B.data() + At); };
  const size_t Eocd = End.size() >= 22 ? End.rfind(std::string("PK\x05\x06", 4)) : std::string::npos;
  auto Bad = [&](TRLMsg Why) { return ERLError(RLMsg(TRLMsg::XlsxWrittenBadly, FileName, RLMsg(Why), S.TmpDir)); };
  if (Eocd == std::string::npos || Eocd + 22 > End.size()) throw Bad(TRLMsg::XlsxNoZipDirectory);
  const int64_t DirSize = U32(End, Eocd + 12), DirAt = U32(End, Eocd + 16);
  if (DirAt + DirSize > Size) throw Bad(TRLMsg::XlsxDamagedZipDirectory);
  std::string Dir(static_cast<size_t>(DirSize), '\0');
  In.Seek(DirAt);
  In.ReadExact(Dir.data(), Dir.size());
  std::vector<int64_t> Sizes(S.Spooled.size(), -1);
  for (size_t P = 0; P + 46 <= Dir.size() && U32(Dir, P) == 0x02014b50;) {
    const size_t NameLength = U16(Dir, P + 28), Extra = U16(Dir, P + 30), Comment = U16(Dir, P + 32);
    const std::string Name = Dir.substr(P + 46, NameLength);
    int N = 0;
    if (std::sscanf(Name.c_str(), "xl/worksheets/sheet%d.xml", &N) == 1 && N >= 1 && size_t(N) <= Sizes.size())
      Sizes[size_t(N) - 1] = U32(Dir, P + 24);
    P += 46 + NameLength + Extra + Comment;
  }
  for (size_t I = 0; I < Sizes.size(); ++I)
    if (Sizes[I] < S.Spooled[I])
      throw Bad(TRLMsg::XlsxSheetCutShort);
}

void TRLXLSXFilter::BeginTable() {
  FState = std::make_unique<TState>();
  TState& S = *FState;
  S.TmpDir = TempDirectory();
  S.Output = std::make_unique<TRLAtomicFile>(FileName);
  S.OutputPath = "/proc/self/fd/" + std::to_string(S.Output->Stream().Handle());
  lxw_workbook_options Options{};
  Options.constant_memory = LXW_TRUE;
  Options.tmpdir = S.TmpDir.data();
  S.Book = workbook_new_opt(S.OutputPath.c_str(), &Options);
  if (!S.Book) throw ERLError(RLMsg(TRLMsg::XlsxNotStarted, FileName, S.TmpDir));
  S.Header = workbook_add_format(S.Book);
  format_set_bold(S.Header);
  S.NumberHeader = workbook_add_format(S.Book);
  format_set_bold(S.NumberHeader);
  format_set_align(S.NumberHeader, LXW_ALIGN_RIGHT);
  S.LeftNumber = workbook_add_format(S.Book);
  format_set_align(S.LeftNumber, LXW_ALIGN_LEFT);
  S.Wrap = workbook_add_format(S.Book);
  format_set_text_wrap(S.Wrap);
  format_set_align(S.Wrap, LXW_ALIGN_VERTICAL_TOP);
  // One format for the columns of one number format: the library looks a
  // format up by its properties for every cell of a second one that equals a first.
  std::map<int, lxw_format*> ByDecimals;
  for (const auto& C : Columns()) {
    lxw_format* F = nullptr;
    if (C.Number && C.Decimals >= 0) {
      lxw_format*& Shared = ByDecimals[C.Decimals];
      if (!Shared) {
        Shared = workbook_add_format(S.Book);
        // The reader shows its own decimal and thousands signs.
        const std::string Format =
            C.Decimals > 0 ? "#,##0." + std::string(static_cast<size_t>(C.Decimals), '0') : "#,##0";
        format_set_num_format(Shared, Format.c_str());
      }
      F = Shared;
    }
    S.NumberFormats.push_back(F);
    S.Widths.push_back(CharCount(Utf8Of(C.Caption)));
  }
}

void TRLXLSXFilter::AddRow(const TRLDataRow& Row) {
  TState& S = *FState;
  const std::vector<TRLDataColumn>& Cols = Columns();
  if (!S.Sheet || S.Row >= kSheetRows) {
    // A new data sheet, with the header again.
    ++S.SheetNumber;
    std::string Name = Utf8Of(Table.SheetName);
    if (S.SheetNumber > 1) Name += " " + std::to_string(S.SheetNumber);
    S.Sheet = workbook_add_worksheet(S.Book, Name.c_str());
    if (!S.Sheet) throw ERLError(RLMsg(TRLMsg::XlsxSheetNotAdded, Name, FileName));
    S.Sheets.push_back(S.Sheet);
    S.SheetRows.push_back(0);
    for (size_t K = 0; K < Cols.size(); ++K)
      Check(worksheet_write_string(S.Sheet, 0, static_cast<lxw_col_t>(K), Utf8Of(Cols[K].Caption).c_str(),
                                   Cols[K].Number ? S.NumberHeader : S.Header),
            "header");
    S.Row = 1;
  }
  const lxw_row_t R = static_cast<lxw_row_t>(S.Row);
  const size_t Cells = std::min(Row.size(), Cols.size());
  // Each text's lines and its widest line, in one pass over it. A text of
  // several lines makes its row as high as they are (set before the row's
  // first cell, as the library's constant-memory mode needs), so that they do
  // not run over the rows below.
  S.TextLines.assign(Cells, 1);
  S.TextWidths.assign(Cells, 0);
  size_t Lines = 1;
  for (size_t K = 0; K < Cells; ++K) {
    if (Row[K].IsNumber) continue;
    size_t Line = 0;
    for (unsigned char Ch : Row[K].Text) {
      if (Ch == '\n') {
        ++S.TextLines[K];
        S.TextWidths[K] = std::max(S.TextWidths[K], Line);
        Line = 0;
      } else {
        Line += (Ch & 0xC0) != 0x80;  // a character of UTF-8 starts at every byte but its continuations
      }
    }
    S.TextWidths[K] = std::max(S.TextWidths[K], Line);
    Lines = std::max(Lines, S.TextLines[K]);
  }
  if (Lines > 1) Check(worksheet_set_row(S.Sheet, R, 15.0 * static_cast<double>(std::min<size_t>(Lines, 27)), nullptr), "row height");
  for (size_t K = 0; K < Cells; ++K) {
    const TRLDataCell& C = Row[K];
    const lxw_col_t Col = static_cast<lxw_col_t>(K);
    if (C.IsNumber) {
      const double V = C.Value();
      if (!std::isfinite(V)) continue;  // no spreadsheet number: an empty cell
      Check(worksheet_write_number(S.Sheet, R, Col, V, S.NumberFormats[K]), "number");
      S.Widths[K] = std::max(S.Widths[K], ShownWidth(V, Cols[K].Decimals));
    } else if (!C.Text.empty()) {
      Check(worksheet_write_string(S.Sheet, R, Col, C.Text.c_str(), S.TextLines[K] > 1 ? S.Wrap : nullptr), "text");
      S.Widths[K] = std::max(S.Widths[K], S.TextWidths[K]);
    }
  }
  ++S.Row;
  ++S.SheetRows.back();
  if (++S.Unchecked >= 65536) CheckSpool();
}

void TRLXLSXFilter::EndTable(const std::vector<TRLInfoValue>& Info, int Pages) {
  TState& S = *FState;
  const std::vector<TRLDataColumn>& Cols = Columns();
  const lxw_col_t LastCol = static_cast<lxw_col_t>(Cols.size() - 1);
  for (size_t I = 0; I < S.Sheets.size(); ++I) {
    lxw_worksheet* Sh = S.Sheets[I];
    for (size_t K = 0; K < Cols.size(); ++K)
      Check(worksheet_set_column(Sh, static_cast<lxw_col_t>(K), static_cast<lxw_col_t>(K),
                                 // a number wider than a sheet shows is shown as "###" anyway
                                 static_cast<double>(std::min<size_t>(S.Widths[K] + 2, Cols[K].Number ? 30 : 100)),
                                 nullptr),
            "column width");
    worksheet_freeze_panes(Sh, 1, 0);
    // Printed, the table is on A4, one page wide, its header on every page.
    worksheet_set_paper(Sh, 9);
    worksheet_fit_to_pages(Sh, 1, 0);
    Check(worksheet_repeat_rows(Sh, 0, 0), "header on every page");
    Check(worksheet_autofilter(Sh, 0, 0, static_cast<lxw_row_t>(S.SheetRows[I]), LastCol), "autofilter");
  }
  // The title block.
  const std::string InfoName = Utf8Of(Table.InfoSheetName);
  lxw_worksheet* InfoSheet = workbook_add_worksheet(S.Book, InfoName.c_str());
  if (!InfoSheet) throw ERLError(RLMsg(TRLMsg::XlsxSheetNotAdded, InfoName, FileName));
  worksheet_set_paper(InfoSheet, 9);
  size_t Caption = 0, Value = 0;
  lxw_row_t R = 0;
  std::string Title;
  QDate Day;
  QTime Time;
  for (size_t I = 0; I < Table.Info.size(); ++I, ++R) {
    const TRLDataInfo& E = Table.Info[I];
    const std::string C = Utf8Of(E.Caption);
    const TRLInfoValue V = I < Info.size() ? Info[I] : TRLInfoValue();
    Check(worksheet_write_string(InfoSheet, R, 0, C.c_str(), S.Header), "title block");
    Caption = std::max(Caption, CharCount(C));
    if (E.Kind != ikText && V.When.isValid()) {
      // A date or time cell, shown in the locale's form as the report printed it.
      const QLocale L;
      const QString QtFormat = E.Kind == ikDate ? L.dateFormat(QLocale::ShortFormat) : LongTimeFormatWithoutZone(L);
      lxw_format* F = workbook_add_format(S.Book);
      format_set_num_format(F, SpreadsheetDateFormat(QtFormat).c_str());
      format_set_align(F, LXW_ALIGN_LEFT);
      lxw_datetime D{};
      if (E.Kind == ikDate) {
        Day = V.When.date();
        D.year = Day.year(), D.month = Day.month(), D.day = Day.day();
      } else {
        Time = V.When.time();
        D.hour = Time.hour(), D.min = Time.minute(), D.sec = Time.second();
      }
      Check(worksheet_write_datetime(InfoSheet, R, 1, &D, F), "title block");
      Value = std::max(Value, CharCount(V.Text));
    } else if (!V.Text.empty()) {
      Check(worksheet_write_string(InfoSheet, R, 1, V.Text.c_str(), nullptr), "title block");
      Value = std::max(Value, CharCount(V.Text));
      if (Title.empty() && E.Kind == ikText) Title = V.Text;
    }
  }
  if (!Table.PagesCaption.empty() && Pages > 0) {
    const std::string C = Utf8Of(Table.PagesCaption);
    Check(worksheet_write_string(InfoSheet, R, 0, C.c_str(), S.Header), "title block");
    Check(worksheet_write_number(InfoSheet, R, 1, Pages, S.LeftNumber), "title block");
    Caption = std::max(Caption, CharCount(C));
  }
  Check(worksheet_set_column(InfoSheet, 0, 0, static_cast<double>(Caption + 2), nullptr), "column width");
  Check(worksheet_set_column(InfoSheet, 1, 1, static_cast<double>(std::min<size_t>(Value + 2, 100)), nullptr),
        "column width");

  // The document's properties: what it is, the program that made it, and when
  // the report was made.
  const std::string Subject = Utf8Of(Table.SheetName);
  lxw_doc_properties Props{};
  Props.title = Title.empty() ? nullptr : Title.data();
  Props.subject = const_cast<char*>(Subject.c_str());
  Props.author = Table.Creator.empty() ? nullptr : const_cast<char*>(Table.Creator.c_str());
  if (Day.isValid()) Props.created = QDateTime(Day, Time.isValid() ? Time : QTime(0, 0)).toSecsSinceEpoch();
  Check(workbook_set_properties(S.Book, &Props), "properties");

  CheckSpool();
  lxw_workbook* Book = S.Book;
  S.Book = nullptr;
  lxw_error Closed;
  int Err = 0;
  {
    TQuietStandardError Quiet;
    errno = 0;
    Closed = workbook_close(Book);
    Err = errno;
  }
  // The library's zip errors do not say why; the system's error does.
  if (Closed != LXW_NO_ERROR && Err != 0)
    throw ERLError(RLMsg(TRLMsg::XlsxNotClosed, FileName, std::strerror(Err), lxw_strerror(Closed)));
  Check(Closed, "closing");
  CheckWritten();
  S.Output->Commit();
  FState.reset();
}

void TRLXLSXFilter::AbandonTable() { FState.reset(); }

}  // namespace folha
