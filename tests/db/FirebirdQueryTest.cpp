// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory query over Firebird: databases opened by the embedded engine,
// and one server process this test starts.
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

#include "DbTestUtil.h"
#include "FirebirdServer.h"
#include "ServerSuite.h"
#include "db/RLQuery.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::test;
using testing::HasSubstr;

namespace {

const char* const kTable =
    "create table acadprod (CODIGO varchar(30), NOME varchar(120), SALDO_ATU double precision, "
    "PRECO_CUST double precision)";

class FirebirdQuery : public TServerSuite<TFirebird> {
protected:
  static void SetUpTestSuite() {
    StartServer([](TFirebird& Fb, std::string& Error) {
      // Windows-1252 holds the euro sign but not the rest of Products().
      const std::vector<TProduct> Win1252 = {{"A1", "Óleo de Soja 900ml", 1, 2},
                                             {"A2", "Açúcar Cristal 5kg", 1, 2},
                                             {"A3", "Café Torrado € 500g", 1, 2},
                                             {"A4", "Zinco em Pó", 1, 2},
                                             {"A5", "Arroz Agulhinha", 1, 2}};
      auto Fill = [&](const char* Name, const char* Charset, const std::string& Table,
                      const std::vector<TProduct>& Rows) {
        return Fb.Create(Name, Charset, Error) && Fb.Execute(Name, {Table}, Error) &&
               Fb.WithDatabase(Name, Error, [&](QSqlDatabase& Db) {
                 InsertProducts(Db, Rows);
                 return true;
               });
      };
      const std::string PtBr =
          "create table acadprod (CODIGO varchar(30), NOME varchar(120) collate WIN_PTBR, "
          "SALDO_ATU double precision, PRECO_CUST double precision)";
      return Fill("utf8.fdb", "UTF8", kTable, Products()) && Fill("servidor.fdb", "UTF8", kTable, Products()) &&
             Fill("win1252.fdb", "WIN1252", kTable, Win1252) && Fill("ptbr.fdb", "WIN1252", PtBr, Win1252) &&
             Fb.Create("vazio.fdb", "UTF8", Error) && Fb.StartServer(Error);
    });
  }
};

}  // namespace

TEST_F(FirebirdQuery, ReadsEveryProductEmbeddedAndThroughTheServer) {
  {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(Server->AliasIni("utf8.fdb")));
    Q.Open();
    CheckProductRows(Q);
  }
  TEnvGuard User("ISC_USER", "SYSDBA");
  TEnvGuard Password("ISC_PASSWORD", TFirebird::Password());
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases(Server->AliasIni("servidor.fdb", true)));
  Q.Open();
  CheckProductRows(Q);
}

// credentials_file= gives the login instead of the environment, and only from
// a file of the user's own that no one else may read or change.
TEST_F(FirebirdQuery, CredentialsFileOfItsOwnerAloneGivesTheLogin) {
  TEnvGuard User("ISC_USER", "ninguem");
  TEnvGuard Password("ISC_PASSWORD", "errada");
  const std::string File = Tmp.path().toStdString() + "/firebird.env";
  WriteFile(File, std::string("# the shell's form, as sourced\nexport ISC_USER=SYSDBA\nISC_PASSWORD='") +
                      TFirebird::Password() + "'\n");
  ASSERT_EQ(::chmod(File.c_str(), 0600), 0);
  const std::string Ini = Server->AliasIni("servidor.fdb", true) + "credentials_file=firebird.env\n";
  {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(Ini));
    Q.Open();
    CheckProductRows(Q);
  }
  struct TCase {
    mode_t Mode;
    bool OtherOwner;
    std::string Expect;
  };
  const TCase Cases[] = {
      {0640, false, "The Firebird credentials file " + File + " may be read or changed by others"},
      {0602, false, "may be read or changed by others"},
      {0600, true, "The Firebird credentials file " + File + " belongs to another user"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Mode);
    if (C.OtherOwner && ::geteuid() != 0) continue;  // only root can give the file away
    ASSERT_EQ(::chmod(File.c_str(), C.Mode), 0);
    ASSERT_EQ(::chown(File.c_str(), C.OtherOwner ? 65534 : ::geteuid(), gid_t(-1)), 0);
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(Ini));
    const std::string Msg = OpenError(Q);
    EXPECT_THAT(Msg, HasSubstr(C.Expect));
    EXPECT_THAT(Msg, testing::Not(HasSubstr(TFirebird::Password())));
  }
  {
    // A link, even to a file fit to be read, is not followed: its target may be swapped.
    ASSERT_EQ(::chmod(File.c_str(), 0600), 0);
    ASSERT_EQ(::chown(File.c_str(), ::geteuid(), gid_t(-1)), 0);
    ASSERT_EQ(::symlink(File.c_str(), (Tmp.path().toStdString() + "/ligacao.env").c_str()), 0);
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(Server->AliasIni("servidor.fdb", true) + "credentials_file=ligacao.env\n"));
    EXPECT_THAT(OpenError(Q),
                HasSubstr("The Firebird credentials file " + Tmp.path().toStdString() + "/ligacao.env is not a file"));
  }
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases(Server->AliasIni("servidor.fdb", true) + "credentials_file=outro.env\n"));
  EXPECT_THAT(OpenError(Q), HasSubstr("The Firebird credentials file " + Tmp.path().toStdString() +
                                      "/outro.env does not exist"));
}

