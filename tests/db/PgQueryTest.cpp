// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory query over a real PostgreSQL server started for this test.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "DbTestUtil.h"
#include "PgServer.h"
#include "ServerSuite.h"
#include "db/RLQuery.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::test;
using testing::HasSubstr;

namespace {

class PgQuery : public TServerSuite<TPgServer> {
protected:
  static void SetUpTestSuite() {
    StartServer([](TPgServer& S, std::string& Error) {
      return S.Start(Error) && S.Execute("postgres", "create database varkosa", Error) &&
             S.Execute("postgres", "create database vazio", Error) &&
             S.Execute("varkosa",
                       "create table acadprod (CODIGO varchar(30), NOME varchar(120), "
                       "SALDO_ATU double precision, PRECO_CUST numeric(12,2))",
                       Error) &&
             S.WithDatabase("varkosa", Error, [](QSqlDatabase& Db) {
               InsertProducts(Db, Products());
               return true;
             });
    });
  }

  // The test:: qualifier is needed: an unqualified call would find this member and recurse without
  // end.
  static std::string OpenError(TQuery& Q) { return test::OpenError(Q); }
};

}  // namespace

TEST_F(PgQuery, ReadsEveryProductInDescriptionOrder) {
  TQuery Q;
  SetUpInventoryQuery(Q, DatabaseAliases("varkosa"));
  Q.Open();
  CheckProductRows(Q);
  Q.Close();
  Q.Close();
  EXPECT_FALSE(Q.Active());
}

TEST_F(PgQuery, CountAndRowsAreOneSnapshot) {
  std::string Error;
  ASSERT_TRUE(Server->Execute("postgres", "create database snapshot", Error)) << Error;
  ASSERT_TRUE(Server->Execute("snapshot", "create table acadprod (CODIGO text, NOME text, SALDO_ATU float8, "
                                          "PRECO_CUST float8)", Error)) << Error;
  auto Insert = [&] {
    ASSERT_TRUE(Server->Execute("snapshot", "insert into acadprod select 'C' || i, 'Produto ' || i, i, 1.5 "
                                            "from generate_series(1, 5000) i", Error)) << Error;
  };
  Insert();
  TQuery Q;
  SetUpInventoryQuery(Q, DatabaseAliases("snapshot"));
  CheckOneSnapshot(Q, Insert, 5000);
}

TEST_F(PgQuery, ErrorsNameTheDatabaseAndTable) {
  {
    TQuery Q;
    SetUpInventoryQuery(Q, DatabaseAliases("nao_existe"));
    std::string Msg = OpenError(Q);
    EXPECT_THAT(Msg, HasSubstr("Cannot open database \"nao_existe\" (alias \"VARKOSA\" in "));
    EXPECT_THAT(Msg, HasSubstr("\"nao_existe\" does not exist"));
  }
  {
    TQuery Q;
    SetUpInventoryQuery(Q, DatabaseAliases("vazio"));
    EXPECT_THAT(OpenError(Q), HasSubstr("Table \"acadprod\" not found in database \"vazio\""));
  }
}

TEST_F(PgQuery, ServiceFromTheLibpqServiceFile) {
  const std::string ServiceFile = Tmp.path().toStdString() + "/pg_service.conf";
  WriteFile(ServiceFile, "[estoque]\nhost=" + Server->SocketDir() + "\nport=" + Server->Port() +
                             "\ndbname=varkosa\nuser=postgres\n");
  // Set before Open, because libpq looks up the service file while connecting. It is declared
  // before Q and so outlives it.
  TEnvGuard Env("PGSERVICEFILE", ServiceFile.c_str());
  const std::string File = Tmp.path().toStdString() + "/aliases.ini";
  // The alias gives no host, port or database, so a successful open proves that the service entry
  // supplied them.
  WriteFile(File, "[VARKOSA]\ndriver=postgresql\nservice=estoque\n");
  TQuery Q;
  SetUpInventoryQuery(Q, File);
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), int(Products().size()));
}

// The demo table through both drivers: the same rows, the same texts, the same order.
TEST_F(PgQuery, DemoTableReadsTheSameAsOnSqlite) {
  const std::string Lite = Tmp.path().toStdString() + "/demo.db";
  const std::string LiteAliases = Tmp.path().toStdString() + "/sqlite.ini";
  const std::string Cmd = std::string("'") + FOLHA_DEMO_DB + "' --rows 300 --seed 5 --aliases '" + LiteAliases +
                          "' '" + Lite + "'";
  ASSERT_EQ(std::system(Cmd.c_str()), 0);
  std::string Error;
  ASSERT_TRUE(Server->CopySqliteTable(Lite, "demo", "acadprod", Error)) << Error;

  auto Read = [](const std::string& AliasFile) {
    std::vector<std::vector<std::string>> Rows;
    TQuery Q;
    SetUpInventoryQuery(Q, AliasFile);
    Q.Open();
    EXPECT_EQ(Q.RecordCount(), 300);
    for (; !Q.Eof(); Q.Next()) {
      Rows.emplace_back();
      for (int F = 0; F < Q.FieldCount(); ++F) Rows.back().push_back(Q.Fields(F)->DisplayText());
    }
    return Rows;
  };
  auto FromLite = Read(LiteAliases);
  auto FromPg = Read(DatabaseAliases("demo"));
  ASSERT_EQ(FromLite.size(), 300u);
  ASSERT_EQ(FromPg.size(), 300u);
  for (size_t I = 0; I < FromLite.size(); ++I) EXPECT_EQ(FromLite[I][1], FromPg[I][1]) << "row " << I;
  // Equal descriptions may come in either order; the rows themselves must match.
  std::sort(FromLite.begin(), FromLite.end());
  std::sort(FromPg.begin(), FromPg.end());
  EXPECT_EQ(FromLite, FromPg);
}

