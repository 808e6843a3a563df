/*
 * Streams a report table into a temporary .xlsx file through libxlsxwriter and puts the result
 * under its final name only once it is complete. BeginTable sets up the workbook and its formats,
 * AddRow writes rows downwards and opens sheets as needed, and EndTable applies the layout, adds
 * the title block, closes the workbook and copies it. The steps share one TState, which BeginTable
 * must create before the others use it. Dropping that state, on success or when abandoned, closes
 * an open workbook and deletes the temporary file.
 */
#include "xls/RLXLSXFilter.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xlsxwriter.h>

#include "pages/RLError.h"
#include "pages/RLStream.h"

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

void Check(lxw_error E, const char* What) {
  if (E != LXW_NO_ERROR) throw ERLError(std::string("Cannot write the data workbook (") + What + "): " + lxw_strerror(E));
}

}  // namespace

struct TRLXLSXFilter::TState {
  std::string TempName;  // libxlsxwriter's output, copied into place when complete
  lxw_workbook* Book = nullptr;
  // The formats and sheets below belong to Book and are freed with it, so they must not be used
  // after workbook_close.
  lxw_format* Header = nullptr;
  lxw_format* NumberHeader = nullptr;  // over a number column: right-aligned as its numbers
  lxw_format* LeftNumber = nullptr;
  std::vector<lxw_format*> NumberFormats;  // per column; null for text columns
  lxw_worksheet* Sheet = nullptr;
  int SheetNumber = 0;
  int64_t Row = 0;                   // next row of Sheet
  std::vector<size_t> Widths;        // characters, per column, over every sheet
  std::vector<lxw_worksheet*> Sheets;
  std::vector<int64_t> SheetRows;    // rows written on each data sheet
  std::string Utf8;

  ~TState() {
    // Closing must come before unlink, because workbook_close writes to TempName and would create
    // the file again.
    if (Book) workbook_close(Book);  // frees it; the file is removed below
    if (!TempName.empty()) ::unlink(TempName.c_str());
  }
};

TRLXLSXFilter::TRLXLSXFilter() { DefaultExt = ".xlsx"; }

// The wait belongs here rather than in a base destructor, where FState would already be destroyed
// and virtual calls would no longer reach this class.
TRLXLSXFilter::~TRLXLSXFilter() { WaitForBackgroundRun(); }

void TRLXLSXFilter::BeginTable() {
  FState = std::make_unique<TState>();
  TState& S = *FState;
  const QByteArray Tmp = QFile::encodeName(QDir::tempPath());
  std::string Template = Tmp.toStdString() + "/folha-xlsx-XXXXXX";
  const int Fd = ::mkstemp(Template.data());  // private (0600) until copied into place
  if (Fd < 0) throw ERLError("Cannot create a temporary file in " + Tmp.toStdString() + ": " + std::strerror(errno));
  ::close(Fd);
  // Stored as soon as the file exists, so that the state's destructor removes it if a later step
  // throws.
  S.TempName = Template;
  lxw_workbook_options Options{};
  // In this mode a row is flushed once a later one is begun, so cells must be written in ascending
  // row order.
  Options.constant_memory = LXW_TRUE;
  std::string TmpDir = Tmp.toStdString();
  Options.tmpdir = TmpDir.data();
  S.Book = workbook_new_opt(S.TempName.c_str(), &Options);
  if (!S.Book) throw ERLError("Cannot start the data workbook in " + TmpDir);
  S.Header = workbook_add_format(S.Book);
  format_set_bold(S.Header);
  S.NumberHeader = workbook_add_format(S.Book);
  format_set_bold(S.NumberHeader);
  format_set_align(S.NumberHeader, LXW_ALIGN_RIGHT);
  S.LeftNumber = workbook_add_format(S.Book);
  format_set_align(S.LeftNumber, LXW_ALIGN_LEFT);
  for (const auto& C : Table.Columns) {
    lxw_format* F = nullptr;
    if (C.Number) {
      F = workbook_add_format(S.Book);
      // The reader shows its own decimal and thousands signs.
      const std::string Format = C.Decimals > 0 ? "#,##0." + std::string(static_cast<size_t>(C.Decimals), '0') : "#,##0";
      // Two decimals give "#,##0.00", none gives "#,##0".
      format_set_num_format(F, Format.c_str());
    }
    S.NumberFormats.push_back(F);
    // The caption sets the minimum width; AddRow only ever raises it.
    S.Widths.push_back(CharCount(Utf8Of(C.Caption)));
  }
}

