// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory query over a real SQLite file.
#include "db/RLQuery.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbTestUtil.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::test;
using testing::HasSubstr;

namespace {

// A temporary folder with aliases.ini naming varkosa.db, which holds Schema and Rows.
class TSqliteFixture {
public:
  explicit TSqliteFixture(const std::vector<TProduct>& Rows = Products(),
                          const char* Schema = "create table acadprod (CODIGO varchar(40), NOME varchar(100), "
                                               "SALDO_ATU real, PRECO_CUST real, UNIDADE varchar(4))") {
    const QString Conn = QStringLiteral("fixture");
    {
      QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
      Db.setDatabaseName(QString::fromStdString(DbFile()));
      EXPECT_TRUE(Db.open());
      if (Schema) {
        QSqlQuery Q(Db);
        EXPECT_TRUE(Q.exec(QString::fromUtf8(Schema)));
        if (!Rows.empty()) InsertProducts(Db, Rows);
      }
      Db.close();
    }
    QSqlDatabase::removeDatabase(Conn);
    WriteFile(AliasFile(), "[VARKOSA]\ndriver=sqlite\ndatabase=varkosa.db\n");
  }
  std::string Dir() const { return FTmp.path().toStdString(); }
  std::string DbFile() const { return Dir() + "/varkosa.db"; }
  std::string AliasFile() const { return Dir() + "/aliases.ini"; }

private:
  QTemporaryDir FTmp;
};

}  // namespace

TEST(SqliteQuery, ReadsEveryProductInDescriptionOrder) {
  TSqliteFixture F;
  TQuery Q;
  SetUpInventoryQuery(Q, F.AliasFile());
  EXPECT_FALSE(Q.Active());
  Q.Close();  // harmless when closed
  Q.Open();
  CheckProductRows(Q);
  Q.Close();
  EXPECT_FALSE(Q.Active());
  EXPECT_TRUE(Q.Eof());
  EXPECT_TRUE(Q.FindField("NOME")->IsNull());
  Q.Close();

  // Close and re-open reads the table afresh, as every report run does.
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), int(Products().size()));
  EXPECT_EQ(Q.FindField("CODIGO")->AsString(), "CODIGO-INTERNO-ESPEC");
}

// A writer's commit while the query is open (a WAL database lets it commit
// beside the reader) is not seen by the open query.
TEST(SqliteQuery, CountAndRowsAreOneSnapshot) {
  TSqliteFixture F;
  const QString Conn = QStringLiteral("writer");
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
    Db.setDatabaseName(QString::fromStdString(F.DbFile()));
    ASSERT_TRUE(Db.open());
    ASSERT_TRUE(QSqlQuery(Db).exec(QStringLiteral("pragma journal_mode = wal")));
    TQuery Q;
    SetUpInventoryQuery(Q, F.AliasFile());
    CheckOneSnapshot(Q, [&] { InsertProducts(Db, Products()); }, int(Products().size()));
    Q.Close();
    Db.close();
  }
  QSqlDatabase::removeDatabase(Conn);
}

TEST(SqliteQuery, EmptyTableHasNoRows) {
  TSqliteFixture F(std::vector<TProduct>{});
  TQuery Q;
  SetUpInventoryQuery(Q, F.AliasFile());
  Q.Open();
  EXPECT_TRUE(Q.Active());
  EXPECT_EQ(Q.RecordCount(), 0);
  EXPECT_TRUE(Q.Eof());
  Q.First();
  EXPECT_TRUE(Q.Eof());
  EXPECT_TRUE(Q.FindField("NOME")->IsNull());
}

