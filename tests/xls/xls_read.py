#!/usr/bin/python3
"""Prints what xlrd reads from a workbook, as JSON: sheet names, text and number
cells with their row and column, merged areas, the user name."""
import json
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
out = {"user": book.user_name, "sheets": []}
for sheet in book.sheets():
    cells = []
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_NUMBER):
                cells.append([r, c, cell.value])
    out["sheets"].append({"name": sheet.name, "cells": cells,
                          "merged": [list(m) for m in sheet.merged_cells],
                          "rows": sheet.nrows, "cols": sheet.ncols})
json.dump(out, sys.stdout, ensure_ascii=False)
