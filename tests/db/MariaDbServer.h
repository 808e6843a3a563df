// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A MariaDB server for one test process (mariadb_fixture.sh beside this header),
// on a Unix socket of its own, user root without a password:
//
//   folha::test::TMariaDbServer Db;
//   std::string Error;
//   if (!Db.Start(Error)) FAIL() << Error;
//
// The destructor stops it; if the process dies first, the fixture's watcher does.
// Needs Qt6::Sql and a QCoreApplication for Execute.
#include <QSqlDatabase>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "FixtureScript.h"
#include "TestConnection.h"

namespace folha::test {

class TMariaDbServer {
public:
  TMariaDbServer() = default;
  TMariaDbServer(const TMariaDbServer&) = delete;
  TMariaDbServer& operator=(const TMariaDbServer&) = delete;
  ~TMariaDbServer() { Stop(); }

  // Tls: also on a free loopback port with TLS (Port(); the server's authority
  // File("ca.pem"), one that signed nothing File("other-ca.pem")).
  bool Start(std::string& Error, bool Tls = false) {
    char Dir[] = "/tmp/folha-mdb-XXXXXX";
    if (!mkdtemp(Dir)) {
      Error = "mkdtemp failed";
      return false;
    }
    FDir = Dir;
    std::string Out;
    const int Status = Run("start '" + FDir + "' " + std::to_string(getpid()), Out, Tls ? "FOLHA_MARIADB_TLS=1 " : "");
    while (!Out.empty() && Out.back() == '\n') Out.pop_back();
    const size_t LastLine = Out.find_last_of('\n');
    FSocket = LastLine == std::string::npos ? Out : Out.substr(LastLine + 1);
    if (Status != 0 || FSocket.empty() || FSocket[0] != '/') {
      Error = "MariaDB did not start: " + Out;
      Stop();
      return false;
    }
    return true;
  }

  void Stop() {
    if (FDir.empty()) return;
    std::string Out;
    if (Run("stop '" + FDir + "'", Out) != 0) std::fprintf(stderr, "mariadb_fixture.sh stop failed: %s\n", Out.c_str());
    rmdir(FDir.c_str());
    FDir.clear();
    FSocket.clear();
  }

  // Stops the server at once, as a crash does.
  bool Halt() {
    std::string Out;
    return !FDir.empty() && Run("halt '" + FDir + "'", Out) == 0;
  }

  const std::string& Socket() const { return FSocket; }
  std::string File(const std::string& Name) const { return FDir + "/" + Name; }
  std::string Port() const {
    std::string P;
    if (FILE* F = std::fopen(File("port").c_str(), "r")) {
      char Buf[16] = {};
      if (std::fgets(Buf, sizeof Buf, F)) P = Buf;
      std::fclose(F);
    }
    while (!P.empty() && P.back() == '\n') P.pop_back();
    return P;
  }

  // An alias file's section naming Database on this server.
  std::string AliasIni(const std::string& Database, const std::string& User = "root") const {
    return "[VARKOSA]\ndriver=mariadb\ndatabase=" + Database + "\nhost=" + FSocket + "\nuser=" + User + "\n";
  }

  // Runs Body(QSqlDatabase&) on a connection as root (to Database when given);
  // false with Error when it does not open, else Body's answer.
  template <class F>
  bool WithDatabase(const std::string& Database, std::string& Error, F&& Body) {
    return WithConnection("QMYSQL", QStringLiteral("mariadb-fixture"), Error,
                          [&](QSqlDatabase& Db) {
                            Db.setUserName(QStringLiteral("root"));
                            if (!Database.empty()) Db.setDatabaseName(QString::fromStdString(Database));
                            Db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + QString::fromStdString(FSocket));
                          },
                          Body);
  }

  // Runs each statement as root (in Database when given); false with Error on failure.
  bool Execute(const std::string& Database, const std::vector<std::string>& Sql, std::string& Error) {
    return WithDatabase(Database, Error, [&](QSqlDatabase& Db) { return ExecuteEach(Db, Sql, Error); });
  }

private:
  static int Run(const std::string& Args, std::string& Out, const std::string& Env = "") {
    return RunFixtureScript("mariadb_fixture.sh", Args, Out, Env);
  }

  std::string FDir;
  std::string FSocket;
};

}  // namespace folha::test