// First after the last row starts over, also when there is one row (a
// report prepared twice over the same open query).
TEST(SqliteQuery, FirstAfterTheEndReadsAgain) {
  for (size_t Rows : {size_t(1), size_t(2)}) {
    SCOPED_TRACE(std::to_string(Rows) + " rows");
    TSqliteFixture F(std::vector<TProduct>(Products().begin(), Products().begin() + long(Rows)));
    TQuery Q;
    SetUpInventoryQuery(Q, F.AliasFile());
    Q.Open();
    const std::string First = Q.FindField("CODIGO")->AsString();
    size_t Read = 0;
    for (; !Q.Eof(); Q.Next()) ++Read;
    EXPECT_EQ(Read, Rows);
    Q.First();
    ASSERT_FALSE(Q.Eof());
    EXPECT_EQ(Q.FindField("CODIGO")->AsString(), First);
  }
}

TEST(SqliteQuery, OpensReadOnly) {
  TSqliteFixture F;
  TQuery Q;
  Q.DatabaseName = "VARKOSA";
  Q.AliasFile = F.AliasFile();
  Q.SQL = {"delete from acadprod"};
  EXPECT_THAT(OpenError(Q), HasSubstr("failed"));
  TQuery Count;
  SetUpInventoryQuery(Count, F.AliasFile());
  Count.Open();
  EXPECT_EQ(Count.RecordCount(), int(Products().size()));
}

TEST(SqliteQuery, StatementErrorsNameTheCause) {
  struct TCase {
    const char* Schema;     // nullptr: no table at all
    const char* FileBytes;  // replaces the database file when set
    std::vector<std::string> Expect;
  };
  const TCase Cases[] = {
      {nullptr, nullptr, {"Table \"acadprod\" not found in ", "alias \"VARKOSA\" in "}},
      {"create table acadprod (CODIGO text, NOME text, SALDO_ATU real)", nullptr,
       {"Query on alias \"VARKOSA\"", "failed: ", "PRECO_CUST"}},
      {nullptr, "this is not a database file, just some text that is long enough to fill a header.....",
       {"Cannot read ", "alias \"VARKOSA\"", "not a database"}},
  };
  for (const TCase& C : Cases) {
    TSqliteFixture F(std::vector<TProduct>{}, C.Schema);
    if (C.FileBytes) WriteFile(F.DbFile(), C.FileBytes);
    TQuery Q;
    SetUpInventoryQuery(Q, F.AliasFile());
    std::string Msg = OpenError(Q);
    for (const std::string& E : C.Expect) EXPECT_THAT(Msg, HasSubstr(E)) << Msg;
    if (!C.Schema && !C.FileBytes) {
      EXPECT_THAT(Msg, HasSubstr(F.DbFile()));
    }
    // The query stays usable: a second Open fails the same way instead of crashing.
    EXPECT_EQ(OpenError(Q), Msg);
  }
}

TEST(SqliteQuery, FieldMissingFromResultAndClosedNavigation) {
  TSqliteFixture F;
  TQuery Q;
  SetUpInventoryQuery(Q, F.AliasFile());
  Q.AddField("PRECO_VENDA", TFieldKind::fkFloat);
  EXPECT_THAT(OpenError(Q), HasSubstr("Field \"PRECO_VENDA\" is not in the result"));
  EXPECT_THROW(Q.First(), ERLError);
  EXPECT_THROW(Q.Next(), ERLError);
  EXPECT_EQ(Q.RecordCount(), 0);
}

TEST(SqliteQuery, ConnectionsAreIndependentAndReleased) {
  TSqliteFixture F;
  {
    TQuery A, B;
    SetUpInventoryQuery(A, F.AliasFile());
    SetUpInventoryQuery(B, F.AliasFile());
    A.Open();
    B.Open();
    A.Next();
    EXPECT_EQ(B.FindField("CODIGO")->AsString(), "CODIGO-INTERNO-ESPEC");
    EXPECT_NE(A.FindField("CODIGO")->AsString(), "CODIGO-INTERNO-ESPEC");
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), 2);
    A.Close();
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), 1);
  }
  EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
}

