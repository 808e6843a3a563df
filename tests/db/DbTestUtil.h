// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the db tests: environment, the product fixture and the
// checks every driver must pass over it (files and processes: TestSupport.h).
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "db/RLQuery.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"

namespace folha::test {

// Sets or clears an environment variable for one scope.
class TEnvGuard {
public:
  TEnvGuard(const char* Name, const char* Value) : FName(Name) {
    if (const char* Old = std::getenv(Name)) FOld = Old;
    if (Value)
      setenv(Name, Value, 1);
    else
      unsetenv(Name);
  }
  ~TEnvGuard() {
    if (FOld)
      setenv(FName.c_str(), FOld->c_str(), 1);
    else
      unsetenv(FName.c_str());
  }

private:
  std::string FName;
  std::optional<std::string> FOld;
};

struct TProduct {
  const char* Codigo;
  const char* Nome;  // UTF-8
  std::optional<double> SaldoAtu;
  std::optional<double> PrecoCust;
};

// Equal descriptions, a null and a negative cost, a code longer than 20 characters,
// a description longer than 60 characters (accented, so bytes != characters), and
// characters without a Windows-1252 form (one in the BMP, one outside it).
inline const std::vector<TProduct>& Products() {
  static const std::vector<TProduct> P = {
      {"7891000100103", "Feijão Carioca 1kg", 10, 8.5},
      {"7891000200207", "Açúcar Cristal 5kg", 3, std::nullopt},
      {"CODIGO-INTERNO-ESPECIAL-0001", "Arroz Agulhinha Tipo 1 5kg", 1.5, -3},
      {"7891000400401", "Macarrão Espaguete Nº 8 Embalagem Econômica com Três Pacotes de 500g", 2, 4.99},
      {"7891000500505", "Feijão Carioca 1kg", 2, 8.5},
      {"7891000600609", "Café Ŧorrado 😀 € 500g", std::nullopt, 1234.5},
      {"7891000700703", "Óleo de Soja 900ml", 0, 0.1 + 0.2},
  };
  return P;
}

inline const std::vector<std::string>& Statement() {
  static const std::vector<std::string> S = {
      "select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO from acadprod",
      "order by NOME"};
  return S;
}

// The program's query: five persistent fields of fixed kinds and sizes.
// The message of the error Open raises; a failure when Open succeeds.
inline std::string OpenError(TQuery& Q) {
  try {
    Q.Open();
  } catch (const ERLError& E) {
    EXPECT_FALSE(Q.Active());
    return E.what();
  }
  ADD_FAILURE() << "Open succeeded";
  return {};
}

inline void SetUpInventoryQuery(TQuery& Q, const std::string& AliasFile) {
  Q.DatabaseName = "VARKOSA";
  Q.AliasFile = AliasFile;
  Q.SQL = Statement();
  Q.AddField("CODIGO", TFieldKind::fkString, 20);
  Q.AddField("NOME", TFieldKind::fkString, 60);
  Q.AddField("SALDO_ATU", TFieldKind::fkFloat);
  Q.AddField("PRECO_CUST", TFieldKind::fkFloat);
  Q.AddField("SALDO", TFieldKind::fkFloat);
}

// The descriptions of the open query's rows, from the first, in order.
inline std::vector<std::string> Names(TQuery& Q) {
  std::vector<std::string> N;
  for (Q.First(); !Q.Eof(); Q.Next()) N.push_back(Q.FindField("NOME")->AsString());
  return N;
}

// Fills table acadprod through an open writable connection.
inline void InsertProducts(QSqlDatabase& Db, const std::vector<TProduct>& Rows) {
  QSqlQuery Ins(Db);
  ASSERT_TRUE(Ins.prepare(QStringLiteral("insert into acadprod (CODIGO, NOME, SALDO_ATU, PRECO_CUST) values (?, ?, ?, ?)")))
      << Ins.lastError().text().toStdString();
  for (const TProduct& P : Rows) {
    Ins.bindValue(0, QString::fromUtf8(P.Codigo));
    Ins.bindValue(1, QString::fromUtf8(P.Nome));
    Ins.bindValue(2, P.SaldoAtu ? QVariant(*P.SaldoAtu) : QVariant(QMetaType::fromType<double>()));
    Ins.bindValue(3, P.PrecoCust ? QVariant(*P.PrecoCust) : QVariant(QMetaType::fromType<double>()));
    ASSERT_TRUE(Ins.exec()) << Ins.lastError().text().toStdString();
  }
}

// The count and the rows come from one state of the table. Commit adds Added
// products through another connection while Q is open (after its count and its
// first rows); reading Q from the start again still gives the rows counted, and
// the next Open counts and reads the new ones too.
inline void CheckOneSnapshot(TQuery& Q, const std::function<void()>& Commit, int Added) {
  Q.Open();
  const int N = Q.RecordCount();
  ASSERT_GT(N, 1);
  Q.Next();
  Commit();
  int Rows = 0;
  for (Q.First(); !Q.Eof(); Q.Next()) ++Rows;
  EXPECT_EQ(Rows, N);
  Q.Close();
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), N + Added);
  Rows = 0;
  for (; !Q.Eof(); Q.Next()) ++Rows;
  EXPECT_EQ(Rows, N + Added);
}

