// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory query over a real MariaDB server started for this test.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "DbTestUtil.h"
#include "MariaDbServer.h"
#include "ServerSuite.h"
#include "db/RLQuery.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::test;
using testing::HasSubstr;

namespace {

const char* const kTable =
    "create table acadprod (CODIGO varchar(30), NOME varchar(120), SALDO_ATU double, PRECO_CUST double)";

class MariaDbQuery : public TServerSuite<TMariaDbServer> {
protected:
  static void SetUpTestSuite() {
    StartServer([](TMariaDbServer& S, std::string& Error) {
      // varkosa compares bytes (as SQLite does); pedidos keeps the server's usual
      // utf8mb4 collation; antigo is latin1; vazio has no table.
      if (!S.Start(Error) ||
          !S.Execute("",
                     {"create database varkosa character set utf8mb4 collate utf8mb4_bin",
                      "create database pedidos character set utf8mb4",
                      "create database antigo character set latin1 collate latin1_bin", "create database vazio",
                      "create user leitor@localhost identified by 'senha secreta'",
                      "grant select on varkosa.* to leitor@localhost"},
                     Error) ||
          !S.Execute("varkosa", {kTable}, Error) || !S.Execute("pedidos", {kTable}, Error) ||
          !S.Execute("antigo", {kTable}, Error))
        return false;
      // MariaDB's latin1 is Windows-1252: the euro sign fits, the rest of Products() not.
      const std::vector<TProduct> Latin1 = {
          {"A1", "Óleo de Soja 900ml", 1, 2}, {"A2", "Açúcar Cristal 5kg", 1, 2}, {"A3", "Café Torrado € 500g", 1, 2}};
      for (const char* Database : {"varkosa", "pedidos", "antigo"})
        if (!S.WithDatabase(Database, Error, [&](QSqlDatabase& Db) {
              InsertProducts(Db, std::string(Database) == "antigo" ? Latin1 : Products());
              return true;
            }))
          return false;
      return true;
    });
  }
};

}  // namespace

TEST_F(MariaDbQuery, ReadsEveryProductInDescriptionOrder) {
  for (const char* Driver : {"mariadb", "MySQL"}) {
    TQuery Q;
    std::string Ini = Server->AliasIni("varkosa");
    Ini.replace(Ini.find("mariadb"), 7, Driver);
    SetUpInventoryQuery(Q, Aliases(Ini));
    Q.Open();
    CheckProductRows(Q);
  }
}

// The order is the column's collation, passed on: utf8mb4's usual one sorts
// accented letters with their base letters and ignores case, where SQLite (and
// a binary collation) put them after "Z".
TEST_F(MariaDbQuery, OrderIsTheDatabaseCollation) {
  TQuery Q;
  SetUpInventoryQuery(Q, DatabaseAliases("pedidos"));
  Q.Open();
  const std::vector<std::string> Expected = {
      Ansi("Açúcar Cristal 5kg"),    Ansi("Arroz Agulhinha Tipo 1 5kg"),
      Ansi("Café Ŧorrado 😀 € 500g"), Ansi("Feijão Carioca 1kg"),
      Ansi("Feijão Carioca 1kg"),    Ansi("Macarrão Espaguete Nº 8 Embalagem Econômica com Três Pacotes de 500g", 60),
      Ansi("Óleo de Soja 900ml")};
  EXPECT_EQ(Names(Q), Expected);
}

// A latin1 table reaches the report with its accents: the server converts to
// the connection's character set.
TEST_F(MariaDbQuery, Latin1TableKeepsItsAccents) {
  TQuery Q;
  SetUpInventoryQuery(Q, DatabaseAliases("antigo"));
  Q.Open();
  const std::vector<std::string> Expected = {
      "A\xE7\xFA"
      "car Cristal 5kg",
      "Caf\xE9 Torrado \x80 500g", "\xD3leo de Soja 900ml"};
  EXPECT_EQ(Names(Q), Expected);
}

TEST_F(MariaDbQuery, CountAndRowsAreOneSnapshot) {
  std::string Error;
  ASSERT_TRUE(Server->Execute("",
                              {"create database snapshot", std::string("use snapshot"), kTable,
                               "insert into acadprod select concat('C', seq), concat('Produto ', seq), seq, 1.5 "
                               "from seq_1_to_5000"},
                              Error))
      << Error;
  auto Insert = [&] {
    ASSERT_TRUE(Server->Execute("snapshot",
                                {"insert into acadprod select concat('N', seq), concat('Novo ', seq), seq, 1.5 "
                                 "from seq_1_to_5000"},
                                Error))
        << Error;
  };
  TQuery Q;
  SetUpInventoryQuery(Q, DatabaseAliases("snapshot"));
  CheckOneSnapshot(Q, Insert, 5000);
}

