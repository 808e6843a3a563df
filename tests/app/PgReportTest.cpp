// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory report from a real PostgreSQL server started for this process.
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "AppTestUtil.h"
#include "LayoutExpect.h"
#include "app/RLCommandLine.h"
#include "app/untRelatorioInventario.h"
#include "db/RLQuery.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "report/RLReport.h"
#include "tests/db/PgServer.h"

namespace folha::test {
namespace {

// Lays out the inventory report from rows held in PostgreSQL and checks its pages, then the
// message for a database that does not exist. The server and its filled table are made once and
// shared by the tests, which only read them; StartError carries a failed start over to SetUp. Each
// test writes an alias file with the server's socket folder and port and hands it to the form's
// query before Open.
class PgReport : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Server = new TPgServer;
    // After a failed start no table is made, and SetUp fails each test with the kept text before
    // its body can connect.
    if (!Server->Start(StartError)) return;
    Exec("postgres", "create database varkosa");
    Exec("varkosa",
         "create table acadprod (CODIGO varchar(30), NOME varchar(120), SALDO_ATU double precision, "
         "PRECO_CUST double precision)");
    const QString Name = QStringLiteral("pg-fill");
    {
      // The inner block ends the handle and its query first, since Qt wants no use of a connection
      // left when removeDatabase drops it.
      QSqlDatabase Db = Connect("varkosa", Name);
      Db.transaction();
      QSqlQuery Ins(Db);
      Ins.prepare(QStringLiteral(
          "insert into acadprod (CODIGO, NOME, SALDO_ATU, PRECO_CUST) values (?, ?, ?, ?)"));
      for (const TProductRow& R : NumberedProducts(85)) {
        Ins.bindValue(0, QString::fromStdString(R.Codigo));
        Ins.bindValue(1, QString::fromStdString(R.Nome));
        Ins.bindValue(2, *R.Saldo);
        Ins.bindValue(3, *R.Custo);
        EXPECT_TRUE(Ins.exec()) << Ins.lastError().text().toStdString();
      }
      Db.commit();
    }
    QSqlDatabase::removeDatabase(Name);
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    if (!StartError.empty()) GTEST_FAIL() << StartError;
    ASSERT_TRUE(Tmp.isValid());
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    SetRLLanguage(TRLLanguage::Portuguese);
  }

  static QSqlDatabase Connect(const char* Database, const QString& Name) {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Name);
    // libpq takes a host that starts with a slash as the folder of a Unix socket; the port is
    // still needed, being part of the socket's file name.
    Db.setHostName(QString::fromStdString(Server->SocketDir()));
    Db.setPort(std::stoi(Server->Port()));
    Db.setUserName(QStringLiteral("postgres"));
    Db.setDatabaseName(QString::fromUtf8(Database));
    EXPECT_TRUE(Db.open()) << Db.lastError().text().toStdString();
    return Db;
  }
  static void Exec(const char* Database, const char* Sql) {
    const QString Name = QStringLiteral("pg-exec");
    {
      QSqlDatabase Db = Connect(Database, Name);
      QSqlQuery Q(Db);
      EXPECT_TRUE(Q.exec(QString::fromUtf8(Sql))) << Sql << ": " << Q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(Name);
  }
  // The temporary stream closes at the end of its statement, so the file is complete when its path
  // is returned. A second call overwrites the same file.
  std::string Aliases(const std::string& Database) {
    const std::string File = Tmp.path().toStdString() + "/aliases.ini";
    std::ofstream(File) << "[VARKOSA]\ndriver=postgresql\ndatabase=" << Database
                        << "\nhost=" << Server->SocketDir() << "\nport=" << Server->Port()
                        << "\nuser=postgres\n";
    return File;
  }

  static TPgServer* Server;
  static std::string StartError;
  QTemporaryDir Tmp;
};

TPgServer* PgReport::Server = nullptr;
std::string PgReport::StartError;

TEST_F(PgReport, SamePagesAsFromSqlite) {
  TFrmInventario Form;
  Form.qryRelatorio->AliasFile = Aliases("varkosa");
  Form.RLReport1->Clock = [] { return kInstant; };
  Form.RLReport1->Batch = true;
  Form.qryRelatorio->Open();
  ASSERT_TRUE(Form.RLReport1->Prepare()) << Form.RLReport1->LastError();
  TRLGraphicStorage* Store = Form.RLReport1->Storage();
  ASSERT_EQ(Store->PageCount(), 2);
  // The base comes from the first object's group id, less 16, so the expected objects follow the
  // ids of this run instead of fixed ones.
  TPageBuilder B(Store->Pages(0)->Objects(0)->FGroupId - 16);
  for (int P = 0; P < 2; ++P) {
    SCOPED_TRACE("page " + std::to_string(P + 1));
    // P counts from 0 and the expected page number from 1; P == 1 holds just for the second, final
    // page.
    ExpectPage(Store->Pages(P),
               ExpectedPage(B, P + 1, NumberedLines(85, P), P == 1, "05/03/2026", "14:07:09"));
  }
}

TEST_F(PgReport, WrongDatabaseNameIsAClearError) {
  TFrmInventario Form;
  Form.qryRelatorio->AliasFile = Aliases("nao_existe");
  // Stays empty when Open raises nothing, so the search below fails both for a missing error and
  // for one that does not name the database.
  std::string Message;
  try {
    Form.qryRelatorio->Open();
  } catch (const ERLError& E) {
    Message = E.what();
  }
  EXPECT_NE(Message.find("nao_existe"), std::string::npos) << Message;

  // The same from the command line: status 2 and the message.
  TRunOptions O;
  O.Env.remove(QStringLiteral("DISPLAY"));
  O.TimeoutMs = 60000;
  const TRunResult R = RunProgram(QStringLiteral(INVENTARIO),
                                  {QStringLiteral("--aliases"), QString::fromStdString(Aliases("nao_existe")),
                                   QStringLiteral("--export"), Tmp.path() + QStringLiteral("/x.pdf")},
                                  O);
  EXPECT_EQ(R.ExitCode, ExitError);
  EXPECT_NE(R.Err.find("nao_existe"), std::string::npos) << R.Err;
}

}  // namespace
}  // namespace folha::test
