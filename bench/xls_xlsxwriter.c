/* Comparison baseline for bench/xls_bench.sh: the cells of the inventory report's
 * workbook written with libxlsxwriter as .xlsx (its default mode): one worksheet per
 * report page of 84 products, the page's title and caption cells, then code,
 * description and cost of each product as text cells, at the rows and columns
 * `inventario --export x.xls` gives them. Built by the script only; not part of the
 * project.
 *
 *   xls_xlsxwriter DATABASE.db OUT.xlsx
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
                         "from acadprod\norder by NOME", -1, &q, NULL) != SQLITE_OK) {
    fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 2;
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
