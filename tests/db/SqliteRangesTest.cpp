// SPDX-License-Identifier: GPL-3.0-or-later
// A large SQLite ORDER BY read over several connections, one range of its key
// each: the same rows in the same order as one connection reads them.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbTestUtil.h"
#include "TestConnection.h"
#include "db/RLQuery.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::test;
using testing::HasSubstr;

namespace {

const char* const kSelect = "select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO ";

// varkosa.db with acadprod of the given NOME column declaration and Rows
// products whose descriptions come from a few values (NULL and empty among
// them), so that every cut falls inside a run of equal keys; aliases.ini names
// it, with Extra lines in the alias.
class TRangeDb {
public:
  TRangeDb(int Rows, const std::string& Extra = {}, const char* NameColumn = "NOME varchar(100)",
           const char* Journal = "delete") {
    const QString Conn = QStringLiteral("ranges-fixture");
    {
      QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
      Db.setDatabaseName(QString::fromStdString(DbFile()));
      EXPECT_TRUE(Db.open());
      QSqlQuery Q(Db);
      EXPECT_TRUE(Q.exec(QStringLiteral("pragma journal_mode = %1").arg(QString::fromUtf8(Journal))));
      EXPECT_TRUE(Q.exec(QStringLiteral("create table acadprod (CODIGO varchar(40), %1, SALDO_ATU real, "
                                        "PRECO_CUST real)")
                             .arg(QString::fromUtf8(NameColumn))));
      // The names straddle what byte order and a Portuguese reader agree on.
      EXPECT_TRUE(Q.exec(QStringLiteral(
          "insert into acadprod with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
          "select printf('C%06d', i), case i * 7919 % 11 when 0 then null when 1 then '' when 2 then 'Água' "
          "when 3 then 'agua' when 4 then 'Azeite' when 5 then 'Arroz' when 6 then 'Óleo' when 7 then 'zinco' "
          "when 8 then 'Zinco' when 9 then 'Açúcar' else 'Arroz' end, i % 7, (i % 5) * 0.5 from n")
                             .arg(Rows)))
          << Q.lastError().text().toStdString();
      Db.close();
    }
    QSqlDatabase::removeDatabase(Conn);
    WriteFile(AliasFile(), "[VARKOSA]\ndriver=sqlite\ndatabase=varkosa.db\n" + Extra);
  }
  std::string DbFile() const { return FTmp.path().toStdString() + "/varkosa.db"; }
  std::string AliasFile() const { return FTmp.path().toStdString() + "/aliases.ini"; }

private:
  QTemporaryDir FTmp;
};

struct TRead {
  std::vector<std::string> Codes;
  int Connections = 0;
};

// The codes in the order read over Ranges connections, and how many read.
TRead ReadOver(const std::string& Aliases, const std::vector<std::string>& Sql, int Ranges,
               const std::function<void()>& AfterCount = {}) {
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases);
  Q.SQL = Sql;
  Q.ReadRanges = Ranges;
  Q.AfterCount = AfterCount;
  TRead R;
  Q.Open();
  R.Connections = Q.ReadConnections();
  for (; !Q.Eof(); Q.Next()) R.Codes.push_back(Q.FindField("CODIGO")->AsString());
  EXPECT_EQ(int(R.Codes.size()), Q.RecordCount());
  return R;
}

}  // namespace