inline std::string Ansi(const char* Utf8, int MaxChars = -1) {
  QString S = QString::fromUtf8(Utf8);
  return ToAnsi(MaxChars < 0 ? S : S.left(MaxChars));
}

// Walks the open inventory query over Products() and checks every row: order by
// description, fields cut to their sizes in characters, "?" for characters outside
// Windows-1252, nulls, floats and the computed SALDO.
inline void CheckProductRows(TQuery& Q) {
  ASSERT_TRUE(Q.Active());
  EXPECT_EQ(Q.RecordCount(), int(Products().size()));
  TField* Codigo = Q.FindField("codigo");
  TField* Nome = Q.FindField("Nome");
  TField* Saldo = Q.FindField("SALDO_ATU");
  TField* Custo = Q.FindField("preco_cust");
  TField* Total = Q.FindField("SALDO");
  ASSERT_TRUE(Codigo && Nome && Saldo && Custo && Total);
  EXPECT_EQ(Q.FindField("PRECO"), nullptr);
  EXPECT_EQ(Codigo->Kind(), TFieldKind::fkString);
  EXPECT_EQ(Codigo->Size(), 20);
  EXPECT_EQ(Nome->Size(), 60);
  EXPECT_EQ(Custo->Kind(), TFieldKind::fkFloat);

  // Byte order of the UTF-8 texts, which is how both fixtures' collations compare.
  const std::vector<std::string> Order = {
      "Arroz Agulhinha Tipo 1 5kg", "Açúcar Cristal 5kg",   "Café Ŧorrado 😀 € 500g", "Feijão Carioca 1kg",
      "Feijão Carioca 1kg",         "Macarrão Espaguete Nº 8 Embalagem Econômica com Três Pacotes de 500g",
      "Óleo de Soja 900ml"};
  std::vector<std::string> Codes;
  size_t N = 0;
  for (Q.First(); !Q.Eof(); Q.Next(), ++N) {
    ASSERT_LT(N, Order.size());
    EXPECT_EQ(Nome->DisplayText(), Ansi(Order[N].c_str(), 60)) << "row " << N;
    Codes.push_back(Codigo->AsString());
    EXPECT_LE(Codigo->AsString().size(), 20u);
    EXPECT_LE(Nome->AsString().size(), 60u);
  }
  EXPECT_EQ(N, Order.size());
  EXPECT_TRUE(Q.Eof());
  Q.Next();  // past the end stays there
  EXPECT_TRUE(Q.Eof());

  // Both equal descriptions are there (in either order).
  EXPECT_TRUE((Codes[3] == "7891000100103" && Codes[4] == "7891000500505") ||
              (Codes[3] == "7891000500505" && Codes[4] == "7891000100103"));
  EXPECT_EQ(Codes[0], "CODIGO-INTERNO-ESPEC");
  EXPECT_EQ(Codes[0].size(), 20u);

  // First again re-reads from the start, with values.
  Q.First();
  ASSERT_FALSE(Q.Eof());
  EXPECT_EQ(Codigo->DisplayText(), "CODIGO-INTERNO-ESPEC");
  EXPECT_DOUBLE_EQ(Custo->AsFloat(), -3);
  EXPECT_DOUBLE_EQ(Total->AsFloat(), -4.5);
  Q.Next();  // Açúcar: null cost, so a null product too
  EXPECT_TRUE(Custo->IsNull());
  EXPECT_EQ(Custo->DisplayText(), "");
  EXPECT_TRUE(Total->IsNull());
  EXPECT_EQ(Nome->DisplayText(), "A\xE7\xFA" "car Cristal 5kg");
  Q.Next();  // one '?' per character outside Windows-1252, the euro sign kept
  EXPECT_EQ(Nome->DisplayText(), "Caf\xE9 ?orrado ? \x80 500g");
  EXPECT_TRUE(Saldo->IsNull());
  EXPECT_DOUBLE_EQ(Custo->AsFloat(), 1234.5);

  // First in the middle of the stream starts it over.
  Q.First();
  EXPECT_EQ(Codigo->AsString(), "CODIGO-INTERNO-ESPEC");
  Q.Next();
  EXPECT_EQ(Nome->AsString(), "A\xE7\xFA" "car Cristal 5kg");
}

}  // namespace folha::test
