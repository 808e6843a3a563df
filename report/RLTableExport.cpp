// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/RLTableExport.h"

#include "db/RLQuery.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "report/RLReport.h"

namespace folha {
namespace {

// Writes Writer's file from the rows of Query, which is open: those of pages
// FromPage..ToPage of Report's page plan, with the title block's date and time
// of When. AtEnd runs once the range's rows are read, before the file is
// complete: what it throws leaves no file.
void WriteQueryRows(TRLReport& Report, TQuery& Query, TRLDataFilter& Writer, int FromPage, int ToPage,
                    const QDateTime& When, const std::function<void(int Done, int Total)>& OnProgress,
                    const std::function<void()>& AtEnd = {}) {
  const TRLDataTable& Table = Writer.Table;
  std::vector<TField*> Fields;
  for (const TRLDataColumn& C : Table.FieldColumns) {
    TField* F = Query.FindField(C.Field);
    if (!F) throw ERLInternalError("The report's query has no field \"" + C.Field + "\" for the column " + C.Caption);
    Fields.push_back(F);
  }
  const int Count = Query.RecordCount();
  const TRLReport::TPageRows Range = Report.RowsOfPages(Count, FromPage, ToPage);

  // The title block as the report prints it: its texts, the date and time of
  // the run as its system information texts give them.
  std::vector<TRLInfoValue> Info;
  for (const TRLDataInfo& E : Table.Info) {
    TRLInfoValue V;
    if (E.Kind == ikDate || E.Kind == ikTime) {
      V.Text = InstantText(E.Kind == ikDate ? itDate : itHour, When, Report.TextLocale()).toStdString();
      V.When = When;
    } else {
      AppendAnsiAsUtf8(V.Text, E.Text);
    }
    Info.push_back(std::move(V));
  }

  Query.First();
  for (int R = 0; R < Range.Begin && !Query.Eof(); ++R) Query.Next();
  const int Rows = Range.End - Range.Begin;
  int Done = 0;
  auto Next = [&](TRLDataRow& Row) {
    if (Done >= Rows) {
      if (AtEnd) AtEnd();
      return false;
    }
    // The count was read before the rows: fewer rows than it said is a table
    // that changed under the run, not a complete file.
    if (Query.Eof())
      throw ERLError(RLMsg(TRLMsg::QueryFewerRows, Range.Begin + Done, Count));
    for (size_t K = 0; K < Fields.size(); ++K) {
      const TField& F = *Fields[K];
      TRLDataCell& C = Row[K];
      if (F.IsNull()) {
        C.SetText({});
      } else if (F.Kind() == TFieldKind::fkFloat) {
        C.SetNumber(F.AsFloat());  // ±Inf and NaN too: the writers leave those cells empty
      } else if (F.Utf8()) {
        C.SetText(F.AsStringRef());
      } else {
        C.Text.clear();
        AppendAnsiAsUtf8(C.Text, F.AsStringRef());
        C.IsNumber = C.Shown = false;
      }
    }
    Query.Next();
    ++Done;
    if (OnProgress && (Done % 4096 == 0 || Done == Rows)) OnProgress(Done, Rows);
    return true;
  };
  Writer.WriteRows(Next, Info, Range.Pages);
}

}  // namespace

void ExportTableRows(TRLReport& Report, TRLDataFilter& Writer, int FromPage, int ToPage,
                     const std::function<void(int Done, int Total)>& OnProgress) {
  TQuery* Query = Report.DataSource;
  if (!Query || !Query->Active()) throw ERLInternalError("The report's query is not open: there are no rows to write");
  WriteQueryRows(Report, *Query, Writer, FromPage, ToPage, Report.Clock ? Report.Clock() : QDateTime::currentDateTime(),
                 OnProgress);
}

void ExportPreparedRows(TRLReport& Report, TRLDataFilter& Writer, int FromPage, int ToPage,
                        const std::function<void(int Done, int Total)>& OnProgress) {
  const TQuery* Prepared = Report.DataSource;
  if (!Prepared) throw ERLInternalError("The report has no query: there are no rows to write");
  const std::optional<TRowsDigest> Shown = Prepared->Digest();
  if (!Shown)
    throw ERLInternalError("The rows the report's pages were made from are not known: its query kept no digest of them");
  // A reading of its own, every text whole, in a snapshot of its own: the
  // preparation's has ended, and the table may have changed since.
  TQuery Again;
  Again.DatabaseName = Prepared->DatabaseName;
  Again.SQL = Prepared->SQL;
  Again.AliasFile = Prepared->AliasFile;
  Again.SortThreads = Prepared->SortThreads;
  Again.ReadRanges = Prepared->ReadRanges;
  for (int I = 0; I < Prepared->FieldCount(); ++I) {
    const TField& F = *Prepared->Fields(I);
    Again.AddField(F.FieldName(), F.Kind(), F.Size());
  }
  Again.Utf8Text = true;
  Again.KeepDigest = true;
  Again.Open();
  const auto Changed = [] { return ERLError(RLMsg(TRLMsg::DataChangedSincePrepared)); };
  // Another count would lay the rows out on other pages than those shown.
  if (Again.RecordCount() != Shown->Rows) throw Changed();
  // The date and time are the pages': the preparation's.
  WriteQueryRows(Report, Again, Writer, FromPage, ToPage, Report.StartInstant(), OnProgress, [&] {
    // The rows past the range count too: the file is the pages' only when
    // the whole reading is the one they were made from.
    while (!Again.Eof()) Again.Next();
    if (Again.Digest() != Shown) throw Changed();
  });
}

}  // namespace folha
