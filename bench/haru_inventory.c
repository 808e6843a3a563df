// SPDX-License-Identifier: GPL-3.0-or-later
/* Comparison baseline for bench/pdf_bench.sh: the inventory report written with
 * libharu (uncompressed, TrueType fonts not embedded), the same rows, page layout,
 * texts, clips and title blocks as `inventario --export x.pdf`. Built by the
 * script only; not part of the project.
 *
 *   haru_inventory DATABASE.db OUT.pdf REGULAR.ttf BOLD.ttf
 */
#include <hpdf.h>
#include <math.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Reads the products of a SQLite database in name order and draws them with libharu, 84 rows to a
// page below two title blocks. main opens a page when its row counter is full, converts texts with
// to_ansi, formats the cost with format_cost and places the results with text, inside clips made
// by clip_rect. Positions are given in 1/96 inch from the top left; PT and PY turn them into PDF
// points from the bottom left. A failing libharu call ends the process in on_error, so main does
// not test their results.
static void on_error(HPDF_STATUS error, HPDF_STATUS detail, void *data) {
  (void)data;
  fprintf(stderr, "libharu error %04X (detail %u)\n", (unsigned)error, (unsigned)detail);
  exit(2);
}

/* UTF-8 to Windows-1252; characters without a code become '?'. */
static void to_ansi(const unsigned char *in, char *out, size_t size) {
  // Entry i is the character of byte 0x80 + i, so the euro sign 0x20AC, entry 0, becomes 0x80. A 0
  // marks a byte without a character; it cannot match, as codes below 0x80 never reach the search.
  static const unsigned short high[32] = {
      0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,     0x017E, 0x0178};
  size_t n = 0;
  // A null input, as SQLite gives for a NULL column, yields an empty string. One byte is kept for
  // the terminator, so longer texts are cut at size - 1 characters.
  while (in && *in && n + 1 < size) {
    unsigned cp;
    // The lead byte tells the length: 0xC3 0xB3 gives (3 << 6) | 0x33 = 0xF3, an accented o.
    // Testing the following bytes first keeps a truncated sequence from being read past the
    // terminator.
    if (*in < 0x80) cp = *in++;
    else if ((*in & 0xE0) == 0xC0 && in[1]) { cp = ((in[0] & 0x1Fu) << 6) | (in[1] & 0x3Fu); in += 2; }
    else if ((*in & 0xF0) == 0xE0 && in[1] && in[2]) {
      cp = ((in[0] & 0x0Fu) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu); in += 3;
    } else { cp = '?'; in++; while ((*in & 0xC0) == 0x80) in++; }
    char c = '?';
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) c = (char)cp;
    else for (int i = 0; i < 32; ++i) if (high[i] == cp) c = (char)(0x80 + i);
    out[n++] = c;
  }
  out[n] = 0;
}

/* "#,###,##0.00" with "," and "." */
static void format_cost(double v, char *out) {
  char digits[64];
  snprintf(digits, sizeof digits, "%.2f", fabs(v));
  const char *dot = strchr(digits, '.');
  int int_len = (int)(dot - digits), n = 0;
  // The sign is decided on the rounded text, so -0.004 prints as 0.00 and not as -0.00.
  if (v < 0 && strcmp(digits, "0.00") != 0) out[n++] = '-';
  for (int i = 0; i < int_len; ++i) {
    // A comma goes where a multiple of three digits remains: 1234567.80 has int_len 7, so commas
    // precede i = 1 and i = 4, giving 1,234,567.80.
    if (i > 0 && (int_len - i) % 3 == 0) out[n++] = ',';
    out[n++] = digits[i];
  }
  strcpy(out + n, dot);
}

static const double H = 1123; /* page height in page units (1/96 inch) */
// A point is 1/72 inch, hence 72 / 96 = 0.75. PY also flips the axis: 19 units from the top is
// (1123 - 19) * 0.75 = 828 points from the bottom.
#define PT(v) ((v) * 0.75)
#define PY(v) ((H - (v)) * 0.75)

// Leaves the saved graphics state open, so the caller must call HPDF_Page_GRestore once for each
// call. A PDF clip can only shrink; restoring is the way to widen it again.
static void clip_rect(HPDF_Page p, double l, double t, double r, double b) {
  HPDF_Page_GSave(p);
  HPDF_Page_Rectangle(p, PT(l), PY(b), PT(r - l), PT(b - t));
  HPDF_Page_Clip(p);
  HPDF_Page_EndPath(p);
}

// The baseline lies at bottom, measured from the page's top. The font set here is dropped by the
// restore and does not outlast the call.
static void text(HPDF_Page p, HPDF_Font f, int size, double x, double bottom, const char *s) {
  HPDF_Page_GSave(p);
  HPDF_Page_BeginText(p);
  HPDF_Page_SetFontAndSize(p, f, size);
  HPDF_Page_TextOut(p, PT(x), PY(bottom), s);
  HPDF_Page_EndText(p);
  HPDF_Page_GRestore(p);
}

