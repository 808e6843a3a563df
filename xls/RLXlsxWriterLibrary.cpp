// SPDX-License-Identifier: GPL-3.0-or-later
// libxlsxwriter, opened when the program first writes a data workbook: linked,
// it and what it needs (minizip, OpenSSL's libcrypto) were loaded and relocated
// at every start, about 1 ms of each. These are the functions the workbook
// filter calls (one it calls that is not here fails to link).
#include <xlsxwriter.h>

#include "pages/RLMessages.h"
#include "pages/RLSharedLibrary.h"

namespace {
// One object serves each forwarder below, and each passes its arguments on unchanged under the
// library's own name, so the filter calls them as if libxlsxwriter were linked. The filter also
// reads library structures directly, such as a sheet's optimize_tmpfile, so the version named here
// must lay them out as xlsxwriter.h declares them.
folha::TRLSharedLibrary XlsxWriter("libxlsxwriter.so.4", folha::TRLMsg::XlsxWriterNeeded);
}

extern "C" {

lxw_workbook* workbook_new_opt(const char* filename, lxw_workbook_options* options) {
  // The body has no return statement: the macro has to return the library's result itself.
  FOLHA_CALL_SHARED(XlsxWriter, workbook_new_opt, filename, options);
}
lxw_format* workbook_add_format(lxw_workbook* workbook) {
  FOLHA_CALL_SHARED(XlsxWriter, workbook_add_format, workbook);
}
lxw_worksheet* workbook_add_worksheet(lxw_workbook* workbook, const char* sheetname) {
  FOLHA_CALL_SHARED(XlsxWriter, workbook_add_worksheet, workbook, sheetname);
}
// The library frees the workbook here even when closing fails, so EndTable clears its pointer
// first. EndTable also reads errno right after this call; anything added after the library returns
// must leave errno as it was.
lxw_error workbook_close(lxw_workbook* workbook) { FOLHA_CALL_SHARED(XlsxWriter, workbook_close, workbook); }
void format_set_bold(lxw_format* format) { FOLHA_CALL_SHARED(XlsxWriter, format_set_bold, format); }
void format_set_align(lxw_format* format, uint8_t alignment) {
  FOLHA_CALL_SHARED(XlsxWriter, format_set_align, format, alignment);
}
void format_set_num_format(lxw_format* format, const char* num_format) {
  FOLHA_CALL_SHARED(XlsxWriter, format_set_num_format, format, num_format);
}
lxw_error worksheet_write_string(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, const char* string,
                                 lxw_format* format) {
  FOLHA_CALL_SHARED(XlsxWriter, worksheet_write_string, worksheet, row, col, string, format);
}
lxw_error worksheet_write_number(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, double number,
                                 lxw_format* format) {
  FOLHA_CALL_SHARED(XlsxWriter, worksheet_write_number, worksheet, row, col, number, format);
}
lxw_error worksheet_set_column(lxw_worksheet* worksheet, lxw_col_t first_col, lxw_col_t last_col, double width,
                               lxw_format* format) {
  FOLHA_CALL_SHARED(XlsxWriter, worksheet_set_column, worksheet, first_col, last_col, width, format);
}
void worksheet_freeze_panes(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col) {
  FOLHA_CALL_SHARED(XlsxWriter, worksheet_freeze_panes, worksheet, row, col);
}
// A height of 0 sets no limit: the filter's 1 and 0 give one page across and as many down as the
// rows need.
void worksheet_fit_to_pages(lxw_worksheet* worksheet, uint16_t width, uint16_t height) {
  FOLHA_CALL_SHARED(XlsxWriter, worksheet_fit_to_pages, worksheet, width, height);
}
lxw_error worksheet_repeat_rows(lxw_worksheet* worksheet, lxw_row_t first_row, lxw_row_t last_row) {
  FOLHA_CALL_SHARED(XlsxWriter, worksheet_repeat_rows, worksheet, first_row, last_row);
}
// The order is row, column, row, column, unlike worksheet_set_column. Ten rows of three columns
// under a header arrive as 0, 0, 10, 2.
lxw_error worksheet_autofilter(lxw_worksheet* worksheet, lxw_row_t first_row, lxw_col_t first_col, lxw_row_t last_row,
                               lxw_col_t last_col) {
  FOLHA_CALL_SHARED(XlsxWriter, worksheet_autofilter, worksheet, first_row, first_col, last_row, last_col);
}
char* lxw_strerror(lxw_error error_num) { FOLHA_CALL_SHARED(XlsxWriter, lxw_strerror, error_num); }
void format_set_text_wrap(lxw_format* format) { FOLHA_CALL_SHARED(XlsxWriter, format_set_text_wrap, format); }
void worksheet_set_paper(lxw_worksheet* worksheet, uint8_t paper_type) {
  FOLHA_CALL_SHARED(XlsxWriter, worksheet_set_paper, worksheet, paper_type);
}
lxw_error workbook_set_properties(lxw_workbook* workbook, lxw_doc_properties* properties) {
  FOLHA_CALL_SHARED(XlsxWriter, workbook_set_properties, workbook, properties);
}
// The cell holds a serial number that only the format shows as a date or time: 06:00:00 with no
// date is stored as 0.25.
lxw_error worksheet_write_datetime(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, lxw_datetime* datetime,
                                   lxw_format* format) {
  FOLHA_CALL_SHARED(XlsxWriter, worksheet_write_datetime, worksheet, row, col, datetime, format);
}
// Needed only for a run that never reached workbook_close. It frees the sheets too, so ~TState
// collects their spool streams beforehand.
void lxw_workbook_free(lxw_workbook* workbook) { FOLHA_CALL_SHARED(XlsxWriter, lxw_workbook_free, workbook); }
// The height is in points: three lines of text give 45, and the filter's cap of 27 lines gives
// 405, just under the 409 a spreadsheet row allows.
lxw_error worksheet_set_row(lxw_worksheet* worksheet, lxw_row_t row, double height, lxw_format* format) {
  FOLHA_CALL_SHARED(XlsxWriter, worksheet_set_row, worksheet, row, height, format);
}

}  // extern "C"