void TRLXLSXFilter::AddRow(const TRLDataRow& Row) {
  TState& S = *FState;
  // Row is zero-based and the header takes row 0, so a sheet takes 1048575 data rows before the
  // next one is opened.
  if (!S.Sheet || S.Row >= kSheetRows) {
    // A new data sheet, with the header again.
    ++S.SheetNumber;
    std::string Name = Utf8Of(Table.SheetName);
    if (S.SheetNumber > 1) Name += " " + std::to_string(S.SheetNumber);
    S.Sheet = workbook_add_worksheet(S.Book, Name.c_str());
    // libxlsxwriter returns null for an unusable name, such as one over 31 characters, and the
    // number added above counts towards that limit.
    if (!S.Sheet) throw ERLError("Cannot add the sheet \"" + Name + "\" to the data workbook");
    S.Sheets.push_back(S.Sheet);
    S.SheetRows.push_back(0);
    for (size_t K = 0; K < Table.Columns.size(); ++K)
      Check(worksheet_write_string(S.Sheet, 0, static_cast<lxw_col_t>(K), Utf8Of(Table.Columns[K].Caption).c_str(),
                                   Table.Columns[K].Number ? S.NumberHeader : S.Header),
            "header");
    S.Row = 1;
  }
  const lxw_row_t R = static_cast<lxw_row_t>(S.Row);
  // Cells beyond the defined columns are dropped, and a short row leaves its remaining columns
  // blank.
  for (size_t K = 0; K < Row.size() && K < Table.Columns.size(); ++K) {
    const TRLDataCell& C = Row[K];
    const lxw_col_t Col = static_cast<lxw_col_t>(K);
    if (C.IsNumber) {
      Check(worksheet_write_number(S.Sheet, R, Col, C.Value(), S.NumberFormats[K]), "number");
      // As shown: the digits, a thousands mark every three, the decimal sign.
      const size_t Digits = std::to_string(C.Scaled < 0 ? -C.Scaled : C.Scaled).size();
      // At least one integer digit is counted: Scaled 5 with two decimals shows as 0.05, so Int is
      // 1.
      const size_t Int = Digits > static_cast<size_t>(C.Decimals) ? Digits - static_cast<size_t>(C.Decimals) : 1;
      // Scaled -1234567 with two decimals has Int 5, giving 1 + 5 + 1 + 1 + 2 = 10 characters, as
      // in -12,345.67.
      S.Widths[K] = std::max(S.Widths[K], (C.Scaled < 0) + Int + (Int - 1) / 3 + (C.Decimals ? 1 : 0) +
                                              static_cast<size_t>(C.Decimals));
    } else if (!C.Text.empty()) {
      // The buffer is kept in the state so that its capacity can be reused from cell to cell. An
      // empty text writes no cell at all.
      S.Utf8.clear();
      AppendAnsiAsUtf8(S.Utf8, C.Text);
      Check(worksheet_write_string(S.Sheet, R, Col, S.Utf8.c_str(), nullptr), "text");
      S.Widths[K] = std::max(S.Widths[K], CharCount(S.Utf8));
    }
  }
  ++S.Row;
  // Leaves out the header, so the count is also the zero-based index of the sheet's last row,
  // which the autofilter range in EndTable relies on.
  ++S.SheetRows.back();
}

