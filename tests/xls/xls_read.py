#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints what xlrd reads from a workbook, as JSON: sheet names, text and number
cells with their row and column, merged areas, the user name, and per cell its
font (name, height, weight, italic, underline type, colour as RRGGBB), alignment
and bold; and per number cell its number format."""
import json
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = {"user": book.user_name, "sheets": []}


def rgb(index):
    c = book.colour_map.get(index)
    return "%02X%02X%02X" % c if c else None


for sheet in book.sheets():
    cells = []
    formats = []
    numformats = []
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_NUMBER):
                cells.append([r, c, cell.value])
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                formats.append([r, c, font.name, font.height, font.weight, bool(font.italic),
                                font.underline_type, rgb(font.colour_index),
                                xf.alignment.hor_align, xf.alignment.vert_align, bool(font.bold)])
                if cell.ctype == xlrd.XL_CELL_NUMBER:
                    numformats.append([r, c, book.format_map[xf.format_key].format_str])
    out["sheets"].append({"name": sheet.name, "cells": cells, "formats": formats,
                          "merged": [list(m) for m in sheet.merged_cells],
                          "rows": sheet.nrows, "cols": sheet.ncols, "numformats": numformats})
json.dump(out, sys.stdout, ensure_ascii=False)