// A WIN1252 database keeps its accents; its default collation compares the
// code page's bytes, and a column's collation (WIN_PTBR, which sorts accented
// letters with their base letters) is passed on.
TEST_F(FirebirdQuery, CharacterSetAndCollationOfTheDatabase) {
  {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(Server->AliasIni("win1252.fdb")));
    Q.Open();
    const std::vector<std::string> Expected = {"Arroz Agulhinha",
                                               "A\xE7\xFA"
                                               "car Cristal 5kg",
                                               "Caf\xE9 Torrado \x80 500g", "Zinco em P\xF3", "\xD3leo de Soja 900ml"};
    EXPECT_EQ(Names(Q), Expected);
  }
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases(Server->AliasIni("ptbr.fdb")));
  Q.Open();
  const std::vector<std::string> Expected = {
      "A\xE7\xFA"
      "car Cristal 5kg",
      "Arroz Agulhinha", "Caf\xE9 Torrado \x80 500g", "\xD3leo de Soja 900ml", "Zinco em P\xF3"};
  EXPECT_EQ(Names(Q), Expected);
}

TEST_F(FirebirdQuery, CountAndRowsAreOneSnapshot) {
  std::string Error;
  ASSERT_TRUE(Server->Create("snapshot.fdb", "UTF8", Error)) << Error;
  std::vector<std::string> Sql = {kTable};
  for (int I = 0; I < 200; ++I)
    Sql.push_back("insert into acadprod values ('C" + std::to_string(I) + "', 'Produto " + std::to_string(I) +
                  "', 1, 1.5)");
  ASSERT_TRUE(Server->Execute("snapshot.fdb", Sql, Error)) << Error;
  Sql.erase(Sql.begin());
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases(Server->AliasIni("snapshot.fdb")));
  CheckOneSnapshot(
      Q, [&] { ASSERT_TRUE(Server->Execute("snapshot.fdb", Sql, Error)) << Error; }, 200);
}

// Every failure is told with the server's words: a wrong database, a missing
// table, a refused login, a server that is not there, a host that does not answer.
TEST_F(FirebirdQuery, FailuresGiveTheServersWords) {
  TEnvGuard User("ISC_USER", "SYSDBA");
  TEnvGuard Password("ISC_PASSWORD", "errada");
  const std::string Missing = Server->File("nao_existe.fdb");
  struct TCase {
    std::string Ini;
    std::vector<std::string> Expect;
  };
  const TCase Cases[] = {
      {Server->AliasIni("nao_existe.fdb"), {"Cannot open database \"" + Missing + "\"", Missing}},
      {Server->AliasIni("vazio.fdb"), {"Table \"acadprod\" not found in database", "ACADPROD"}},
      {Server->AliasIni("servidor.fdb", true), {"Cannot open database", "password"}},
      // A port nothing listens on (the server's own, one lower, is taken by nobody here).
      {"[VARKOSA]\ndriver=firebird\ndatabase=x.fdb\nhost=127.0.0.1\nport=1\n", {"127.0.0.1 (port 1)"}},
      // TEST-NET-1 (RFC 5737): never routed, so the connection can only time out or be refused.
      {"[VARKOSA]\ndriver=firebird\ndatabase=x.fdb\nhost=192.0.2.1\nconnect_timeout=2\n", {"192.0.2.1"}},
  };
  for (const TCase& C : Cases) {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases(C.Ini));
    const auto Start = std::chrono::steady_clock::now();
    const std::string Msg = OpenError(Q);
    for (const std::string& E : C.Expect) EXPECT_THAT(Msg, HasSubstr(E)) << C.Ini;
    EXPECT_THAT(Msg, testing::Not(HasSubstr("errada")));
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(8)) << C.Ini;
  }
}
