// SPDX-License-Identifier: GPL-3.0-or-later
/* Comparison baseline for bench/xls_bench.sh: the cells of the inventory report's
 * workbook written with libxlsxwriter as .xlsx (its default mode): one worksheet per
 * report page of 84 products, the page's title and caption cells, then code,
 * description and cost of each product as text cells, at the rows and columns
 * `inventario --export x.xls` gives them. Built by the script only; not part of the
 * project.
 *
 *   xls_xlsxwriter DATABASE.db OUT.xlsx
 *
 * With --table first it writes instead what `inventario --export x.xlsx` gives (the
 * baseline of bench/xlsx_bench.sh), also in the default mode: the table on one sheet
 * (continued on a further one past 1,048,576 rows), a bold frozen header with an
 * autofilter, code and description as text, the cost rounded to cents as a number
 * with #,##0.00, widths from the texts; then a sheet with the title block.
 *
 *   xls_xlsxwriter --table DATABASE.db OUT.xlsx
 */
#include <math.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <xlsxwriter.h>

/* "#,###,##0.00" with "," and "." */
static void format_cost(double v, char *out) {
  char digits[64];
  snprintf(digits, sizeof digits, "%.2f", fabs(v));
  const char *dot = strchr(digits, '.');
  int int_len = (int)(dot - digits), n = 0;
  if (v < 0 && strcmp(digits, "0.00") != 0) out[n++] = '-';
  for (int i = 0; i < int_len; ++i) {
    if (i > 0 && (int_len - i) % 3 == 0) out[n++] = ',';
    out[n++] = digits[i];
  }
  strcpy(out + n, dot);
}

static size_t utf8_chars(const char *s) {
  size_t n = 0;
  for (; *s; ++s) n += ((unsigned char)*s & 0xC0) != 0x80;
  return n;
}

static int write_table(sqlite3_stmt *q, const char *out) {
  lxw_workbook *book = workbook_new(out);
  if (!book) return 2;
  lxw_format *bold = workbook_add_format(book), *money = workbook_add_format(book);
  format_set_bold(bold);
  format_set_num_format(money, "#,##0.00");
  const char *caption[3] = {"C\xC3\xB3" "digo", "Descri\xC3\xA7\xC3\xA3o", "Custo"};
  size_t width[3] = {6, 9, 5};
  lxw_worksheet *sheets[64];
  long rows_of[64];
  int nsheets = 0;
  long row = 1048576, products = 0;
  for (; sqlite3_step(q) == SQLITE_ROW; ++row, ++products) {
    if (row == 1048576) {
      char name[40];
      snprintf(name, sizeof name, nsheets ? "Invent\xC3\xA1rio %d" : "Invent\xC3\xA1rio", nsheets + 1);
      sheets[nsheets] = workbook_add_worksheet(book, name);
      rows_of[nsheets] = 0;
      for (int c = 0; c < 3; ++c) worksheet_write_string(sheets[nsheets], 0, (lxw_col_t)c, caption[c], bold);
      ++nsheets;
      row = 1;
    }
    lxw_worksheet *sheet = sheets[nsheets - 1];
    const char *code = (const char *)sqlite3_column_text(q, 0);
    const char *desc = (const char *)sqlite3_column_text(q, 1);
    const double cost = sqlite3_column_type(q, 3) == SQLITE_NULL ? 0 : round(sqlite3_column_double(q, 3) * 100) / 100;
    if (code && *code) worksheet_write_string(sheet, (lxw_row_t)row, 0, code, NULL);
    if (desc && *desc) worksheet_write_string(sheet, (lxw_row_t)row, 1, desc, NULL);
    worksheet_write_number(sheet, (lxw_row_t)row, 2, cost, money);
    size_t w;
    if (code && (w = utf8_chars(code)) > width[0]) width[0] = w;
    if (desc && (w = utf8_chars(desc)) > width[1]) width[1] = w;
    ++rows_of[nsheets - 1];
  }
  for (int s = 0; s < nsheets; ++s) {
    for (int c = 0; c < 3; ++c) worksheet_set_column(sheets[s], (lxw_col_t)c, (lxw_col_t)c, (double)width[c] + 2, NULL);
    worksheet_freeze_panes(sheets[s], 1, 0);
    worksheet_autofilter(sheets[s], 0, 0, (lxw_row_t)rows_of[s], 2);
  }
  char date[32], hour[32];
  time_t now = time(NULL);
  strftime(date, sizeof date, "%d/%m/%Y", localtime(&now));
  strftime(hour, sizeof hour, "%H:%M:%S", localtime(&now));
  lxw_worksheet *info = workbook_add_worksheet(book, "Relat\xC3\xB3rio");
  worksheet_write_string(info, 0, 0, "T\xC3\xADtulo", bold);
  worksheet_write_string(info, 0, 1, "Relat\xC3\xB3rios Gerenciais Invent\xC3\xA1rio", NULL);
  worksheet_write_string(info, 1, 0, "Data", bold);
  worksheet_write_string(info, 1, 1, date, NULL);
  worksheet_write_string(info, 2, 0, "Hora", bold);
  worksheet_write_string(info, 2, 1, hour, NULL);
  worksheet_write_string(info, 3, 0, "P\xC3\xA1ginas", bold);
  worksheet_write_number(info, 3, 1, (double)((products + 83) / 84), NULL);
  if (workbook_close(book) != LXW_NO_ERROR) return 2;
  printf("%ld products\n", products);
  return 0;
}

