#!/usr/bin/python3
"""Prints what openpyxl reads from a data workbook, as JSON: per sheet its name,
its rows (values as read: text or number), the header's boldness, the frozen
cell, the autofilter range, the cost column's number format and the column widths.

With --count it only counts each sheet's rows and gives the first two and the last
row, reading the sheet XML as a stream (a million rows would take openpyxl minutes)."""
import json
import re
import sys
import zipfile


def full(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    out = []
    for ws in book.worksheets:
        rows = [[c.value for c in r] for r in ws.iter_rows()]
        formats = sorted({c.number_format for c in ws["C"][1:]}) if ws.max_column >= 3 and ws.max_row > 1 else []
        out.append({"name": ws.title, "rows": rows,
                    "bold": [bool(c.font.b) for c in ws[1]],
                    "freeze": ws.freeze_panes, "filter": ws.auto_filter.ref,
                    "costformats": formats,
                    "widths": [ws.column_dimensions[k].width for k in "ABC"]})
    return out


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