// Rows after the first are read from SQLite's statement directly; the first comes
// through Qt's result. Each stored kind (integer, real, text, blob, null; text that
// is not well-formed UTF-8) must come out the same either way, into string and
// number fields; a number field whose text or blob does not read as a number
// (empty included) holds 0, as a cost that cannot be read prints.
TEST(SqliteQuery, LaterRowsReadAsTheFirstRowIs) {
  TSqliteFixture F({}, nullptr);
  {
    const QString Conn = QStringLiteral("values");
    {
      QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
      Db.setDatabaseName(QString::fromStdString(F.DbFile()));
      ASSERT_TRUE(Db.open());
      QSqlQuery Q(Db);
      ASSERT_TRUE(Q.exec(QStringLiteral("create table acadprod (A, B, C)")));  // no affinity: kinds kept
      for (const char* Row : {"42, 2.5, 7", "x'616263', NULL, 2.25", "'Ação € 😀', '', '  3.5 '",
                              "9007199254740993, -0.0, 1e300", "'n', 1e-7, 'abc'", "NULL, 'ok', NULL",
                              "'', x'', 12", "cast(x'41C3' as text), cast(x'EDA080C0AF41' as text), 1",
                              "'b', 'blob', x'616263'", "'e', 'empty', ''"})
        ASSERT_TRUE(Q.exec(QStringLiteral("insert into acadprod values (%1)").arg(QString::fromUtf8(Row))));
      Db.close();
    }
    QSqlDatabase::removeDatabase(Conn);
  }
  // Every row as read, by its rowid: the fields' nullness and values, or the error.
  auto ReadAll = [&](const std::string& Order) {
    TQuery Q;
    Q.DatabaseName = "VARKOSA";
    Q.AliasFile = F.AliasFile();
    Q.SQL = {"select rowid as K, A, B, C from acadprod", Order};
    TField* K = Q.AddField("K", TFieldKind::fkFloat);
    TField* Fs[] = {Q.AddField("A", TFieldKind::fkString, 20), Q.AddField("B", TFieldKind::fkString),
                    Q.AddField("C", TFieldKind::fkFloat)};
    std::map<int, std::string> Seen;
    try {
      for (Q.Open(); !Q.Eof(); Q.Next()) {
        std::string R;
        for (TField* Fd : Fs)
          R += (Fd->IsNull() ? "null" : Fd->AsString() + "|" + std::to_string(Fd->AsFloat())) + ";";
        Seen[int(K->AsFloat())] = R;
      }
    } catch (const ERLError& E) {
      Seen[-1] = E.what();
    }
    return Seen;
  };
  const auto Direct = ReadAll("order by rowid");
  const auto DirectBack = ReadAll("order by rowid desc");  // row 1 last
  EXPECT_FALSE(Direct.count(-1)) << Direct.at(-1);
  for (int Row = 1; Row <= 10; ++Row) {
    SCOPED_TRACE(Row);
    // This row first, so that it comes through Qt.
    const auto First = ReadAll("order by rowid <> " + std::to_string(Row) + ", rowid");
    ASSERT_TRUE(First.count(Row));
    const auto& Later = Row == 1 ? DirectBack : Direct;
    ASSERT_TRUE(Later.count(Row));
    EXPECT_EQ(Later.at(Row), First.at(Row));
  }
  EXPECT_EQ(DirectBack.at(1), "42|0.000000;2.5|0.000000;|7.000000;");
  EXPECT_EQ(Direct.at(2), "abc|0.000000;null;|2.250000;");
  EXPECT_EQ(Direct.at(3), "A\xe7\xe3o \x80 ?|0.000000;|0.000000;|3.500000;");
  EXPECT_THAT(Direct.at(5), testing::EndsWith(";|0.000000;"));  // "abc"
  EXPECT_EQ(Direct.at(9), "b|0.000000;blob|0.000000;|0.000000;");
  EXPECT_EQ(Direct.at(10), "e|0.000000;empty|0.000000;|0.000000;");
}