TEST(SqliteRanges, SameRowsInTheSameOrderAsOneConnection) {
  const std::string From = std::string(kSelect) + "from acadprod";
  struct TCase {
    const char* Extra;       // alias lines
    const char* NameColumn;  // NOME's declaration
    std::vector<std::string> Sql;
    bool Split;  // whether the statement can be read in ranges
  } Cases[] = {
      {"", "NOME varchar(100)", {From, "order by NOME"}, true},
      {"collation=pt_BR\n", "NOME varchar(100)", {From, "order by NOME"}, true},
      {"collation=pt_BR\n", "NOME varchar(100)", {From, "order by NOME desc, SALDO_ATU"}, true},
      {"", "NOME varchar(100)", {From, "order by SALDO_ATU desc, NOME;"}, true},
      {"", "NOME varchar(100)", {From, "order by acadprod.NOME"}, true},
      // The range's condition must not bind to one side of the statement's OR.
      {"", "NOME varchar(100)", {From + " where SALDO_ATU = 5 or PRECO_CUST < 1", "order by NOME"}, true},
      // A condition ending in a comment: what the range adds must not fall into it.
      {"", "NOME varchar(100)", {From + " where SALDO_ATU >= 0 -- in stock", "order by NOME"}, true},
      // The column's own collation decides which keys are equal.
      {"", "NOME varchar(100) collate nocase", {From, "order by NOME"}, true},
      // A result column named as a table column but standing for something else.
      {"", "NOME varchar(100)",
       {"select CODIGO, upper(NOME) as NOME, SALDO_ATU, PRECO_CUST, 0 as SALDO from acadprod", "order by NOME"},
       false},
      {"", "NOME varchar(100)", {From, "order by 2"}, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Extra) + C.NameColumn + " / " + C.Sql.front() + " " + C.Sql.back());
    TRangeDb Db(6000, C.Extra, C.NameColumn);
    const TRead One = ReadOver(Db.AliasFile(), C.Sql, 1);
    EXPECT_EQ(One.Connections, 1);
    ASSERT_GE(One.Codes.size(), 1000u);
    for (int Ranges : {2, 5}) {
      const TRead Many = ReadOver(Db.AliasFile(), C.Sql, Ranges);
      EXPECT_EQ(Many.Connections, C.Split ? Ranges : 1) << Ranges;
      EXPECT_TRUE(Many.Codes == One.Codes) << Ranges << " ranges";
    }
  }
}

// A key of mixed kinds (stored in a column without a declared type): NULL,
// integers and reals compared as numbers, texts after them.
TEST(SqliteRanges, CutsFollowTheSortOfMixedKinds) {
  TRangeDb Db(3000, {}, "NOME");
  const QString Conn = QStringLiteral("mixed");
  {
    QSqlDatabase W = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
    W.setDatabaseName(QString::fromStdString(Db.DbFile()));
    ASSERT_TRUE(W.open());
    QSqlQuery Q(W);
    ASSERT_TRUE(Q.exec(QStringLiteral("update acadprod set NOME = case rowid % 4 when 0 then rowid % 9 when 1 then "
                                      "(rowid % 7) + 0.5 else NOME end")));
    W.close();
  }
  QSqlDatabase::removeDatabase(Conn);
  const std::vector<std::string> Sql = {std::string(kSelect) + "from acadprod", "order by NOME"};
  const TRead One = ReadOver(Db.AliasFile(), Sql, 1);
  const TRead Many = ReadOver(Db.AliasFile(), Sql, 6);
  EXPECT_EQ(Many.Connections, 6);
  EXPECT_TRUE(Many.Codes == One.Codes);
}

// Runs Body(QSqlDatabase&) on a connection of its own to File that never
// waits for a lock: the writer beside a read.
template <class FBody>
void WithWriter(const std::string& File, FBody&& Body) {
  std::string Error;
  const bool Opened = folha::test::WithConnection(
      "QSQLITE", QStringLiteral("writer"), Error,
      [&](QSqlDatabase& W) {
        W.setDatabaseName(QString::fromStdString(File));
        W.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
      },
      [&](QSqlDatabase& W) {
        Body(W);
        return true;
      });
  ASSERT_TRUE(Opened) << Error;
}

// Every connection reads the table as it was counted. A writer committing
// right after the count: in a rollback journal it cannot (the count's read
// lock holds it off until the ranges are read); in WAL it can, and the
// database is read on the one connection that counted.
TEST(SqliteRanges, AWriterAfterTheCountChangesNothingRead) {
  const std::vector<std::string> Sql = {std::string(kSelect) + "from acadprod", "order by NOME"};
  for (const char* Journal : {"delete", "wal"}) {
    SCOPED_TRACE(Journal);
    TRangeDb Db(6000, {}, "NOME varchar(100)", Journal);
    const TRead Before = ReadOver(Db.AliasFile(), Sql, 1);
    bool Committed = false;
    auto Writer = [&] {
      WithWriter(Db.DbFile(), [&](QSqlDatabase& W) {
        QSqlQuery Q(W);
        Q.exec(QStringLiteral("begin"));
        Q.exec(QStringLiteral("insert into acadprod values ('NEW', 'Azeite', 1, 1)"));
        Q.exec(QStringLiteral("delete from acadprod where rowid in (3, 3000)"));
        Q.exec(QStringLiteral("update acadprod set NOME = 'Arroz' where rowid = 10"));
        Committed = Q.exec(QStringLiteral("commit"));
        if (!Committed) Q.exec(QStringLiteral("rollback"));
      });
    };
    const TRead During = ReadOver(Db.AliasFile(), Sql, 4, Writer);
    EXPECT_EQ(Committed, std::string(Journal) == "wal");
    EXPECT_EQ(During.Connections, std::string(Journal) == "wal" ? 1 : 4);
    EXPECT_TRUE(During.Codes == Before.Codes);
    if (Committed) {
      EXPECT_EQ(ReadOver(Db.AliasFile(), Sql, 1).Codes.size(), Before.Codes.size() - 1);
    }
  }
}

