// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/RLTableExport.h"

#include "db/RLQuery.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "report/RLReport.h"

namespace folha {

void ExportTableRows(TRLReport& Report, TRLDataFilter& Writer, int FromPage, int ToPage,
                     const std::function<void(int Done, int Total)>& OnProgress) {
  TQuery* Query = Report.DataSource;
  if (!Query || !Query->Active()) throw ERLInternalError("The report's query is not open: there are no rows to write");
  const TRLDataTable& Table = Writer.Table;
  std::vector<TField*> Fields;
  for (const TRLDataColumn& C : Table.FieldColumns) {
    TField* F = Query->FindField(C.Field);
    if (!F) throw ERLInternalError("The report's query has no field \"" + C.Field + "\" for the column " + C.Caption);
    Fields.push_back(F);
  }
  const int Count = Query->RecordCount();
  const TRLReport::TPageRows Range = Report.RowsOfPages(Count, FromPage, ToPage);

  // The title block as the report prints it: its texts, the date and time of
  // the run as its system information texts give them.
  const QDateTime Now = Report.Clock ? Report.Clock() : QDateTime::currentDateTime();
  std::vector<TRLInfoValue> Info;
  for (const TRLDataInfo& E : Table.Info) {
    TRLInfoValue V;
    if (E.Kind == ikDate || E.Kind == ikTime) {
      V.Text = InstantText(E.Kind == ikDate ? itDate : itHour, Now, Report.TextLocale()).toStdString();
      V.When = Now;
    } else {
      AppendAnsiAsUtf8(V.Text, E.Text);
    }
    Info.push_back(std::move(V));
  }

  Query->First();
  for (int R = 0; R < Range.Begin && !Query->Eof(); ++R) Query->Next();
  const int Rows = Range.End - Range.Begin;
  int Done = 0;
  auto Next = [&](TRLDataRow& Row) {
    if (Done >= Rows) return false;
    // The count was read before the rows: fewer rows than it said is a table
    // that changed under the run, not a complete file.
    if (Query->Eof())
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
    Query->Next();
    ++Done;
    if (OnProgress && (Done % 4096 == 0 || Done == Rows)) OnProgress(Done, Rows);
    return true;
  };
  Writer.WriteRows(Next, Info, Range.Pages);
}

}  // namespace folha