// A file name that is not UTF-8 (a Latin-1 folder copied from an old server)
// reaches SQLite byte for byte.
TEST(SqliteQuery, DatabasePathThatIsNotUtf8Opens) {
  TSqliteFixture F;
  const std::string Folder = F.Dir() + "/estoque-\xE9";  // "é" in Latin-1
  ASSERT_EQ(::mkdir(Folder.c_str(), 0700), 0);
  ASSERT_EQ(::rename(F.DbFile().c_str(), (Folder + "/varkosa.db").c_str()), 0);
  WriteFile(F.AliasFile(), "[VARKOSA]\ndriver=sqlite\ndatabase=estoque-\xE9/varkosa.db\n");
  TQuery Q;
  SetUpInventoryQuery(Q, F.AliasFile());
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), int(Products().size()));
}

// A database another program holds locked is reported within about a second,
// naming the file, instead of after two long busy waits.
TEST(SqliteQuery, LockedDatabaseIsReportedPromptlyNamingTheFile) {
  TSqliteFixture F;
  const QString Conn = QStringLiteral("locker");
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
    Db.setDatabaseName(QString::fromStdString(F.DbFile()));
    ASSERT_TRUE(Db.open());
    QSqlQuery Lock(Db);
    ASSERT_TRUE(Lock.exec(QStringLiteral("begin exclusive")));
    ASSERT_TRUE(Lock.exec(QStringLiteral("delete from acadprod where 0")));
    TQuery Q;
    SetUpInventoryQuery(Q, F.AliasFile());
    QElapsedTimer T;
    T.start();
    EXPECT_THAT(OpenError(Q), HasSubstr("The database file " + F.DbFile() + " is locked by another program"));
    EXPECT_LT(T.elapsed(), 4000);
    ASSERT_TRUE(Lock.exec(QStringLiteral("rollback")));
    Db.close();
  }
  QSqlDatabase::removeDatabase(Conn);
}

namespace {

// acadprod with N products in rowid order whose descriptions repeat every 997
// rows, so that a sort has many equal keys; big enough that SQLite sorts it in
// several runs.
std::string TieTable(const TSqliteFixture& F, int N) {
  const QString Conn = QStringLiteral("ties");
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
    Db.setDatabaseName(QString::fromStdString(F.DbFile()));
    EXPECT_TRUE(Db.open());
    QSqlQuery Q(Db);
    EXPECT_TRUE(Q.exec(QStringLiteral("delete from acadprod")));
    EXPECT_TRUE(Q.exec(QStringLiteral(
        "insert into acadprod with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "select printf('COD-%07d', i), printf('Produto %03d de estoque com nome longo', i * 7919 % 997), "
        "i % 13, (i % 101) * 0.25, 'UN' from n").arg(N)));
    Db.close();
  }
  QSqlDatabase::removeDatabase(Conn);
  return F.AliasFile();
}

// The codes in the order read, or the error that ended the reading.
std::vector<std::string> Codes(TQuery& Q, std::string* Error = nullptr) {
  std::vector<std::string> Seen;
  try {
    for (Q.Open(); !Q.Eof(); Q.Next()) Seen.push_back(Q.FindField("CODIGO")->AsString());
  } catch (const ERLError& E) {
    if (!Error) throw;
    *Error = E.what();
  }
  return Seen;
}

}  // namespace

// SQLite's sorter threads alone hand back rows with equal descriptions in another
// order than a serial sort; whatever the setting, they must come in table order.
TEST(SqliteQuery, SortThreadsKeepTheTableOrderOfEqualDescriptions) {
  TSqliteFixture F;
  const std::string Aliases = TieTable(F, 100000);
  const std::string Select = "select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO ";
  const std::vector<std::vector<std::string>> Statements = {
      Statement(),
      {Select + "from acadprod where SALDO_ATU <> 5", "order by NOME;"},
      {Select + "from acadprod p", "order by p.NOME"},              // an alias: no tie-break is proven
      {Select + "from acadprod", "order by NOME desc, SALDO_ATU"},
      {Select + "from acadprod", "order by NOME limit 50000"},
  };
  for (const auto& Sql : Statements) {
    SCOPED_TRACE(Sql.back());
    std::vector<std::string> Serial;
    for (int Threads : {0, 4, -1}) {
      TQuery Q;
      SetUpInventoryQuery(Q, Aliases);
      Q.SortThreads = Threads;
      Q.SQL = Sql;
      const auto Read = Codes(Q);
      if (Threads == 0) {
        Serial = Read;
        EXPECT_GE(Serial.size(), 50000u);
      } else {
        EXPECT_TRUE(Read == Serial) << "threads " << Threads;
      }
    }
  }
}

