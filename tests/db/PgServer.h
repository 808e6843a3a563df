// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PostgreSQL server for one test process (pg_fixture.sh beside this header):
//
//   folha::test::TPgServer Pg;
//   std::string Error;
//   if (!Pg.Start(Error)) FAIL() << Error;
//   ... connect with host=Pg.SocketDir() port=Pg.Port() user=postgres ...
//
// The destructor stops it; if the process dies first, the fixture's watcher does.
// Usable from any test folder: include "tests/db/PgServer.h" (needs Qt6::Sql and a
// QCoreApplication for the helpers below).
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "TestConnection.h"

namespace folha::test {

class TPgServer {
public:
  TPgServer() = default;
  TPgServer(const TPgServer&) = delete;
  TPgServer& operator=(const TPgServer&) = delete;
  ~TPgServer() { Stop(); }

  // Starts the server in a fresh directory under /tmp (short, for the socket path).
  bool Start(std::string& Error) {
    char Dir[] = "/tmp/folha-pg-XXXXXX";
    if (!mkdtemp(Dir)) {
      Error = "mkdtemp failed";
      return false;
    }
    FDir = Dir;
    const std::string Cmd = "'" + Script() + "' start '" + FDir + "' " + std::to_string(getpid()) + " 2>&1";
    FILE* P = popen(Cmd.c_str(), "r");
    if (!P) {
      Error = "cannot run " + Script();
      return false;
    }
    std::string Out;
    char Buf[512];
    while (size_t N = fread(Buf, 1, sizeof Buf, P)) Out.append(Buf, N);
    const int Status = pclose(P);
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
    const size_t LastLine = Out.find_last_of('\n');
    FPort = LastLine == std::string::npos ? Out : Out.substr(LastLine + 1);
    if (Status != 0 || FPort.empty() || FPort.find_first_not_of("0123456789") != std::string::npos) {
      Error = "PostgreSQL did not start: " + Out;
      Stop();
      return false;
    }
    return true;
  }

  void Stop() {
    if (FDir.empty()) return;
    const std::string Cmd = "'" + Script() + "' stop '" + FDir + "' >/dev/null 2>&1";
    if (std::system(Cmd.c_str()) != 0) std::fprintf(stderr, "pg_fixture.sh stop %s failed\n", FDir.c_str());
    rmdir(FDir.c_str());  // when the server never came up the script left it empty
    FDir.clear();
    FPort.clear();
  }

  // Stops the server at once, as a crash or an immediate shutdown does.
  bool Halt() {
    const std::string Cmd = "'" + Script() + "' halt '" + FDir + "' >/dev/null 2>&1";
    return !FDir.empty() && std::system(Cmd.c_str()) == 0;
  }

  const std::string& SocketDir() const { return FDir; }
  const std::string& Port() const { return FPort; }

  // An alias file's section naming Database on this server.
  std::string AliasIni(const std::string& Database, const std::string& Alias = "VARKOSA") const {
    return "[" + Alias + "]\ndriver=postgresql\ndatabase=" + Database + "\nhost=" + FDir + "\nport=" + FPort +
           "\nuser=postgres\n";
  }

  // Runs one statement in Database as the superuser; false with Error on failure.
  bool Execute(const std::string& Database, const std::string& Sql, std::string& Error) {
    return WithDatabase(Database, Error, [&](QSqlDatabase& Db) {
      QSqlQuery Q(Db);
      if (Q.exec(QString::fromUtf8(Sql))) return true;
      Error = Sql + ": " + Q.lastError().text().toStdString();
      return false;
    });
  }

  // Creates database Database holding a copy of table Table of a SQLite file (for
  // instance one made by folha_demo_db). Real columns become double precision,
  // integer ones bigint, the rest varchar; names and row order are kept.
  bool CopySqliteTable(const std::string& SqliteFile, const std::string& Database, const std::string& Table,
                       std::string& Error) {
    if (!Execute("postgres", "create database \"" + Database + "\"", Error)) return false;
    const QString Src = QStringLiteral("pg-copy-source");
    bool Ok = false;
    {
      QSqlDatabase Lite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Src);
      Lite.setDatabaseName(QString::fromUtf8(SqliteFile));
      QSqlQuery Rows(Lite);
      Rows.setForwardOnly(true);
      if (!Lite.open() || !Rows.exec(QStringLiteral("select * from ") + QString::fromUtf8(Table))) {
        Error = "cannot read " + SqliteFile + ": " + Rows.lastError().text().toStdString();
      } else {
        Ok = WithDatabase(Database, Error, [&](QSqlDatabase& Pg) {
          QSqlRecord Rec = Rows.record();
          QStringList Columns, Marks;
          for (int I = 0; I < Rec.count(); ++I) {
            const int Type = Rec.field(I).metaType().id();
            const char* PgType = Type == QMetaType::Double ? " double precision"
                                 : (Type == QMetaType::LongLong || Type == QMetaType::Int) ? " bigint"
                                                                                          : " varchar";
            Columns << Rec.fieldName(I) + QString::fromLatin1(PgType);
            Marks << QStringLiteral("?");
          }
          QSqlQuery Q(Pg);
          const QString Name = QString::fromUtf8(Table);
          if (!Q.exec(QStringLiteral("create table ") + Name + QStringLiteral(" (") + Columns.join(QStringLiteral(", ")) +
                      QStringLiteral(")")) ||
              !Pg.transaction() ||
              !Q.prepare(QStringLiteral("insert into ") + Name + QStringLiteral(" values (") +
                         Marks.join(QStringLiteral(", ")) + QStringLiteral(")"))) {
            Error = "cannot create " + Table + ": " + Q.lastError().text().toStdString();
            return false;
          }
          while (Rows.next()) {
            for (int I = 0; I < Rec.count(); ++I) Q.bindValue(I, Rows.value(I));
            if (!Q.exec()) {
              Error = "insert into " + Table + ": " + Q.lastError().text().toStdString();
              return false;
            }
          }
          return Pg.commit();
        });
      }
      Lite.close();
    }
    QSqlDatabase::removeDatabase(Src);
    return Ok;
  }

  // Runs Body(QSqlDatabase&) on a connection to Database as the superuser;
  // false with Error when it does not open, else Body's answer.
  template <class F>
  bool WithDatabase(const std::string& Database, std::string& Error, F&& Body) {
    return WithConnection("QPSQL", QStringLiteral("pg-fixture-") + QString::fromStdString(Database), Error,
                          [&](QSqlDatabase& Db) {
                            Db.setHostName(QString::fromStdString(FDir));
                            Db.setPort(std::stoi(FPort));
                            Db.setUserName(QStringLiteral("postgres"));
                            Db.setDatabaseName(QString::fromStdString(Database));
                          },
                          Body);
  }

private:
  static std::string Script() {
    std::string Here = __FILE__;
    return Here.substr(0, Here.find_last_of('/') + 1) + "pg_fixture.sh";
  }
  std::string FDir;
  std::string FPort;
};

}  // namespace folha::test
