// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures of the program tests: a SQLite product table behind an alias file,
// made in a temporary directory for one test.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

// Readable QString values in assertion messages.
inline void PrintTo(const QString& S, std::ostream* Os) { *Os << '"' << S.toStdString() << '"'; }

namespace folha::test {

// An empty optional is stored as SQL NULL, which is not the same as zero.
struct TProductRow {
  std::string Codigo;
  std::string Nome;  // UTF-8
  std::optional<double> Custo;
  std::optional<double> Saldo = 1;
};

// N products "Produto 0001" ... with codes "P0001" ..., inserted in reverse
// order so that the report's order comes from the statement, not the table.
inline std::vector<TProductRow> NumberedProducts(int N) {
  std::vector<TProductRow> Rows;
  for (int I = N; I >= 1; --I) {
    char Code[16], Name[32];
    std::snprintf(Code, sizeof Code, "P%04d", I);
    std::snprintf(Name, sizeof Name, "Produto %04d", I);
    // Saldo is left out and keeps its default of 1; for I = 3 the row is P0003 with a cost of 4.5.
    Rows.push_back({Code, Name, I * 1.5});
  }
  return Rows;
}

class TInventoryDb {
public:
  enum TSchema { scNormal, scNoCostColumn, scNoTable };

  explicit TInventoryDb(const std::vector<TProductRow>& Rows, TSchema Schema = scNormal) {
    EXPECT_TRUE(FDir.isValid());
    DbFile = (FDir.path() + QStringLiteral("/varkosa.db")).toStdString();
    AliasFile = (FDir.path() + QStringLiteral("/aliases.ini")).toStdString();
    std::ofstream(AliasFile) << "[VARKOSA]\ndriver=sqlite\ndatabase=" << DbFile << "\n";
    // The directory is unique to this object, so two fixtures alive together do not share a
    // connection name.
    const QString Conn = QStringLiteral("fixture-") + FDir.path();
    {
      // Db and the query must be destroyed before removeDatabase, which warns about a connection
      // still in use; the inner block sees to that.
      QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Conn);
      Db.setDatabaseName(QString::fromStdString(DbFile));
      EXPECT_TRUE(Db.open()) << Db.lastError().text().toStdString();
      QSqlQuery Q(Db);
      if (Schema == scNormal)
        EXPECT_TRUE(Q.exec(QStringLiteral(
            "create table acadprod (CODIGO varchar(30), NOME varchar(100), SALDO_ATU double, "
            "PRECO_CUST double)")));
      else if (Schema == scNoCostColumn)
        EXPECT_TRUE(Q.exec(QStringLiteral(
            "create table acadprod (CODIGO varchar(30), NOME varchar(100), SALDO_ATU double)")));
      else
        EXPECT_TRUE(Q.exec(QStringLiteral("create table outra (X integer)")));
      // Rows are ignored for the other two schemas, so their tables stay empty.
      if (Schema == scNormal && !Rows.empty()) {
        // One transaction spares a commit per row, which matters with 30000 rows.
        Db.transaction();
        QSqlQuery Ins(Db);
        Ins.prepare(QStringLiteral(
            "insert into acadprod (CODIGO, NOME, SALDO_ATU, PRECO_CUST) values (?, ?, ?, ?)"));
        for (const TProductRow& R : Rows) {
          Ins.bindValue(0, QString::fromUtf8(R.Codigo.c_str()));
          Ins.bindValue(1, QString::fromUtf8(R.Nome.c_str()));
          Ins.bindValue(2, R.Saldo ? QVariant(*R.Saldo) : QVariant(QMetaType::fromType<double>()));
          Ins.bindValue(3, R.Custo ? QVariant(*R.Custo) : QVariant(QMetaType::fromType<double>()));
          EXPECT_TRUE(Ins.exec()) << Ins.lastError().text().toStdString();
        }
        Db.commit();
      }
      Db.close();
    }
    QSqlDatabase::removeDatabase(Conn);
  }

  QString Path(const char* Name) const { return FDir.path() + QLatin1Char('/') + QLatin1String(Name); }
  // Writes Text into the file Name beside the database; returns its path.
  std::string Write(const char* Name, const std::string& Text) const {
    const std::string File = Path(Name).toStdString();
    WriteFile(File, Text);
    return File;
  }

  std::string DbFile;
  std::string AliasFile;

private:
  QTemporaryDir FDir;
};

}  // namespace folha::test
