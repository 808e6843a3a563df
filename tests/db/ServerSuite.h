// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A test suite over a server (or Firebird's engine): one server for all its
// cases, each with an alias file of its own.
//
//   class MariaDbQuery : public TServerSuite<TMariaDbServer> {
//   protected:
//     static void SetUpTestSuite() {
//       StartServer([](TMariaDbServer& S, std::string& Error) { return S.Start(Error) && ...; });
//     }
//   };
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace folha::test {

// One T for the whole suite, made and prepared by the suite's SetUpTestSuite
// (StartServer) and freed after its last case. When the preparation failed,
// every case fails at once with its reason.
template <class T>
class TServerSuite : public testing::Test {
protected:
  // Makes the server and runs Prepare(T&, std::string& Error): start it, make
  // the databases. A false answer keeps Error for every case.
  template <class F>
  static void StartServer(F&& Prepare) {
    Server = new T;
    std::string Error;
    if (!Prepare(*Server, Error)) StartError = Error.empty() ? std::string("the server was not prepared") : Error;
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
    StartError.clear();
  }
  void SetUp() override {
    if (!StartError.empty()) FAIL() << StartError;
    ASSERT_TRUE(Tmp.isValid());
  }

  // An alias file holding Ini, in the case's own folder.
  std::string Aliases(const std::string& Ini) {
    const std::string File = Tmp.path().toStdString() + "/aliases.ini";
    WriteFile(File, Ini);
    return File;
  }
  // An alias file naming Database on the suite's server.
  std::string DatabaseAliases(const std::string& Database) { return Aliases(Server->AliasIni(Database)); }

  static inline T* Server = nullptr;
  static inline std::string StartError;
  QTemporaryDir Tmp;
};

}  // namespace folha::test
