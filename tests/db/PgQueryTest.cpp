// The inventory query over a real PostgreSQL server started for this test.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbTestUtil.h"
#include "PgServer.h"
#include "db/RLQuery.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::test;
using testing::HasSubstr;

namespace {

class PgQuery : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Server = new TPgServer;
    std::string Error;
    if (!Server->Start(Error)) {
      StartError = Error;
      return;
    }
    Exec("postgres", "create database varkosa");
    Exec("postgres", "create database vazio");
    Exec("varkosa",
         "create table acadprod (CODIGO varchar(30), NOME varchar(120), SALDO_ATU double precision, "
         "PRECO_CUST numeric(12,2))");
    WithConnection("varkosa", [](QSqlDatabase& Db) { InsertProducts(Db, Products()); });
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    if (!StartError.empty()) FAIL() << StartError;
    ASSERT_TRUE(Tmp.isValid());
  }

  template <class F>
  static void WithConnection(const char* Database, F&& Body) {
    const QString Name = QStringLiteral("pg-setup");
    {
      QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Name);
      Db.setHostName(QString::fromStdString(Server->SocketDir()));
      Db.setPort(std::stoi(Server->Port()));
      Db.setUserName(QStringLiteral("postgres"));
      Db.setDatabaseName(QString::fromUtf8(Database));
      if (Db.open())
        Body(Db);
      else
        ADD_FAILURE() << Db.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(Name);
  }
  static void Exec(const char* Database, const char* Sql) {
    WithConnection(Database, [&](QSqlDatabase& Db) {
      QSqlQuery Q(Db);
      EXPECT_TRUE(Q.exec(QString::fromUtf8(Sql))) << Sql << ": " << Q.lastError().text().toStdString();
    });
  }

  // An alias file for database Database on the test server.
  std::string Aliases(const std::string& Database) {
    const std::string File = Tmp.path().toStdString() + "/aliases.ini";
    WriteFile(File, "[VARKOSA]\ndriver=postgresql\ndatabase=" + Database + "\nhost=" + Server->SocketDir() +
                        "\nport=" + Server->Port() + "\nuser=postgres\n");
    return File;
  }

  static std::string OpenError(TQuery& Q) {
    try {
      Q.Open();
    } catch (const ERLError& E) {
      EXPECT_FALSE(Q.Active());
      return E.what();
    }
    ADD_FAILURE() << "Open succeeded";
    return {};
  }

  static TPgServer* Server;
  static std::string StartError;
  QTemporaryDir Tmp;
};

TPgServer* PgQuery::Server = nullptr;
std::string PgQuery::StartError;

}  // namespace

TEST_F(PgQuery, ReadsEveryProductInDescriptionOrder) {
  TQuery Q;
  SetUpInventoryQuery(Q, Aliases("varkosa"));
  Q.Open();
  CheckProductRows(Q);
  Q.Close();
  Q.Close();
  EXPECT_FALSE(Q.Active());
}

TEST_F(PgQuery, ErrorsNameTheDatabaseAndTable) {
  {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases("nao_existe"));
    std::string Msg = OpenError(Q);
    EXPECT_THAT(Msg, HasSubstr("Cannot open database \"nao_existe\" (alias \"VARKOSA\" in "));
    EXPECT_THAT(Msg, HasSubstr("\"nao_existe\" does not exist"));
  }
  {
    TQuery Q;
    SetUpInventoryQuery(Q, Aliases("vazio"));
    EXPECT_THAT(OpenError(Q), HasSubstr("Table \"acadprod\" not found in database \"vazio\""));
  }
}

TEST_F(PgQuery, ServiceFromTheLibpqServiceFile) {
  const std::string ServiceFile = Tmp.path().toStdString() + "/pg_service.conf";
  WriteFile(ServiceFile, "[estoque]\nhost=" + Server->SocketDir() + "\nport=" + Server->Port() +
                             "\ndbname=varkosa\nuser=postgres\n");
  TEnvGuard Env("PGSERVICEFILE", ServiceFile.c_str());
  const std::string File = Tmp.path().toStdString() + "/aliases.ini";
  WriteFile(File, "[VARKOSA]\ndriver=postgresql\nservice=estoque\n");
  TQuery Q;
  SetUpInventoryQuery(Q, File);
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), int(Products().size()));
}