void TRLXLSXFilter::EndTable(const std::vector<std::string>& Info, int Pages) {
  TState& S = *FState;
  const lxw_col_t LastCol = static_cast<lxw_col_t>(Table.Columns.size() - 1);
  for (size_t I = 0; I < S.Sheets.size(); ++I) {
    lxw_worksheet* Sh = S.Sheets[I];
    // Widths are known only after the last row, and every data sheet gets the same ones: the
    // longest text plus 2, at most 100.
    for (size_t K = 0; K < Table.Columns.size(); ++K)
      Check(worksheet_set_column(Sh, static_cast<lxw_col_t>(K), static_cast<lxw_col_t>(K),
                                 static_cast<double>(std::min<size_t>(S.Widths[K] + 2, 100)), nullptr),
            "column width");
    worksheet_freeze_panes(Sh, 1, 0);
    // Printed, the table is one page wide and repeats its header on every page.
    worksheet_fit_to_pages(Sh, 1, 0);
    Check(worksheet_repeat_rows(Sh, 0, 0), "header on every page");
    Check(worksheet_autofilter(Sh, 0, 0, static_cast<lxw_row_t>(S.SheetRows[I]), LastCol), "autofilter");
  }
  // The title block.
  const std::string InfoName = Utf8Of(Table.InfoSheetName);
  lxw_worksheet* InfoSheet = workbook_add_worksheet(S.Book, InfoName.c_str());
  if (!InfoSheet) throw ERLError("Cannot add the sheet \"" + InfoName + "\" to the data workbook");
  size_t Caption = 0, Value = 0;
  lxw_row_t R = 0;
  // Captions and values are paired by index. A missing or empty value leaves its cell blank but
  // keeps the caption, and R ends on the free row used for the page count.
  for (size_t I = 0; I < Table.Info.size(); ++I, ++R) {
    const std::string C = Utf8Of(Table.Info[I].Caption), V = I < Info.size() ? Utf8Of(Info[I]) : std::string();
    Check(worksheet_write_string(InfoSheet, R, 0, C.c_str(), S.Header), "title block");
    if (!V.empty()) Check(worksheet_write_string(InfoSheet, R, 1, V.c_str(), nullptr), "title block");
    Caption = std::max(Caption, CharCount(C));
    Value = std::max(Value, CharCount(V));
  }
  if (!Table.PagesCaption.empty() && Pages > 0) {
    const std::string C = Utf8Of(Table.PagesCaption);
    Check(worksheet_write_string(InfoSheet, R, 0, C.c_str(), S.Header), "title block");
    Check(worksheet_write_number(InfoSheet, R, 1, Pages, S.LeftNumber), "title block");
    Caption = std::max(Caption, CharCount(C));
  }
  worksheet_set_column(InfoSheet, 0, 0, static_cast<double>(Caption + 2), nullptr);
  worksheet_set_column(InfoSheet, 1, 1, static_cast<double>(std::min<size_t>(Value + 2, 100)), nullptr);

  lxw_workbook* Book = S.Book;
  // workbook_close frees the workbook even when it fails, so the pointer is cleared first;
  // otherwise the destructor would close it a second time if Check throws.
  S.Book = nullptr;
  Check(workbook_close(Book), "closing");

  // Into place atomically: an earlier file of the name stays when this fails.
  TRLFileStream In(S.TempName, TRLFileStream::fmOpenRead);
  TRLAtomicFile Out(FileName);
  std::string Buffer(1 << 20, '\0');
  for (size_t N; (N = In.Read(Buffer.data(), Buffer.size())) > 0;) Out.Stream().Write(Buffer.data(), N);
  Out.Commit();
  // Deletes the temporary file, and makes a later AbandonTable do nothing.
  FState.reset();
}

void TRLXLSXFilter::AbandonTable() { FState.reset(); }

}  // namespace folha