// The libpq keys reach the connection as values only: a quote in one cannot add
// a key of its own (here a host that would take the connection elsewhere).
TEST_F(PgQuery, LibpqKeysArriveAsValues) {
  const std::string File = Tmp.path().toStdString() + "/aliases.ini";
  // AliasIni ends with a newline inside its section, so the added keys belong to the same alias.
  // Pasted unescaped between quotes, the name would end at inv and host would become a second key.
  WriteFile(File, Server->AliasIni("varkosa") + "application_name=inv' host='nowhere.invalid\nconnect_timeout=5\n");
  TQuery Q;
  SetUpInventoryQuery(Q, File);
  Q.Open();
  std::string Names;
  const QString Conn = QStringLiteral("pg-activity");
  {
    // A second connection reads the server's session list while Q is still open; Q's entry would
    // vanish once it disconnected.
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Conn);
    Db.setHostName(QString::fromStdString(Server->SocketDir()));
    Db.setPort(std::stoi(Server->Port()));
    Db.setUserName(QStringLiteral("postgres"));
    Db.setDatabaseName(QStringLiteral("postgres"));
    ASSERT_TRUE(Db.open());
    QSqlQuery A(Db);
    ASSERT_TRUE(A.exec(QStringLiteral("select application_name from pg_stat_activity")));
    while (A.next()) Names += A.value(0).toString().toStdString() + "\n";
  }
  QSqlDatabase::removeDatabase(Conn);
  // Each name was stored with a newline after it, so the match also proves that nothing follows
  // the value.
  EXPECT_THAT(Names, HasSubstr("inv' host='nowhere.invalid\n"));
}

// A host that does not answer fails within the connect timeout, naming the host.
TEST_F(PgQuery, UnreachableHostFailsWithinTheTimeout) {
  const std::string File = Tmp.path().toStdString() + "/aliases.ini";
  // TEST-NET-1 (RFC 5737): never routed, so the connection can only time out or be refused.
  WriteFile(File, "[VARKOSA]\ndriver=postgresql\ndatabase=varkosa\nhost=192.0.2.1\nconnect_timeout=2\n");
  TQuery Q;
  SetUpInventoryQuery(Q, File);
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_THAT(OpenError(Q), HasSubstr("192.0.2.1"));
  // Eight seconds leave slack over the two-second connect timeout, yet still catch a timeout that
  // never reached libpq and left the wait to the system.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(8));
}

namespace {
std::mutex LoggedMutex;
std::string Logged;
void KeepLog(QtMsgType, const QMessageLogContext&, const QString& Text) {
  std::lock_guard<std::mutex> Lock(LoggedMutex);
  Logged += Text.toStdString() + "\n";
}
}  // namespace

// A server stopped in the middle of the rows gives one message, with the
// server's words, and the driver prints nothing of its own.
TEST_F(PgQuery, ServerStoppedWhileReadingIsOneMessage) {
  TPgServer Own;
  std::string Error;
  ASSERT_TRUE(Own.Start(Error)) << Error;
  TQuery Q;
  SetUpInventoryQuery(Q, DatabaseAliases("postgres"));
  WriteFile(Tmp.path().toStdString() + "/aliases.ini", Own.AliasIni("postgres"));
  // Rows that come slowly, so that the server is still making them when it stops
  // and its farewell finds room in the connection's buffer.
  Q.SQL = {"select 'C' || i as CODIGO, 'Produto' as NOME, 1.0 as SALDO_ATU, 2.0 as PRECO_CUST, 2.0 as SALDO "
           "from generate_series(1, 200) i where pg_sleep(0.005) is not null"};
  Q.Open();
  for (int I = 0; I < 10; ++I) Q.Next();
  const QtMessageHandler Old = qInstallMessageHandler(KeepLog);
  ASSERT_TRUE(Own.Halt());
  std::string Msg;
  try {
    while (!Q.Eof()) Q.Next();
  } catch (const ERLError& E) {
    Msg = E.what();
  }
  qInstallMessageHandler(Old);
  EXPECT_THAT(Msg, HasSubstr("Reading a row from alias \"VARKOSA\""));
  EXPECT_THAT(Msg, HasSubstr("terminating connection due to immediate shutdown command"));
  EXPECT_THAT(Msg, HasSubstr("server closed the connection unexpectedly"));
  EXPECT_EQ(Logged, "");
}