// Rows are read ahead on another thread; an error while stepping comes after
// the rows before it, wherever it falls against the read-ahead, and every
// later read gives it again.
TEST(SqliteQuery, ErrorWhileReadingComesAfterTheRowsBeforeIt) {
  TSqliteFixture F;
  const std::string Aliases = TieTable(F, 20000);
  for (int Bad : {2, 300, 9000}) {
    SCOPED_TRACE(Bad);
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases);
    // abs() of the smallest integer overflows at that row.
    Q.SQL = {"select CODIGO, NOME, SALDO_ATU, PRECO_CUST, abs(case when rowid = " + std::to_string(Bad) +
             " then -9223372036854775807 - 1 else 1 end) as SALDO from acadprod"};
    std::string Error;
    const auto Read = Codes(Q, &Error);
    EXPECT_EQ(Read.size(), size_t(Bad - 1));
    EXPECT_THAT(Error, HasSubstr("Reading a row from alias \"VARKOSA\""));
    EXPECT_THAT(Error, HasSubstr("integer overflow"));
    EXPECT_FALSE(Q.Eof());
    try {
      Q.Next();
      ADD_FAILURE() << "no error again";
    } catch (const ERLError& E) {
      EXPECT_EQ(E.what(), Error);
    }
    // Reading from the start again runs the statement afresh.
    Q.First();
    EXPECT_EQ(Q.FindField("CODIGO")->AsString(), "COD-0000001");
  }
}

// The count is the rows the statement gives: a LIMIT or OFFSET after its
// ORDER BY counts (the ORDER BY alone is dropped from the count).
TEST(SqliteQuery, CountHonoursALimitAfterTheOrderBy) {
  TSqliteFixture F;
  const std::string Aliases = TieTable(F, 3000);
  const std::string From = "select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO from acadprod";
  const struct {
    const char* Tail;
    size_t Rows;
  } Cases[] = {{"order by NOME", 3000}, {"order by NOME limit 40", 40}, {"order by NOME limit 25 offset 2990", 10},
               {"ORDER BY NOME LIMIT 7;", 7}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Tail);
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases);
    Q.SQL = {From, C.Tail};
    const auto Read = Codes(Q);
    EXPECT_EQ(Read.size(), C.Rows);
    EXPECT_EQ(Q.RecordCount(), int(C.Rows));
  }
}

// Closing, restarting or dropping a query while its reader is ahead (waiting on a
// full buffer or still stepping) ends the reader; the connection is reusable.
TEST(SqliteQuery, CloseOrFirstWhileReadingAhead) {
  TSqliteFixture F;
  const std::string Aliases = TieTable(F, 30000);
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases);
  Q.Open();
  const std::string First = Q.FindField("CODIGO")->AsString();
  for (int I = 0; I < 10; ++I) Q.Next();
  Q.First();
  EXPECT_EQ(Q.FindField("CODIGO")->AsString(), First);
  int Rows = 0;
  for (; !Q.Eof(); Q.Next()) ++Rows;
  EXPECT_EQ(Rows, 30000);
  EXPECT_EQ(Q.RecordCount(), 30000);
  Q.First();
  Q.Next();
  Q.Close();
  EXPECT_TRUE(QSqlDatabase::connectionNames().isEmpty());
  for (int Run = 0; Run < 3; ++Run) {
    TQuery R;
    SetUpInventoryQuery(R, Aliases);
    R.Open();
    for (int I = 0; I < Run * 4000; ++I) R.Next();
  }  // dropped while its reader is ahead
  Q.Open();
  EXPECT_EQ(Q.FindField("CODIGO")->AsString(), First);
}

