// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report's table written from its query's rows rather than from its pages:
// what the data workbook and the CSV of a live report hold. Every field the
// writer's table names (TRLDataTable::FieldColumns), as the database gives it:
// texts whole (in UTF-8 when the query reads them so, TQuery::Utf8Text),
// numbers as numbers, null as an empty cell. No page is laid out; the page
// plan says which rows a page range holds.
#include <functional>

#include "filters/RLDataTable.h"

namespace folha {

class TRLReport;

// Writes Writer's file from the rows of Report's data source, which is open:
// the rows of pages FromPage..ToPage (as a page range of a filter run reads
// them), the title block (its texts, and the date and time from the report's
// clock) and the page count of the range. OnProgress hears (rows done, rows)
// now and then. Errors throw ERLError; nothing is left of the file then.
void ExportTableRows(TRLReport& Report, TRLDataFilter& Writer, int FromPage, int ToPage,
                     const std::function<void(int Done, int Total)>& OnProgress = nullptr);

// The same for a report whose pages are made already (a preview's): its rows
// are read again, in a reading of their own, and the file is written only when
// that reading gave the rows the pages were made from (TQuery::Digest, which
// the report's query kept while it prepared); otherwise ERLError
// DataChangedSincePrepared, and nothing is left of the file. The title block's
// date and time are the pages' (the preparation's).
void ExportPreparedRows(TRLReport& Report, TRLDataFilter& Writer, int FromPage, int ToPage,
                        const std::function<void(int Done, int Total)>& OnProgress = nullptr);

}  // namespace folha
