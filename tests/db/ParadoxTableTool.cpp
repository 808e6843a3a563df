// SPDX-License-Identifier: GPL-3.0-or-later
// folha_paradox_table: writes DIR/acadprod.DB with N products (Windows-1252 texts)
// and an alias file naming DIR, for bench/paradox_stream.sh; with --sqlite also the
// same products in a SQLite file and an alias VARKOSA of it in SQLITE.ini, the
// yardstick of bench/paradox_pdf.sh.
//
//   folha_paradox_table --rows N --aliases INI [--sqlite FILE.db] DIR
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <fstream>
#include <string>
#include <variant>

#include <sqlite3.h>

#include "ParadoxTable.h"

using namespace folha::test;

// Generates the same deterministic product rows for a Paradox table and, on request, a SQLite
// table, then writes an alias file for each. One loop builds each row once and hands it to both
// writers, so the two tables stay comparable. The SQLite side is committed and its alias written
// first; the Paradox alias comes last, only after its writer closes without error. Bad arguments
// return 2, and a failure reported by either writer returns 1.
int main(int argc, char** argv) {
  long Rows = 1000;
  std::string Aliases, Dir, Sqlite;
  for (int I = 1; I < argc; ++I) {
    std::string A = argv[I];
    if (A == "--rows" && I + 1 < argc) Rows = std::atol(argv[++I]);
    else if (A == "--aliases" && I + 1 < argc) Aliases = argv[++I];
    else if (A == "--sqlite" && I + 1 < argc) Sqlite = argv[++I];
    else Dir = A;
  }
  if (Dir.empty() || Aliases.empty() || Rows < 0) {
    std::fprintf(stderr, "usage: folha_paradox_table --rows N --aliases INI [--sqlite FILE.db] DIR\n");
    return 2;
  }
  QDir().mkpath(QString::fromStdString(Dir));
  static const char* Kinds[] = {"Feijão Carioca", "Açúcar Cristal", "Arroz Agulhinha", "Café Torrado e Moído",
                                "Macarrão Espaguete", "Óleo de Soja", "Leite Condensado", "Farinha de Mandioca"};
  // Needs the directory made above. The constructor reports no failure itself: if the file can't
  // be created, Add does nothing and the error comes out of Close.
  TPxWriter W(Dir + "/acadprod.DB", ProductColumns());
  sqlite3* Db = nullptr;
  sqlite3_stmt* Ins = nullptr;
  auto SqlFail = [&] {
    std::fprintf(stderr, "folha_paradox_table: %s: %s\n", Sqlite.c_str(), Db ? sqlite3_errmsg(Db) : "cannot open");
    return 1;
  };
  // The old file goes first, or "create table" would fail on a second run. One transaction without
  // a journal keeps large row counts fast.
  if (!Sqlite.empty()) {
    std::remove(Sqlite.c_str());
    if (sqlite3_open(Sqlite.c_str(), &Db) != SQLITE_OK ||
        sqlite3_exec(Db,
                     "pragma journal_mode=off; begin; create table acadprod (CODIGO varchar(30), NOME varchar(100), "
                     "SALDO_ATU real, PRECO_CUST real, UNIDADE varchar(4))",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(Db, "insert into acadprod values (?, ?, ?, ?, 'UN')", -1, &Ins, nullptr) != SQLITE_OK)
      return SqlFail();
  }
  for (long I = 0; I < Rows; ++I) {
    const std::string Code = std::to_string(7891000000000L + I * 7);
    const std::string Name = std::string(Kinds[I % 8]) + " " + std::to_string(I % 997) + " embalagem nº " +
                             std::to_string(I % 31);
    std::vector<TPxValue> Row{Code, Name, double(I % 250), TPxValue(), std::string("UN")};
    // Row 13 has a null cost, row 17 gets -0.17 and row 18 gets 0.18; row 221, divisible by both
    // 13 and 17, stays null.
    if (I % 13 != 0) Row[3] = (I % 17 == 0 ? -1.0 : 1.0) * double(I % 5000) / 100;  // else a null cost
    W.Add(Row);
    if (Ins) {
      sqlite3_bind_text(Ins, 1, Code.data(), int(Code.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(Ins, 2, Name.data(), int(Name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(Ins, 3, double(I % 250));
      if (auto* Cost = std::get_if<double>(&Row[3]))
        sqlite3_bind_double(Ins, 4, *Cost);
      else
        sqlite3_bind_null(Ins, 4);
      // A reset keeps the old bindings, which is why a null cost is bound explicitly above.
      if (sqlite3_step(Ins) != SQLITE_DONE) return SqlFail();
      sqlite3_reset(Ins);
    }
  }
  if (Db) {
    sqlite3_finalize(Ins);
    if (sqlite3_exec(Db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) return SqlFail();
    sqlite3_close(Db);
    const QString File = QFileInfo(QString::fromStdString(Sqlite)).absoluteFilePath();
    // "x/bench.db" gives "x/bench.ini"; a name without that ending just gains ".ini".
    std::ofstream(Sqlite.substr(0, Sqlite.size() - (Sqlite.size() > 3 && Sqlite.ends_with(".db") ? 3 : 0)) + ".ini")
        << "[VARKOSA]\ndriver=sqlite\ndatabase=" << File.toStdString() << "\n";
  }
  const std::string Err = W.Close();
  if (!Err.empty()) {
    std::fprintf(stderr, "folha_paradox_table: %s\n", Err.c_str());
    return 1;
  }
  const QString Abs = QFileInfo(QString::fromStdString(Dir)).absoluteFilePath();
  std::ofstream(Aliases) << "[VARKOSA]\ndriver=paradox\ndatabase=" << Abs.toStdString() << "\n";
  return 0;
}