static void block(HPDF_Page p, double l, double t, double r, double b) {
  HPDF_Page_SetLineWidth(p, 0.75);
  HPDF_Page_SetRGBStroke(p, 0, 0, 0);
  HPDF_Page_SetRGBFill(p, 234 / 255.0f, 234 / 255.0f, 234 / 255.0f);
  HPDF_Page_MoveTo(p, PT(l), PY(t));
  HPDF_Page_LineTo(p, PT(r), PY(t));
  HPDF_Page_LineTo(p, PT(r), PY(b));
  HPDF_Page_LineTo(p, PT(l), PY(b));
  HPDF_Page_ClosePathFillStroke(p);
  // PDF paints text in the fill colour, so without this the captions drawn next would be grey on
  // grey.
  HPDF_Page_SetRGBFill(p, 0, 0, 0);
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s DATABASE.db OUT.pdf REGULAR.ttf BOLD.ttf\n", argv[0]);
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
  HPDF_Doc pdf = HPDF_New(on_error, NULL);
  HPDF_SetCompressionMode(pdf, HPDF_COMP_NONE);
  HPDF_Font regular = HPDF_GetFont(pdf, HPDF_LoadTTFontFromFile(pdf, argv[3], HPDF_FALSE), "WinAnsiEncoding");
  HPDF_Font bold = HPDF_GetFont(pdf, HPDF_LoadTTFontFromFile(pdf, argv[4], HPDF_FALSE), "WinAnsiEncoding");

  char date[32], hour[32], title[64], buf[256], cost[64], number[16];
  time_t now = time(NULL);
  strftime(date, sizeof date, "%d/%m/%Y", localtime(&now));
  strftime(hour, sizeof hour, "%H:%M:%S", localtime(&now));

  HPDF_Page page = NULL;
  // Starting at a full page makes the first pass open page 1.
  int line = 84, pages = 0;
  for (int more = sqlite3_step(q) == SQLITE_ROW; ; more = sqlite3_step(q) == SQLITE_ROW) {
    // This test comes before the loop's exit, so an empty table still gets one page with its
    // titles.
    if (line == 84 || (!more && page == NULL)) {
      page = HPDF_AddPage(pdf);
      HPDF_Page_SetWidth(page, PT(794));
      HPDF_Page_SetHeight(page, PT(1123));
      ++pages;
      line = 0;
      clip_rect(page, 19, 19, 775, 62);
      HPDF_Page_GRestore(page);
      clip_rect(page, 19, 19, 775, 62);
      block(page, 29, 27, 764, 59);
      to_ansi((const unsigned char *)"Relatórios Gerenciais", title, sizeof title);
      text(page, bold, 9, 326, 44, title);
      to_ansi((const unsigned char *)"Inventário", title, sizeof title);
      text(page, bold, 9, 362, 59, title);
      text(page, bold, 8, 539, 57, "Data/Hora:");
      text(page, bold, 8, 621, 57, date);
      text(page, bold, 8, 698, 56, hour);
      to_ansi((const unsigned char *)"Página:", title, sizeof title);
      text(page, bold, 8, 539, 42, title);
      snprintf(number, sizeof number, "%d", pages);
      text(page, bold, 8, 621, 41, number);
      HPDF_Page_GRestore(page);
      clip_rect(page, 19, 62, 775, 87);
      HPDF_Page_GRestore(page);
      clip_rect(page, 19, 62, 775, 87);
      block(page, 29, 66, 764, 85);
      to_ansi((const unsigned char *)"Código", title, sizeof title);
      text(page, bold, 7, 46, 82, title);
      text(page, bold, 7, 645, 82, "Custo");
      to_ansi((const unsigned char *)"Descrição", title, sizeof title);
      text(page, bold, 7, 158, 82, title);
      HPDF_Page_GRestore(page);
    }
    if (!more) break;
    const double top = 87 + 12.0 * line;
    clip_rect(page, 19, top, 775, top + 12);
    HPDF_Page_GRestore(page);
    clip_rect(page, 19, top, 775, top + 12);
    to_ansi(sqlite3_column_text(q, 0), buf, sizeof buf);
    HPDF_Page_GSave(page);
    // A nested clip cuts a long code at 44 + 110 = 154, before the description's clip starts at
    // 156. The rectangle is given by its lower edge and grows upwards.
    HPDF_Page_Rectangle(page, PT(44), PY(top + 11), PT(110), PT(12));
    HPDF_Page_Clip(page);
    HPDF_Page_EndPath(page);
    text(page, regular, 8, 46, top + 11, buf);
    HPDF_Page_GRestore(page);
    format_cost(sqlite3_column_type(q, 3) == SQLITE_NULL ? 0 : sqlite3_column_double(q, 3), cost);
    // HPDF_Page_TextWidth measures with the page's current font, which text has restored away, so
    // it is set again here.
    HPDF_Page_SetFontAndSize(page, regular, 8);
    // The width comes in points and is turned back into page units to align the right edge at 675:
    // 30 points are 40 units, so the text starts at 635.
    const double w = HPDF_Page_TextWidth(page, cost) / 0.75;
    text(page, regular, 8, 675 - w, top + 11, cost);
    to_ansi(sqlite3_column_text(q, 1), buf, sizeof buf);
    HPDF_Page_GSave(page);
    HPDF_Page_Rectangle(page, PT(156), PY(top + 11), PT(272), PT(12));
    HPDF_Page_Clip(page);
    HPDF_Page_EndPath(page);
    text(page, regular, 8, 158, top + 11, buf);
    // The first restore ends the description's clip, the second the row's. With one missing, the
    // next row would be clipped to this one and vanish.
    HPDF_Page_GRestore(page);
    HPDF_Page_GRestore(page);
    ++line;
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  HPDF_SaveToFile(pdf, argv[2]);
  HPDF_Free(pdf);
  printf("%d pages\n", pages);
  return 0;
}
