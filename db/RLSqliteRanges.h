// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An ordered SQLite statement read over several connections, one range of its
// ORDER BY key each: the ranges' sorts run side by side, and their rows, read
// one range after the other, are the statement's rows in its own order.
// Internal to db/.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/RLQueryText.h"

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace folha {

class TSqliteRanges {
public:
  // A new connection to the main one's database, read-only, with the same
  // collations registered; throws ERLError saying why it cannot be had.
  using TOpener = std::function<sqlite3*()>;

  ~TSqliteRanges();
  TSqliteRanges(const TSqliteRanges&) = delete;
  TSqliteRanges& operator=(const TSqliteRanges&) = delete;

  // Up to Wanted ranges of Ordered (the statement as the main connection Db
  // runs it, collations named), each statement prepared on a connection of
  // its own, in a read transaction begun after Db's. Db must be inside the
  // read transaction its count was taken in, in a rollback-journal mode: the
  // shared lock Db holds keeps every writer from committing until the ranges
  // have been read, so all of them read the data the count saw. nullptr when
  // the statement cannot be split (not one rowid table sorted by plain
  // columns, an ORDER BY name standing for an expression, a WAL database, a
  // key with a single value), or when a range's connection, read transaction
  // or statement cannot be had: the single statement is read instead.
  static std::unique_ptr<TSqliteRanges> Plan(QSqlDatabase& Db, const QString& Ordered, int Wanted, const TOpener& Open);

  int Size() const { return int(FRanges.size()); }
  sqlite3_stmt* Statement(int I) const { return FRanges[size_t(I)].Stmt; }
  // Asks every range's statement to stop at once (a sort under way ends early).
  void Interrupt();

private:
  TSqliteRanges() = default;
  struct TRange {
    sqlite3* Db = nullptr;
    sqlite3_stmt* Stmt = nullptr;
  };
  std::vector<TRange> FRanges;
};

}  // namespace folha
