// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Firebird for one test process (firebird_fixture.sh beside this header): a
// directory of databases opened by the embedded engine, and on demand a server
// on a free loopback port whose SYSDBA has Password().
//
//   folha::test::TFirebird Fb;
//   std::string Error;
//   if (!Fb.Create("v.fdb", "UTF8", Error)) FAIL() << Error;   // Fb.File("v.fdb")
//   if (!Fb.StartServer(Error)) FAIL() << Error;               // Fb.Port()
//
// The constructor points this process's embedded engine at the directory's own
// lock folder (before any connection); the destructor stops the server. The
// directory goes once the process has ended (the engine holds its lock files
// until then).
#include <QSqlDatabase>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "FixtureScript.h"
#include "TestConnection.h"

namespace folha::test {

class TFirebird {
public:
  TFirebird() {
    char Dir[] = "/tmp/folha-fb-XXXXXX";
    std::string Out;
    if (mkdtemp(Dir) && Run("init '" + std::string(Dir) + "' " + std::to_string(getpid()), Out) == 0) FDir = Dir;
    setenv("FIREBIRD_LOCK", (FDir + "/lock").c_str(), 1);
  }
  TFirebird(const TFirebird&) = delete;
  TFirebird& operator=(const TFirebird&) = delete;
  ~TFirebird() {
    std::string Out;
    if (!FDir.empty() && Run("stop-server '" + FDir + "'", Out) != 0) std::fprintf(stderr, "%s", Out.c_str());
  }

  static const char* Password() { return "chave-de-teste"; }
  std::string File(const std::string& Name) const { return FDir + "/" + Name; }
  const std::string& Port() const { return FPort; }

  bool Create(const std::string& Name, const std::string& Charset, std::string& Error) {
    std::string Out;
    if (FDir.empty() || Run("create '" + FDir + "' '" + Name + "' " + Charset, Out) != 0) {
      Error = "cannot create " + Name + ": " + Out;
      return false;
    }
    return true;
  }

  bool StartServer(std::string& Error) {
    std::string Out;
    const int Status = Run("start '" + FDir + "' '" + Password() + "'", Out);
    while (!Out.empty() && Out.back() == '\n') Out.pop_back();
    FPort = Out.substr(Out.find_last_of('\n') == std::string::npos ? 0 : Out.find_last_of('\n') + 1);
    if (Status != 0 || FPort.empty() || FPort.find_first_not_of("0123456789") != std::string::npos) {
      Error = "Firebird did not start: " + Out;
      FPort.clear();
      return false;
    }
    return true;
  }

  // Runs Body(QSqlDatabase&) on database Name through the embedded engine;
  // false with Error when it does not open, else Body's answer.
  template <class F>
  bool WithDatabase(const std::string& Name, std::string& Error, F&& Body) {
    return WithConnection("QIBASE", QStringLiteral("firebird-fixture"), Error,
                          [&](QSqlDatabase& Db) {
                            Db.setDatabaseName(QString::fromStdString(File(Name)));
                            Db.setUserName(QStringLiteral("SYSDBA"));
                          },
                          Body);
  }

  // Runs each statement in database Name through the embedded engine, committed.
  bool Execute(const std::string& Name, const std::vector<std::string>& Sql, std::string& Error) {
    return WithDatabase(Name, Error, [&](QSqlDatabase& Db) { return ExecuteEach(Db, Sql, Error); });
  }

  // An alias file's section naming database Name: through the server when it runs
  // and Server is set, else embedded.
  std::string AliasIni(const std::string& Name, bool Server = false) const {
    std::string Ini = "[VARKOSA]\ndriver=firebird\ndatabase=" + File(Name) + "\n";
    if (Server) Ini += "host=127.0.0.1\nport=" + FPort + "\n";
    return Ini;
  }

private:
  static int Run(const std::string& Args, std::string& Out) {
    return RunFixtureScript("firebird_fixture.sh", Args, Out);
  }

  std::string FDir;
  std::string FPort;
};

}  // namespace folha::test
