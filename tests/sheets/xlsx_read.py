#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints what openpyxl reads from a data workbook, as JSON: the document's
properties, and per sheet its name, its rows (values as read: text, number, or a
date or time as ISO text), each cell's kind (s text, n number, d date or time,
null empty), the header's boldness, the frozen cell, the autofilter range, each
column's number formats below the header, the column widths, the paper size,
the rows of a height of their own and the cells that wrap their text.

With --count it only counts each sheet's rows and gives the first two and the last
row, reading the sheet XML as a stream (a million rows would take openpyxl minutes)."""
import json
import re
import sys
import zipfile


def kind(c):
    if c.value is None:
        return None
    if isinstance(c.value, str):
        return "s"
    if isinstance(c.value, (int, float)):
        return "n"
    return "d"


def full(path):
    import openpyxl
    from openpyxl.utils import get_column_letter
    book = openpyxl.load_workbook(path)
    p = book.properties
    sheets = []
    for ws in book.worksheets:
        rows = [[c.value for c in r] for r in ws.iter_rows()]
        formats = [sorted({c.number_format for c in col[1:] if c.value is not None})
                   for col in ws.iter_cols()] if ws.max_row > 1 else []
        sheets.append({"name": ws.title, "rows": rows,
                       "kinds": [[kind(c) for c in r] for r in ws.iter_rows()],
                       "bold": [bool(c.font.b) for c in ws[1]],
                       "freeze": ws.freeze_panes, "filter": ws.auto_filter.ref,
                       "formats": formats,
                       "widths": [ws.column_dimensions[get_column_letter(k)].width
                                  for k in range(1, ws.max_column + 1)],
                       "paper": ws.page_setup.paperSize,
                       "heights": {str(k): d.height for k, d in ws.row_dimensions.items() if d.height},
                       "wrap": [c.coordinate for r in ws.iter_rows() for c in r if c.alignment.wrap_text]})
    return {"props": {"title": p.title, "subject": p.subject, "creator": p.creator,
                      "created": p.created.isoformat() if p.created else None},
            "sheets": sheets}


def count(path):
    out = []
    with zipfile.ZipFile(path) as z:
        names = re.findall(r'<sheet name="([^"]*)"', z.read("xl/workbook.xml").decode())
        for i, name in enumerate(names, 1):
            rows = 0
            first, last = [], None
            pending = b""
            with z.open("xl/worksheets/sheet%d.xml" % i) as f:
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    data = pending + chunk
                    cut = data.rfind(b"</row>")
                    if cut < 0:
                        pending = data
                        continue
                    cut += 6
                    for row in re.findall(rb"<row [^>]*>(.*?)</row>", data[:cut]):
                        rows += 1
                        cells = [v.decode() for v in re.findall(rb"<(?:t|v)>([^<]*)</(?:t|v)>", row)]
                        if len(first) < 2:
                            first.append(cells)
                        last = cells
                    pending = data[cut:]
            out.append({"name": name, "count": rows, "first": first, "last": last})
    return out


if sys.argv[1] == "--count":
    json.dump(count(sys.argv[2]), sys.stdout, ensure_ascii=False)
else:
    json.dump(full(sys.argv[1]), sys.stdout, ensure_ascii=False, default=str)