int main(int argc, char **argv) {
  const int table = argc == 4 && strcmp(argv[1], "--table") == 0;
  if (table) {
    ++argv;
    --argc;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s [--table] DATABASE.db OUT.xlsx\n", argv[0]);
    return 2;
  }
  sqlite3 *db;
  sqlite3_stmt *q;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO "
                         "from acadprod\norder by NOME", -1, &q, NULL) != SQLITE_OK) {
    fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 2;
  }
  if (table) {
    const int status = write_table(q, argv[2]);
    sqlite3_finalize(q);
    sqlite3_close(db);
    return status;
  }
  lxw_workbook *book = workbook_new(argv[2]);
  if (!book) return 2;
  char date[32], hour[32], name[32], number[16], cost[64];
  time_t now = time(NULL);
  strftime(date, sizeof date, "%d/%m/%Y", localtime(&now));
  strftime(hour, sizeof hour, "%H:%M:%S", localtime(&now));
  lxw_worksheet *sheet = NULL;
  int line = 84, pages = 0;
  for (int more = sqlite3_step(q) == SQLITE_ROW;; more = sqlite3_step(q) == SQLITE_ROW) {
    if (line == 84 || (!more && sheet == NULL)) {
      ++pages;
      snprintf(name, sizeof name, "P\xC3\xA1gina%d", pages);
      sheet = workbook_add_worksheet(book, name);
      line = 0;
      snprintf(number, sizeof number, "%d", pages);
      worksheet_write_string(sheet, 0, 2, "Relat\xC3\xB3rios Gerenciais", NULL);
      worksheet_write_string(sheet, 0, 4, "P\xC3\xA1gina:", NULL);
      worksheet_write_string(sheet, 0, 5, number, NULL);
      worksheet_write_string(sheet, 1, 3, "Invent\xC3\xA1rio", NULL);
      worksheet_write_string(sheet, 1, 4, "Data/Hora:", NULL);
      worksheet_write_string(sheet, 1, 5, date, NULL);
      worksheet_write_string(sheet, 1, 8, hour, NULL);
      worksheet_write_string(sheet, 2, 0, "C\xC3\xB3" "digo", NULL);
      worksheet_write_string(sheet, 2, 1, "Descri\xC3\xA7\xC3\xA3o", NULL);
      worksheet_write_string(sheet, 2, 7, "Custo", NULL);
    }
    if (!more) break;
    const lxw_row_t row = (lxw_row_t)(3 + line);
    const char *code = (const char *)sqlite3_column_text(q, 0);
    const char *desc = (const char *)sqlite3_column_text(q, 1);
    format_cost(sqlite3_column_type(q, 3) == SQLITE_NULL ? 0 : sqlite3_column_double(q, 3), cost);
    worksheet_write_string(sheet, row, 0, code ? code : "", NULL);
    worksheet_write_string(sheet, row, 1, desc ? desc : "", NULL);
    worksheet_write_string(sheet, row, 6, cost, NULL);
    ++line;
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  if (workbook_close(book) != LXW_NO_ERROR) return 2;
  printf("%d sheets\n", pages);
  return 0;
}