// Every failure is told with the server's words: a wrong database, a missing
// table, a refused login, a server that is not there, a host that does not answer.
TEST_F(MariaDbQuery, FailuresGiveTheServersWords) {
  const std::string Sock = Server->Socket();
  struct TCase {
    std::string Ini;
    std::vector<std::string> Expect;
  };
  const TCase Cases[] = {
      {Server->AliasIni("nao_existe"), {"Cannot open database \"nao_existe\" (alias \"VARKOSA\" in ", "nao_existe"}},
      {Server->AliasIni("vazio"), {"Table \"acadprod\" not found in database \"vazio\"", "doesn't exist"}},
      {Server->AliasIni("varkosa", "ninguem"), {"Access denied for user 'ninguem'"}},
      {"[VARKOSA]\ndriver=mariadb\ndatabase=varkosa\nhost=" + Sock + ".gone\nuser=root\n",
       {"Cannot open database \"varkosa\"", Sock + ".gone"}},
      // TEST-NET-1 (RFC 5737): never routed, so the connection can only time out or be refused.
      {"[VARKOSA]\ndriver=mariadb\ndatabase=varkosa\nhost=192.0.2.1\nconnect_timeout=2\n", {"192.0.2.1"}},
  };
  for (const TCase& C : Cases) {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(C.Ini));
    const auto Start = std::chrono::steady_clock::now();
    const std::string Msg = OpenError(Q);
    for (const std::string& E : C.Expect) EXPECT_THAT(Msg, HasSubstr(E)) << C.Ini;
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(8)) << C.Ini;
  }
}

// The password comes from the client's option file, never from the alias file;
// an option file others may write is refused.
TEST_F(MariaDbQuery, PasswordFromTheOptionFile) {
  const std::string Options = Tmp.path().toStdString() + "/my.cnf";
  WriteFile(Options,
            "# the client's own file\n[mysqld]\npassword=errada\n[client]\nuser = leitor\n"
            "password = \"senha secreta\"  # quoted, as it holds a space\n");
  ASSERT_EQ(::chmod(Options.c_str(), 0600), 0);
  const std::string Base = "[VARKOSA]\ndriver=mariadb\ndatabase=varkosa\nhost=" + Server->Socket() + "\n";
  {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(Base + "option_file=my.cnf\n"));
    Q.Open();
    EXPECT_EQ(Q.RecordCount(), int(Products().size()));
  }
  {
    TQuery Q;  // the alias's user wins over the file's, with the file's password
    SetUpInventoryQuery(Q, Aliases(Base + "option_file=my.cnf\nuser=root\n"));
    EXPECT_THAT(OpenError(Q), HasSubstr("Access denied for user 'root'"));
  }
  {
    TQuery Q;  // without it, no password: refused
    SetUpInventoryQuery(Q, Aliases(Base + "user=leitor\n"));
    TEnvGuard Home("HOME", Tmp.path().toStdString().c_str());
    EXPECT_THAT(OpenError(Q), HasSubstr("Access denied for user 'leitor'"));
  }
  ASSERT_EQ(::chmod(Options.c_str(), 0666), 0);
  {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(Base + "option_file=my.cnf\n"));
    const std::string Msg = OpenError(Q);
    EXPECT_THAT(Msg, HasSubstr("The MariaDB option file " + Options + " may be changed by anyone"));
    EXPECT_THAT(Msg, testing::Not(HasSubstr("secreta")));
  }
  {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(Base + "password=senha\n"));
    EXPECT_THAT(OpenError(Q), HasSubstr("~/.my.cnf"));
  }
}

// A server that dies in the middle of the rows is an error, never a short report.
TEST_F(MariaDbQuery, ServerGoneWhileReadingIsAnError) {
  TMariaDbServer Own;
  std::string Error;
  ASSERT_TRUE(Own.Start(Error)) << Error;
  ASSERT_TRUE(Own.Execute("",
                          {"create database v", "use v", kTable,
                           "insert into acadprod select concat('C', seq), concat('Produto ', seq), seq, 1.5 "
                           "from seq_1_to_500000"},
                          Error))
      << Error;
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases(Own.AliasIni("v")));
  Q.Open();
  ASSERT_EQ(Q.RecordCount(), 500000);
  for (int I = 0; I < 10; ++I) Q.Next();
  ASSERT_TRUE(Own.Halt());
  std::string Msg;
  int Read = 0;
  try {
    for (; !Q.Eof(); Q.Next()) ++Read;
  } catch (const ERLError& E) {
    Msg = E.what();
  }
  EXPECT_LT(Read, 500000);
  EXPECT_THAT(Msg, HasSubstr("Reading a row from alias \"VARKOSA\""));
  EXPECT_THAT(Msg, HasSubstr("Lost connection"));
}

// TLS: the server's certificate is checked against ssl_ca, and one that
// authority did not sign is refused.
TEST_F(MariaDbQuery, TlsWithTheAuthorityOfTheAlias) {
  TMariaDbServer Own;
  std::string Error;
  ASSERT_TRUE(Own.Start(Error, true)) << Error;
  const std::string Base = "[VARKOSA]\ndriver=mariadb\ndatabase=information_schema\nhost=127.0.0.1\nport=" +
                           Own.Port() + "\nuser=root\n";
  {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(Base + "ssl_ca=" + Own.File("ca.pem") + "\n"));
    Q.SQL = {"select variable_value as CODIGO, 'x' as NOME, 1 as SALDO_ATU, 1 as PRECO_CUST, 1 as SALDO "
             "from session_status where variable_name = 'Ssl_cipher'"};
    Q.Open();
    ASSERT_EQ(Q.RecordCount(), 1);
    EXPECT_THAT(Q.FindField("CODIGO")->AsString(), testing::StartsWith("TLS_"));
  }
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases(Base + "ssl_ca=" + Own.File("other-ca.pem") + "\n"));
  EXPECT_THAT(OpenError(Q), HasSubstr("certificate"));
}