// The ranges only speed the read up: a range that cannot start leaves the
// read to the main connection, which holds the counted data.
TEST(SqliteRanges, ARangeThatCannotStartLeavesTheReadToOneConnection) {
  const std::vector<std::string> Sql = {std::string(kSelect) + "from acadprod", "order by NOME"};
  {
    // The file is gone by the time the ranges connect: still open on the main one.
    TRangeDb Db(6000);
    const TRead One = ReadOver(Db.AliasFile(), Sql, 1);
    ASSERT_EQ(One.Codes.size(), 6000u);
    const std::string File = Db.DbFile();
    const TRead Many = ReadOver(Db.AliasFile(), Sql, 3, [&] { std::remove(File.c_str()); });
    EXPECT_EQ(Many.Connections, 1);
    EXPECT_TRUE(Many.Codes == One.Codes);
  }
  {
    // A writer waits to commit: no new reader may begin.
    TRangeDb Locked(6000);
    const TRead One = ReadOver(Locked.AliasFile(), Sql, 1);
    ASSERT_EQ(One.Codes.size(), 6000u);
    WithWriter(Locked.DbFile(), [&](QSqlDatabase& W) {
      QSqlQuery Writes(W);
      const TRead Many = ReadOver(Locked.AliasFile(), Sql, 3, [&] {
        Writes.exec(QStringLiteral("begin"));
        Writes.exec(QStringLiteral("delete from acadprod where rowid = 5"));
        EXPECT_FALSE(Writes.exec(QStringLiteral("commit")));  // the count's reader is still there
      });
      EXPECT_EQ(Many.Connections, 1);
      EXPECT_TRUE(Many.Codes == One.Codes);  // the deleted row among them: the counted data
      Writes.exec(QStringLiteral("rollback"));
    });
  }
}

// An error while a later range is read comes after every row before it.
TEST(SqliteRanges, AnErrorInARangeComesAfterTheRowsBeforeIt) {
  TRangeDb Db(6000);
  const std::vector<std::string> Sql = {
      "select CODIGO, NOME, SALDO_ATU, PRECO_CUST, abs(case when CODIGO = 'C005999' then -9223372036854775807 - 1 "
      "else 1 end) as SALDO from acadprod",
      "order by NOME"};
  TQuery Q;
  SetUpInventoryQuery(Q, Db.AliasFile());
  Q.SQL = Sql;
  Q.ReadRanges = 4;
  Q.Open();
  EXPECT_EQ(Q.ReadConnections(), 4);
  int Rows = 0;
  try {
    for (; !Q.Eof(); Q.Next()) ++Rows;
    ADD_FAILURE() << "no error";
  } catch (const ERLError& E) {
    EXPECT_THAT(E.what(), HasSubstr("integer overflow"));
  }
  // C005999 is a "zinco": its range comes after those of most other names.
  EXPECT_GT(Rows, 1000);
  EXPECT_LT(Rows, 6000);
  // Read again from the start (on one statement): the error again.
  EXPECT_THROW(
      {
        for (Q.First(); !Q.Eof(); Q.Next()) {
        }
      },
      ERLError);
}

// Reading from the start again, or closing, while the ranges still sort or read
// ahead: their readers end, and the rows come again in the same order.
TEST(SqliteRanges, FirstOrCloseWhileTheRangesReadAhead) {
  TRangeDb Db(40000);
  const std::vector<std::string> Sql = {std::string(kSelect) + "from acadprod", "order by NOME"};
  const TRead One = ReadOver(Db.AliasFile(), Sql, 1);
  TQuery Q;
  SetUpInventoryQuery(Q, Db.AliasFile());
  Q.ReadRanges = 5;
  Q.Open();
  ASSERT_EQ(Q.ReadConnections(), 5);
  for (int I = 0; I < 10; ++I) Q.Next();
  std::vector<std::string> Again;
  for (Q.First(); !Q.Eof(); Q.Next()) Again.push_back(Q.FindField("CODIGO")->AsString());
  EXPECT_TRUE(Again == One.Codes);
  Q.Close();
  Q.Open();
  Q.Next();
  Q.Close();  // with every range's reader still going
  EXPECT_FALSE(Q.Active());
}
