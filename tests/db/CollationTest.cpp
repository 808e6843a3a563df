// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptions in the order their readers expect: a SQLite alias's collation=.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbTestUtil.h"
#include "db/RLCollation.h"
#include "db/RLQuery.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::test;
using testing::HasSubstr;

namespace {

// A folder with varkosa.db holding Rows and aliases.ini naming it, with Extra
// lines in the alias.
class TCollationDb {
public:
  TCollationDb(const std::vector<TProduct>& Rows, const std::string& Extra) {
    const QString Conn = QStringLiteral("collation-fixture");
    {
      QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
      Db.setDatabaseName(FTmp.filePath(QStringLiteral("varkosa.db")));
      EXPECT_TRUE(Db.open());
      QSqlQuery(Db).exec(QStringLiteral("create table acadprod (CODIGO varchar(40), NOME varchar(100), "
                                        "SALDO_ATU real, PRECO_CUST real, UNIDADE varchar(4))"));
      InsertProducts(Db, Rows);
      Db.close();
    }
    QSqlDatabase::removeDatabase(Conn);
    WriteFile(AliasFile(), "[VARKOSA]\ndriver=sqlite\ndatabase=varkosa.db\n" + Extra);
  }
  std::string AliasFile() const { return FTmp.filePath(QStringLiteral("aliases.ini")).toStdString(); }
  std::string Dir() const { return FTmp.path().toStdString(); }

private:
  QTemporaryDir FTmp;
};

std::vector<TProduct> Named(const std::vector<const char*>& Names) {
  std::vector<TProduct> Rows;
  for (const char* N : Names) Rows.push_back({"1", N, 1, 1});
  return Rows;
}

std::vector<std::string> DescriptionsOf(const std::string& AliasFile, int Threads) {
  TQuery Q;
  SetUpInventoryQuery(Q, AliasFile);
  Q.Utf8Text = true;
  Q.SortThreads = Threads;
  Q.Open();
  std::vector<std::string> Out;
  for (; !Q.Eof(); Q.Next()) Out.push_back(Q.FindField("NOME")->AsString());
  EXPECT_EQ(int(Out.size()), Q.RecordCount());
  return Out;
}

}  // namespace

TEST(SqliteCollation, OrdersByTheAliasLocaleOrByBytesWithout) {
  const std::vector<const char*> Names = {"Zinco", "Óleo de Soja", "azeitona", "Azeite", "Água Sanitária", "Açúcar",
                                          "Arroz", "Açúcar"};
  const std::vector<std::string> Brazilian = {"Açúcar", "Açúcar", "Água Sanitária", "Arroz", "Azeite", "azeitona",
                                              "Óleo de Soja", "Zinco"};
  // SQLite's own order compares the UTF-8 bytes.
  const std::vector<std::string> Bytes = {"Arroz", "Azeite", "Açúcar", "Açúcar", "Zinco", "azeitona",
                                          "Água Sanitária", "Óleo de Soja"};
  struct TCase {
    const char* Extra;
    int Threads;  // the sort's helper threads, which bring a tie-break of their own
    const std::vector<std::string>* Order;
  } Cases[] = {{"collation=pt_BR\n", 0, &Brazilian},
               {"collation=pt_BR\n", 3, &Brazilian},
               {"collation=pt-br\n", 0, &Brazilian},
               {"", 0, &Bytes},
               {"", 3, &Bytes}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Extra) + " threads " + std::to_string(C.Threads));
    TCollationDb Db(Named(Names), C.Extra);
    EXPECT_EQ(DescriptionsOf(Db.AliasFile(), C.Threads), *C.Order);
  }
}

TEST(SqliteCollation, RefusesAValueThatIsNoKnownLocale) {
  for (const char* Value : {"xx_YY", "pt_BR collate binary", "pt_BR') --", "../pt_BR", "C"}) {
    SCOPED_TRACE(Value);
    TCollationDb Db(Named({"Zinco", "Açúcar"}), std::string("collation=") + Value + "\n");
    TQuery Q;
    SetUpInventoryQuery(Q, Db.AliasFile());
    const std::string E = OpenError(Q);
    EXPECT_THAT(E, HasSubstr("VARKOSA"));
    EXPECT_THAT(E, HasSubstr(std::string("\"") + Value + "\""));
    EXPECT_THAT(E, HasSubstr("collation=pt_BR"));
  }
}

// A table whose descriptions read the same either way gives the same rows, field
// for field and in the same order, with the key and without: what the report
// lays out, and so its bytes, is unchanged.
TEST(SqliteCollation, SameRowsWithoutAccents) {
  std::vector<std::string> Texts;
  for (int I = 0; I < 150; ++I)
    Texts.push_back("Produto " + std::to_string(1000 + (I * 37) % 150) + " Tipo " + char('A' + I % 26) + " 500g");
  std::vector<const char*> Names;
  for (const std::string& T : Texts) Names.push_back(T.c_str());
  auto Rows = [&](const std::string& Extra) {
    TCollationDb Db(Named(Names), Extra);
    TQuery Q;
    SetUpInventoryQuery(Q, Db.AliasFile());
    Q.Open();
    std::vector<std::string> Out;
    for (; !Q.Eof(); Q.Next()) {
      std::string Row;
      for (int I = 0; I < Q.FieldCount(); ++I) Row += Q.Fields(I)->DisplayText() + "|";
      Out.push_back(Row);
    }
    return Out;
  };
  const std::vector<std::string> Plain = Rows("");
  ASSERT_EQ(Plain.size(), 150u);
  EXPECT_EQ(Rows("collation=pt_BR\n"), Plain);
}

// Only a trailing ORDER BY of plain column names takes the collation; anything
// else is left as written, for the database to order (or refuse) as it would.
TEST(SqliteCollation, NamesItInATrailingOrderByOfColumnsOnly) {
  struct TCase {
    const char* Statement;
    const char* Expected;
  };
  const TCase Cases[] = {
      {"select * from t order by NOME", "select * from t order by NOME collate c"},
      {"  select * from t\nORDER  BY p.NOME desc, CODIGO ;; ",
       "select * from t\nORDER  BY p.NOME collate c desc, CODIGO collate c"},
      {"select * from t order by 2", "select * from t order by 2"},
      {"select * from t order by NOME limit 5", "select * from t order by NOME limit 5"},
      {"select * from t order by NOME collate other", "select * from t order by NOME collate other"},
      {"select * from t order by lower(NOME)", "select * from t order by lower(NOME)"},
      {"select * from (select * from t order by NOME) where 1", "select * from (select * from t order by NOME) where 1"},
      {"select * from t", "select * from t"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(WithCollation(QString::fromUtf8(C.Statement), "c").toStdString(), C.Expected) << C.Statement;
}
