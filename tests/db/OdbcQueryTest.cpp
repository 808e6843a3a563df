// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory query through ODBC: Debian's SQLite ODBC driver over a file, and
// the PostgreSQL ODBC driver over a server this test starts, with DSNs of its own.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbTestUtil.h"
#include "OdbcServer.h"
#include "PgServer.h"
#include "db/RLQuery.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::test;
using testing::HasSubstr;

namespace {

// Runs the inventory query through ODBC against two backends that hold the same products, a SQLite
// file and a PostgreSQL server. The suite setup fills both once and registers a DSN for each
// situation; each test then writes an alias file naming one DSN and opens the query through it.
// The configuration, the server and any setup error are static and shared by the tests, while the
// alias file's folder is new for each test. The ODBC configuration has to exist first, as the
// SQLite file lives in its folder.
class OdbcQuery : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Odbc = new TOdbcConfig;
    Pg = new TPgServer;
    std::string Error;
    const std::string Lite = TOdbcConfig::DriverFile("libsqlite3odbc.so");
    const std::string PgDriver = TOdbcConfig::DriverFile("psqlodbcw.so");
    if (Lite.empty() || PgDriver.empty()) {
      StartError = "the SQLite and PostgreSQL ODBC drivers are not installed (libsqliteodbc, odbc-postgresql)";
      return;
    }
    // One statement serves both databases: PostgreSQL has no type called plain "double", and
    // SQLite accepts "double precision" as a floating type.
    const char* Table =
        "create table acadprod (CODIGO varchar(30), NOME varchar(120), SALDO_ATU double precision, "
        "PRECO_CUST double precision)";
    // The chain stops at the first failure, leaving its text in Error. The databases must exist
    // before their tables; vazio gets none, for the missing table case.
    if (!Pg->Start(Error) || !Pg->Execute("postgres", "create database varkosa", Error) ||
        !Pg->Execute("postgres", "create database snapshot", Error) ||
        !Pg->Execute("postgres", "create database vazio", Error) || !Pg->Execute("varkosa", Table, Error) ||
        !Pg->Execute("snapshot", Table, Error)) {
      StartError = Error;
      return;
    }
    const QString Conn = QStringLiteral("odbc-fill");
    // The empty name stands for PostgreSQL, the other is the SQLite file.
    for (const std::string& File : {LiteFile(), std::string()}) {
      {
        // Db lives in an inner block because Qt wants no connection object left when
        // removeDatabase runs; the name is then free for the next round.
        QSqlDatabase Db =
            QSqlDatabase::addDatabase(File.empty() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), Conn);
        if (File.empty()) {
          Db.setHostName(QString::fromStdString(Pg->SocketDir()));
          Db.setPort(std::stoi(Pg->Port()));
          Db.setUserName(QStringLiteral("postgres"));
          Db.setDatabaseName(QStringLiteral("varkosa"));
        } else {
          Db.setDatabaseName(QString::fromStdString(File));
        }
        if (Db.open()) {
          // Only SQLite needs the table here; PostgreSQL's was created above.
          if (!File.empty()) QSqlQuery(Db).exec(QString::fromUtf8(Table));
          InsertProducts(Db, Products());
        } else {
          StartError = Db.lastError().text().toStdString();
        }
      }
      QSqlDatabase::removeDatabase(Conn);
    }
    Odbc->AddDsn("lite", "Driver=" + Lite + "\nDatabase=" + LiteFile());
    // UseDeclareFetch: the driver reads the rows through a cursor, a batch at a time.
    const std::string Server = "Driver=" + PgDriver + "\nServername=" + Pg->SocketDir() + "\nPort=" + Pg->Port() +
                               "\nUseDeclareFetch=1\nFetch=500\n";
    Odbc->AddDsn("pg", Server + "Database=varkosa\nUsername=postgres");
    Odbc->AddDsn("pgsnapshot", Server + "Database=snapshot\nUsername=postgres");
    Odbc->AddDsn("pgvazio", Server + "Database=vazio\nUsername=postgres");
    Odbc->AddDsn("pgninguem", Server + "Database=varkosa\nUsername=ninguem");
  }
  // Also runs after a failed setup, which is fine as both objects are created before the first
  // early return.
  static void TearDownTestSuite() {
    delete Pg;
    delete Odbc;
  }
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so each test reports the setup error
    // itself.
    if (!StartError.empty()) FAIL() << StartError;
    ASSERT_TRUE(Tmp.isValid());
  }

  static std::string LiteFile() { return Odbc->Dir() + "/varkosa.db"; }
  // More is appended as it stands, so it must be whole lines ending in a newline.
  std::string Aliases(const std::string& Dsn, const std::string& More = "") {
    const std::string File = Tmp.path().toStdString() + "/aliases.ini";
    WriteFile(File, "[VARKOSA]\ndriver=odbc\ndatabase=" + Dsn + "\n" + More);
    return File;
  }

  static TOdbcConfig* Odbc;
  static TPgServer* Pg;
  static std::string StartError;
  QTemporaryDir Tmp;
};

TOdbcConfig* OdbcQuery::Odbc = nullptr;
TPgServer* OdbcQuery::Pg = nullptr;
std::string OdbcQuery::StartError;

}  // namespace

TEST_F(OdbcQuery, ReadsEveryProductThroughEachDriver) {
  for (const char* Dsn : {"lite", "pg"}) {
    SCOPED_TRACE(Dsn);
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(Dsn));
    Q.Open();
    CheckProductRows(Q);
  }
}

// PostgreSQL through ODBC reads each statement afresh unless the transaction
// says otherwise.
TEST_F(OdbcQuery, CountAndRowsAreOneSnapshot) {
  std::string Error;
  auto Insert = [&] {
    ASSERT_TRUE(Pg->Execute("snapshot",
                            "insert into acadprod select 'C' || i, 'Produto ' || i, i, 1.5 "
                            "from generate_series(1, 3000) i",
                            Error))
        << Error;
  };
  // The first call supplies the 3000 expected rows. The table has no key, so a repeat call adds
  // the same codes again, and a fresh read would then find 6000.
  Insert();
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases("pgsnapshot"));
  CheckOneSnapshot(Q, Insert, 3000);
}

TEST_F(OdbcQuery, FailuresGiveTheDriversWords) {
  struct TCase {
    std::string Dsn, More;
    std::vector<std::string> Expect;
  };
  // In order: a DSN never registered, a database without the table, an unknown user on an existing
  // database, and a working DSN whose alias adds a password.
  const TCase Cases[] = {
      {"nenhum", "", {"Cannot open database \"nenhum\"", "Data source name not found"}},
      {"pgvazio", "", {"Table \"acadprod\" not found in database \"pgvazio\"", "acadprod"}},
      {"pgninguem", "", {"Cannot open database \"pgninguem\"", "ninguem"}},
      {"pg", "PWD=segredo\n", {"holds a password (pwd)", "odbc.ini"}},
  };
  for (const TCase& C : Cases) {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(C.Dsn, C.More));
    const std::string Msg = OpenError(Q);
    for (const std::string& E : C.Expect) EXPECT_THAT(Msg, HasSubstr(E)) << C.Dsn;
    EXPECT_THAT(Msg, testing::Not(HasSubstr("segredo")));
  }
}
