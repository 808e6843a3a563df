// SPDX-License-Identifier: GPL-3.0-or-later
// One table of cases over every database driver: the same products, loaded into
// SQLite and into each server this process starts, give the program's very same
// PDF, native and .xls files (the clock held still), and no rows gives the
// program's warning and no file.
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "DbTestUtil.h"
#include "FirebirdServer.h"
#include "MariaDbServer.h"
#include "OdbcServer.h"
#include "PgServer.h"

using namespace folha;
using namespace folha::test;

namespace {

// N products whose descriptions begin with their number, so that every
// collation orders them alike; accents after it, every seventh cost null.
std::vector<std::string> Inserts(int N) {
  // The first statement creates the table and the others insert up to 500 rows each: 3000 products
  // give 1 + 6 statements, 85 give 1 + 1, and 0 give the create table alone. SetUpTestSuite relies
  // on this order when it splits the rows for Firebird.
  std::vector<std::string> Sql = {
      "create table acadprod (CODIGO varchar(30), NOME varchar(120), SALDO_ATU double precision, "
      "PRECO_CUST double precision)"};
  const char* const Words[] = {"Açúcar Cristal", "Óleo de Soja", "Feijão Carioca", "Café Torrado € 500g",
                               "Macarrão Nº 8"};
  std::string Values;
  for (int I = 1; I <= N; ++I) {
    char Row[160];
    // The number in the description runs against the code: of 3000 products the first is P00001
    // with "Produto 03000". Insertion order is thus the reverse of name order, and a report that
    // skipped the sorting would show it. The temporary string behind c_str() lives until the whole
    // call has ended.
    std::snprintf(Row, sizeof Row, "('P%05d', 'Produto %05d %s', %d.5, %s)", I, N - I + 1, Words[I % 5], I % 13,
                  I % 7 == 0 ? "NULL" : std::to_string(I * 0.37).c_str());
    Values += (Values.empty() ? "" : ", ") + std::string(Row);
    // The second condition writes out the last, shorter batch. When N is a multiple of 500 both
    // hold at once, and still only one statement is added.
    if (I % 500 == 0 || I == N) {
      Sql.push_back("insert into acadprod values " + Values);
      Values.clear();
    }
  }
  return Sql;
}

// Each size N becomes a database named d<N> in every driver. Size 0 serves the test of the
// warning, the others the comparison of bytes.
const int kSizes[] = {0, 1, 85, 3000};

// The servers and databases are made once for the suite and shared through static members, as
// starting and filling them for each test would repeat the whole load.
class DriverReport : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Tmp = new QTemporaryDir;
    Fb = new TFirebird;
    Odbc = new TOdbcConfig;
    Pg = new TPgServer;
    Maria = new TMariaDbServer;
    std::string Error;
    // The evaluation stops at the first failure, so Error holds the words of the server that
    // failed. They are kept in StartError, and SetUp fails each test with them.
    if (!Pg->Start(Error) || !Maria->Start(Error)) {
      StartError = Error;
      return;
    }
    for (int N : kSizes) {
      const std::string Name = "d" + std::to_string(N);
      const std::vector<std::string> Sql = Inserts(N);
      // PostgreSQL needs a connection to some existing database before it can create another,
      // hence "postgres"; MariaDB is given no database name for this.
      if (!LoadSqlite(Dir() + "/" + Name + ".db", Sql, Error) ||
          !Pg->Execute("postgres", "create database " + Name, Error) ||
          !Maria->Execute("", {"create database " + Name + " character set utf8mb4"}, Error)) {
        StartError = Error;
        return;
      }
      for (const std::string& S : Sql)
        if (!Pg->Execute(Name, S, Error) || !Maria->Execute(Name, {S}, Error)) {
          StartError = Error;
          return;
        }
      // Firebird takes one row a statement.
      std::vector<std::string> One = {Sql[0]};
      for (size_t I = 1; I < Sql.size(); ++I) {
        const std::string& Many = Sql[I];
        const std::string Head = "insert into acadprod values ";
        // Cuts a batch at each "), ('" between rows. With the closing parenthesis at offset 60,
        // End is 60, Stop is 61 to keep it, and P moves to 63, where the next row opens. No
        // description may contain that sequence, or a row would be cut in two.
        for (size_t P = Head.size(); P < Many.size();) {
          const size_t End = Many.find("), ('", P);
          const size_t Stop = End == std::string::npos ? Many.size() : End + 1;
          One.push_back(Head + Many.substr(P, Stop - P));
          P = End == std::string::npos ? Many.size() : End + 3;
        }
      }
      if (!Fb->Create(Name + ".fdb", "UTF8", Error) || !Fb->Execute(Name + ".fdb", One, Error)) {
        StartError = Error;
        return;
      }
      // The data source points at the SQLite file loaded above, so ODBC needs no load of its own.
      Odbc->AddDsn(
          Name, "Driver=" + TOdbcConfig::DriverFile("libsqlite3odbc.so") + "\nDatabase=" + Dir() + "/" + Name + ".db");
    }
  }
  // Tmp goes last because it holds the SQLite files, which the ODBC sources name too. After a
  // failed start the pointers are still set, as all five objects are made before the first server
  // starts.
  static void TearDownTestSuite() {
    delete Pg;
    delete Maria;
    delete Fb;
    delete Odbc;
    delete Tmp;
  }
  // A program that is not built skips the test, while a failed start fails it. Either one in SetUp
  // keeps the test's body from running.
  void SetUp() override {
    if (!QFileInfo(QStringLiteral(FOLHA_INVENTARIO)).isExecutable()) GTEST_SKIP() << "the program is not built";
    if (!StartError.empty()) FAIL() << StartError;
  }

  static std::string Dir() { return Tmp->path().toStdString(); }

  static bool LoadSqlite(const std::string& File, const std::vector<std::string>& Sql, std::string& Error) {
    return WithConnection(
        "QSQLITE", QStringLiteral("driver-report-sqlite"), Error,
        [&](QSqlDatabase& Db) { Db.setDatabaseName(QString::fromStdString(File)); },
        [&](QSqlDatabase& Db) { return ExecuteEach(Db, Sql, Error); });
  }

  // The alias section of each driver for the table of N products.
  static std::map<std::string, std::string> Aliases(int N) {
    const std::string Name = "d" + std::to_string(N);
    // The SQLite name is relative, and Export writes the alias file into the same folder as the
    // databases. For ODBC, database= names the data source added by AddDsn, not a file.
    return {{"sqlite", "[VARKOSA]\ndriver=sqlite\ndatabase=" + Name + ".db\n"},
            {"postgresql", Pg->AliasIni(Name)},
            {"mariadb", Maria->AliasIni(Name)},
            {"firebird", Fb->AliasIni(Name + ".fdb")},
            {"odbc", "[VARKOSA]\ndriver=odbc\ndatabase=" + Name + "\n"}};
  }

  // Runs the program on Ini's alias, exporting to File with the clock held
  // still; its exit status and standard error.
  static TRunResult Export(const std::string& Driver, const std::string& Ini, const std::string& File) {
    // There is one alias file per driver, overwritten by each call, so two exports of the same
    // driver must not run at once.
    const std::string AliasFile = Dir() + "/" + Driver + ".ini";
    WriteFile(AliasFile, Ini);
    TRunOptions O;
    O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The clock stands still (the monotonic one runs, for the program's timeouts).
    O.Env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // libfaketime is preloaded before a sanitizer's runtime, which is harmless here.
    const QString Asan = O.Env.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already in the environment are kept, with a colon between: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    O.Env.insert(QStringLiteral("ASAN_OPTIONS"), Asan + (Asan.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
    return RunProgram(QStringLiteral("faketime"),
                      {QStringLiteral("-f"), QStringLiteral("2026-03-05 14:07:09"), QStringLiteral(FOLHA_INVENTARIO),
                       QStringLiteral("--aliases"), QString::fromStdString(AliasFile), QStringLiteral("--export"),
                       QString::fromStdString(File)},
                      O);
  }

  static QByteArray Bytes(const std::string& File) {
    QFile F(QString::fromStdString(File));
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
  }

  static QTemporaryDir* Tmp;
  static TPgServer* Pg;
  static TMariaDbServer* Maria;
  static TFirebird* Fb;
  static TOdbcConfig* Odbc;
  static std::string StartError;
};

QTemporaryDir* DriverReport::Tmp = nullptr;
TPgServer* DriverReport::Pg = nullptr;
TMariaDbServer* DriverReport::Maria = nullptr;
TFirebird* DriverReport::Fb = nullptr;
TOdbcConfig* DriverReport::Odbc = nullptr;
std::string DriverReport::StartError;

}  // namespace

TEST_F(DriverReport, EveryDriverGivesTheBytesSqliteGives) {
  for (int N : kSizes) {
    if (N == 0) continue;
    for (const char* Ext : {"pdf", "rpf", "xls"}) {
      // All drivers' files are gathered before any is compared, since the map's order puts
      // SQLite's after the others.
      std::map<std::string, QByteArray> Out;
      for (const auto& [Driver, Ini] : Aliases(N)) {
        SCOPED_TRACE(Driver + ", " + std::to_string(N) + " products, ." + Ext);
        const std::string File = Dir() + "/" + Driver + "-" + std::to_string(N) + "." + Ext;
        const TRunResult R = Export(Driver, Ini, File);
        ASSERT_EQ(R.ExitCode, 0) << R.Err;
        Out[Driver] = Bytes(File);
        // Without this bound, files that were all empty or unreadable would count as equal.
        ASSERT_GT(Out[Driver].size(), 1000);
      }
      // Out["sqlite"] adds no entry during the loop, because a failed export has already left the
      // test. Comparing inside EXPECT_TRUE keeps the files' contents out of the message, which
      // gives their sizes instead.
      for (const auto& [Driver, B] : Out)
        EXPECT_TRUE(B == Out["sqlite"]) << Driver << ", " << N << " products, ." << Ext << ": " << B.size()
                                        << " bytes, SQLite's " << Out["sqlite"].size();
    }
  }
}

TEST_F(DriverReport, NoRowsGivesTheWarningAndNoFile) {
  // The table exists here but has no rows, which the program answers with status 1, apart from the
  // 2 of a database it cannot open.
  for (const auto& [Driver, Ini] : Aliases(0)) {
    SCOPED_TRACE(Driver);
    const std::string File = Dir() + "/" + Driver + "-empty.pdf";
    const TRunResult R = Export(Driver, Ini, File);
    EXPECT_EQ(R.ExitCode, 1) << R.Err;
    EXPECT_THAT(R.Err, testing::HasSubstr("Não Retornou Dados!"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(File)));
  }
}

// A database that is not there: status 2, the driver's words naming it, no file.
TEST_F(DriverReport, MissingDatabaseIsStatusTwoAndNoFile) {
  // Both servers are running, so what fails is the database and not the connection to the host.
  // For ODBC the missing name is a data source that was never added.
  const std::map<std::string, std::string> Aliases = {{"postgresql", Pg->AliasIni("nao_existe")},
                                                      {"mariadb", Maria->AliasIni("nao_existe")},
                                                      {"firebird", Fb->AliasIni("nao_existe.fdb")},
                                                      {"odbc", "[VARKOSA]\ndriver=odbc\ndatabase=nao_existe\n"}};
  for (const auto& [Driver, Ini] : Aliases) {
    SCOPED_TRACE(Driver);
    const std::string File = Dir() + "/" + Driver + "-missing.pdf";
    const TRunResult R = Export(Driver, Ini, File);
    EXPECT_EQ(R.ExitCode, 2) << R.Err;
    EXPECT_THAT(R.Err, testing::HasSubstr("nao_existe"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(File)));
  }
}