// A database file cut short under a running read: the rows still to come fail
// with SQLite's error instead of ending the table early.
TEST(SqliteQuery, DatabaseCutShortWhileReading) {
  TSqliteFixture F;
  const std::string Aliases = TieTable(F, 100000);
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases);
  Q.SQL = {"select CODIGO, NOME, SALDO_ATU, PRECO_CUST, SALDO_ATU AS SALDO from acadprod"};
  Q.Open();
  ASSERT_EQ(::truncate(F.DbFile().c_str(), 4096 * 4), 0);
  int Rows = 0;
  try {
    for (; !Q.Eof(); Q.Next()) ++Rows;
    ADD_FAILURE() << "read " << Rows << " rows without an error";
  } catch (const ERLError& E) {
    EXPECT_THAT(E.what(), HasSubstr("Reading a row from alias \"VARKOSA\""));
  }
  EXPECT_LT(Rows, 100000);
}

// Rows kept from a query and read again through another (pages laid out on
// other threads read theirs this way): every value as the first query gave it,
// nulls included; at the end the fields keep the last row's values; First
// starts over; rows of another shape are refused.
TEST(SqliteQuery, KeptRowsReadAgainAsTheQueryGaveThem) {
  TSqliteFixture F;
  TQuery Q;
  SetUpInventoryQuery(Q, F.AliasFile());
  Q.Open();
  auto Kept = std::make_shared<TQueryRows>();
  std::vector<std::vector<std::string>> Seen;
  auto Texts = [](const TQuery& From) {
    std::vector<std::string> T;
    for (int I = 0; I < From.FieldCount(); ++I)
      T.push_back(From.Fields(I)->IsNull() ? "<null>" : From.Fields(I)->DisplayText());
    return T;
  };
  for (; !Q.Eof(); Q.Next()) {
    Kept->Append(Q);
    Seen.push_back(Texts(Q));
  }
  ASSERT_EQ(Kept->Count(), int(Products().size()));

  TQuery Again;
  for (int I = 0; I < Q.FieldCount(); ++I) Again.AddField(Q.Fields(I)->FieldName(), Q.Fields(I)->Kind(), Q.Fields(I)->Size());
  Again.OpenRows(Kept);
  EXPECT_EQ(Again.RecordCount(), Kept->Count());
  for (int Pass = 0; Pass < 2; ++Pass) {
    SCOPED_TRACE(Pass ? "after First" : "first reading");
    for (size_t R = 0; R < Seen.size(); ++R, Again.Next()) {
      ASSERT_FALSE(Again.Eof()) << "row " << R;
      EXPECT_EQ(Texts(Again), Seen[R]) << "row " << R;
    }
    EXPECT_TRUE(Again.Eof());
    EXPECT_EQ(Texts(Again), Seen.back());
    Again.First();
  }
  EXPECT_THROW(Again.OpenRows(Kept), ERLError);  // open already
  Again.Close();

  TQuery Narrow;
  Narrow.AddField("CODIGO", TFieldKind::fkString, 20);
  EXPECT_THROW(Narrow.OpenRows(Kept), ERLError);
  EXPECT_FALSE(Narrow.Active());
  auto Mixed = std::make_shared<TQueryRows>();
  Mixed->Append(Q);
  EXPECT_THROW(Mixed->Append(Narrow), ERLError);
}

