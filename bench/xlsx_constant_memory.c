/* SPDX-License-Identifier: GPL-3.0-or-later
 * The yardstick of bench/sheets_bench.sh: what `inventario --export x.xlsx`
 * writes, written with libxlsxwriter in its constant-memory mode straight from
 * the query: the five fields of every row (code and description as texts, stock,
 * cost and value as numbers, the last two with #,##0.00, null left empty) under
 * a bold frozen header with an autofilter, continued on a further sheet past
 * 1,048,576 rows, columns as wide as their texts, A4; then the title block.
 * Built by the script only; not part of the project.
 *
 *   xlsx_constant_memory DATABASE.db OUT.xlsx
 */
#include <math.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xlsxwriter.h>

/* Copies the inventory query into a workbook in a single pass, then adds a sheet with the title,
   date and time. Constant-memory mode writes out a row once a later one begins, so cells have to
   be written in row order. While writing, main collects the longest text of each column, counted
   in characters by utf8_chars, and the number of rows of each sheet; both are applied to the
   sheets after the last row. The exit status is 2 for the errors it detects. */
static size_t utf8_chars(const unsigned char *s) {
  size_t n = 0;
  for (; *s; ++s) n += (*s & 0xC0) != 0x80;
  return n;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DATABASE.db OUT.xlsx\n", argv[0]);
    return 2;
  }
  sqlite3 *db;
  sqlite3_stmt *q;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO "
                         "from acadprod\norder by NOME",
                         -1, &q, NULL) != SQLITE_OK) {
    fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 2;
  }
  /* An unset or empty TMPDIR falls back to /tmp, where libxlsxwriter keeps its temporary files. */
  const char *tmp = getenv("TMPDIR");
  lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = (char *)(tmp && *tmp ? tmp : "/tmp")};
  lxw_workbook *book = workbook_new_opt(argv[2], &options);
  if (!book) return 2;
  lxw_format *bold = workbook_add_format(book), *bold_right = workbook_add_format(book),
             *money = workbook_add_format(book);
  format_set_bold(bold);
  format_set_bold(bold_right);
  format_set_align(bold_right, LXW_ALIGN_RIGHT);
  format_set_num_format(money, "#,##0.00");
  const char *caption[5] = {"C\xC3\xB3" "digo", "Descri\xC3\xA7\xC3\xA3o", "Saldo", "Custo", "Valor"};
  lxw_format *cell_format[5] = {NULL, NULL, NULL, money, money};
  /* Starting widths are the captions' lengths in characters, not bytes: the first caption takes 7
     bytes but counts as 6. */
  size_t width[5] = {6, 9, 5, 5, 5};
  lxw_worksheet *sheets[64];
  long rows_of[64];
  int nsheets = 0;
  /* Starting at the limit makes the first product open the first sheet. Without products no such
     sheet is made. */
  long row = 1048576;
  for (; sqlite3_step(q) == SQLITE_ROW; ++row) {
    /* Row 0 holds the header, so a sheet takes 1048575 products; the next one opens a sheet whose
       name ends in 2. */
    if (row == 1048576) {
      char name[40];
      snprintf(name, sizeof name, nsheets ? "Invent\xC3\xA1rio %d" : "Invent\xC3\xA1rio", nsheets + 1);
      sheets[nsheets] = workbook_add_worksheet(book, name);
      rows_of[nsheets] = 0;
      for (int c = 0; c < 5; ++c) worksheet_write_string(sheets[nsheets], 0, c, caption[c], c < 2 ? bold : bold_right);
      ++nsheets;
      row = 1;
    }
    lxw_worksheet *s = sheets[nsheets - 1];
    for (int c = 0; c < 5; ++c) {
      if (sqlite3_column_type(q, c) == SQLITE_NULL) continue;
      if (c < 2) {
        const unsigned char *t = sqlite3_column_text(q, c);
        worksheet_write_string(s, row, c, (const char *)t, NULL);
        size_t n = utf8_chars(t);
        if (n > width[c]) width[c] = n;
      } else {
        double v = sqlite3_column_double(q, c);
        /* A number cell cannot hold an infinity, so such a value leaves the cell empty. */
        if (!isfinite(v)) continue;
        worksheet_write_number(s, row, c, v, cell_format[c]);
        char shown[64];
        size_t n = (size_t)snprintf(shown, sizeof shown, c == 2 ? "%.15g" : "%.2f", v);
        /* An estimate that errs on the wide side: 1234567.80 has 10 characters, plus 10 / 3 = 3
           makes 13, while the shown 1,234,567.80 needs 12. */
        n += n / 3;  /* thousands marks */
        if (n > width[c]) width[c] = n;
      }
    }
    ++rows_of[nsheets - 1];
  }
  for (int i = 0; i < nsheets; ++i) {
    /* Two characters of margin, with a ceiling of 100 so that one very long description does not
       stretch the column without end. */
    for (int c = 0; c < 5; ++c) worksheet_set_column(sheets[i], c, c, width[c] + 2 < 100 ? width[c] + 2 : 100, NULL);
    worksheet_freeze_panes(sheets[i], 1, 0);
    worksheet_set_paper(sheets[i], 9);
    /* One page wide and, with 0, as many pages tall as the rows need. */
    worksheet_fit_to_pages(sheets[i], 1, 0);
    worksheet_repeat_rows(sheets[i], 0, 0);
    /* The header is row 0, so the count of products is also the index of the last row: 10 products
       give a filter over rows 0 to 10. */
    worksheet_autofilter(sheets[i], 0, 0, rows_of[i], 4);
  }
  lxw_worksheet *info = workbook_add_worksheet(book, "Relat\xC3\xB3rio");
  time_t now = time(NULL);
  struct tm *t = localtime(&now);
  /* struct tm counts years from 1900 and months from 0, hence the two additions. */
  lxw_datetime day = {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, 0, 0, 0};
  lxw_datetime hour = {0, 0, 0, t->tm_hour, t->tm_min, t->tm_sec};
  lxw_format *date = workbook_add_format(book), *clock = workbook_add_format(book);
  format_set_num_format(date, "dd/mm/yyyy");
  format_set_num_format(clock, "hh:mm:ss");
  worksheet_set_paper(info, 9);
  worksheet_write_string(info, 0, 0, "T\xC3\xADtulo", bold);
  worksheet_write_string(info, 0, 1, "Relat\xC3\xB3rios Gerenciais Invent\xC3\xA1rio", NULL);
  worksheet_write_string(info, 1, 0, "Data", bold);
  worksheet_write_datetime(info, 1, 1, &day, date);
  worksheet_write_string(info, 2, 0, "Hora", bold);
  worksheet_write_datetime(info, 2, 1, &hour, clock);
  lxw_doc_properties props = {.title = "Relat\xC3\xB3rios Gerenciais Invent\xC3\xA1rio",
                              .subject = "Invent\xC3\xA1rio",
                              .author = "Consulta Invent\xC3\xA1rio",
                              .created = now};
  workbook_set_properties(book, &props);
  /* Closing writes the file and frees the workbook with its sheets and formats, so none of them
     may be used afterwards. */
  lxw_error e = workbook_close(book);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return e == LXW_NO_ERROR ? 0 : 2;
}
