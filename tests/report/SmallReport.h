// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small report template of the tests' own over a SQLite product table.
#include <QDate>
#include <QDateTime>
#include <QTime>

#include "db/RLQuery.h"
#include "report/RLReport.h"
#include "tests/app/AppTestUtil.h"

namespace folha::test {

// A one-band-per-row report over the products' codes (90 rows a page at the
// default band height), its start instant fixed.
class TSmallReport {
public:
  explicit TSmallReport(int Rows, int BandHeight = 12) : Db(NumberedProducts(Rows)), Report("RLReport1") {
    Query.DatabaseName = "VARKOSA";
    Query.AliasFile = Db.AliasFile;
    Query.SQL = {"select CODIGO from acadprod", "order by CODIGO"};
    Query.AddField("CODIGO", TFieldKind::fkString, 20);
    Report.DataSource = &Query;
    auto* Detail = new TRLBand(&Report, "Detail", btDetail);
    Detail->SetBounds(19, 19, 756, BandHeight);
    Code = new TRLDBText(Detail, "Code");
    Code->SetBounds(10, 0, 100, 12);
    Code->DataField = "CODIGO";
    Report.Clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); };
  }
  TInventoryDb Db;
  TQuery Query;
  TRLReport Report;
  TRLDBText* Code;
};

}  // namespace folha::test