// The digest of a reading tells whether another reading gave the same rows:
// alike for the page's reading (Windows-1252, cut to size) and the table
// writers' (UTF-8, whole), whichever row comes first (through Qt) or later
// (through the reader thread), and in another order of equal sort keys; and
// unlike for every change, also those the printed page cannot show.
TEST(SqliteQuery, DigestTellsWhetherAReadingGaveTheSameRows) {
  auto Read = [](const std::string& Aliases, bool Utf8, const std::string& Order) {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases);
    Q.SQL[1] = Order;
    Q.Utf8Text = Utf8;
    Q.KeepDigest = true;
    Q.Open();
    EXPECT_FALSE(Q.Digest()) << "before the end";
    while (!Q.Eof()) Q.Next();
    return Q.Digest();
  };
  TSqliteFixture F;
  const auto Base = Read(F.AliasFile(), false, "order by NOME");
  ASSERT_TRUE(Base);
  EXPECT_EQ(Base->Rows, long(Products().size()));
  for (const char* Order : {"order by NOME", "order by NOME desc", "order by rowid <> 4, rowid",
                            "order by rowid <> 6, rowid desc"})
    for (bool Utf8 : {false, true}) {
      SCOPED_TRACE(std::string(Order) + (Utf8 ? " UTF-8" : " Windows-1252"));
      EXPECT_EQ(Read(F.AliasFile(), Utf8, Order), Base);
    }

  // Read over several connections (a large table's ranges), the same rows.
  {
    std::vector<std::string> Texts;
    for (int I = 0; I < 1200; ++I) Texts.push_back("Produto " + std::to_string(I % 700));  // equal names too
    std::vector<TProduct> Many;
    for (const std::string& T : Texts) Many.push_back({T.c_str(), T.c_str(), 1.5, double(Many.size())});
    TSqliteFixture Large(Many);
    auto ReadOver = [&](int Ranges) {
      TQuery Q;
      SetUpInventoryQuery(Q, Large.AliasFile());
      Q.ReadRanges = Ranges;
      Q.KeepDigest = true;
      Q.Open();
      EXPECT_EQ(Q.ReadConnections(), Ranges);
      while (!Q.Eof()) Q.Next();
      return Q.Digest();
    };
    const auto One = ReadOver(1);
    ASSERT_TRUE(One);
    EXPECT_EQ(ReadOver(3), One);
  }
  // Set once the reading began, KeepDigest gives no digest (never one of part
  // of the rows); the next reading has it.
  {
    TQuery Q;
    SetUpInventoryQuery(Q, F.AliasFile());
    Q.KeepDigest = false;
    Q.Open();
    Q.KeepDigest = true;
    while (!Q.Eof()) Q.Next();
    EXPECT_FALSE(Q.Digest());
    Q.First();
    while (!Q.Eof()) Q.Next();
    EXPECT_EQ(Q.Digest(), Base);
  }

  const char* Changes[] = {
      // Past the 60 characters the page prints of a description.
      "update acadprod set NOME = NOME || '!' where CODIGO = '7891000400401'",
      // One character outside Windows-1252 for another: both print "?".
      "update acadprod set NOME = replace(NOME, '\xF0\x9F\x98\x80', '\xF0\x9F\x98\x81') where CODIGO = '7891000600609'",
      // A code past its 20 printed characters.
      "update acadprod set CODIGO = 'CODIGO-INTERNO-ESPECIAL-0002' where CODIGO like 'CODIGO-%'",
      "update acadprod set SALDO_ATU = 11 where CODIGO = '7891000100103'",  // the stock is not printed
      "update acadprod set PRECO_CUST = 0 where PRECO_CUST is null",
      "update acadprod set PRECO_CUST = 0.3 where CODIGO = '7891000700703'",
      "update acadprod set CODIGO = '7891000100103' where CODIGO = '7891000500505'",  // one of two equal lines
      "insert into acadprod (CODIGO, NOME) values ('1', 'Novo')",
      "delete from acadprod where CODIGO = '7891000200207'",
  };
  for (const char* Change : Changes) {
    SCOPED_TRACE(Change);
    TSqliteFixture G;
    {
      QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("change"));
      Db.setDatabaseName(QString::fromStdString(G.DbFile()));
      ASSERT_TRUE(Db.open());
      QSqlQuery Q(Db);
      ASSERT_TRUE(Q.exec(QString::fromUtf8(Change))) << Q.lastError().text().toStdString();
      ASSERT_EQ(Q.numRowsAffected(), 1);
      Db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("change"));
    const auto Changed = Read(G.AliasFile(), true, "order by NOME");
    ASSERT_TRUE(Changed);
    EXPECT_NE(Changed, Base);
  }
}
