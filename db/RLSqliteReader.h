// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SQLite rows read straight from the statement Qt's driver prepared (Qt's result
// would turn every column into a QVariant first), on a reader thread that
// converts them ahead of the engine into a bounded queue; and the sort of an
// ORDER BY spread over SQLite's helper threads without changing the order.
// Internal to db/.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/RLQuery.h"

class QSqlDatabase;
class QSqlQuery;
class QVariant;
struct sqlite3;
struct sqlite3_stmt;

namespace folha {

class TRowHash;

// One field of a row as the reader converted it.
// Sixteen bytes: rows read far ahead (several connections' ranges) hold many.
struct TCell {
  enum TState : std::uint8_t { Null, String, Float };
  double Value = 0;
  std::uint32_t Offset = 0;      // String: its bytes in the batch's Text
  std::uint32_t Length : 30 = 0;  // (a value is at most SQLite's 1e9 bytes)
  TState State : 2 = Null;
};

struct TRowBatch {
  std::vector<TCell> Cells;  // FieldCount per row
  std::string Text;
  std::vector<std::uint64_t> Hashes;  // each row's (TRowHash), when the reader digests
  int Rows = 0;
  bool End = false;   // the statement has no rows after these
  std::string Error;  // a failed step after these rows ends the statement
};

// Steps one SQLite statement on its own thread, so that the statement's work and
// the conversion of each value run beside the engine. The connection is left to
// this thread until Stop() returns.
class TRowReader {
public:
  // Utf8: string fields take the database's UTF-8 text as it is (TQuery::Utf8Text).
  // Digest: each row's hash goes with it (TRowBatch::Hashes).
  TRowReader(sqlite3_stmt* Stmt, const std::vector<std::unique_ptr<TField>>& Fields, const std::vector<int>& Columns,
             std::string Where, bool Utf8 = false, bool Digest = false);
  ~TRowReader() { Stop(); }

  // The next batch in statement order; the caller gives the previous one back.
  std::unique_ptr<TRowBatch> Take(std::unique_ptr<TRowBatch> Done);

  // Ends the thread at its next row (closing the query, or reading from the start again).
  void Stop();

  // Lets it read up to about Rows rows ahead of Take (it starts with a few
  // thousand, and never goes below); fewer than before take effect as batches
  // are given back.
  void ReadAhead(int Rows);

private:
  struct TFieldInfo {
    std::string Name;
    TFieldKind Kind;
  };

  void Run();
  void Put(TRowBatch& B, TCell::TState State, std::string_view Text, double Value = 0);
  void PutVariant(TRowBatch& B, TFieldKind Kind, const QVariant& V, TRowHash* Hash);
  bool ReadRow(TRowBatch& B);
  bool AppendUtf8AsAnsi(TRowBatch& B, std::string_view Utf8);

  sqlite3_stmt* const FStmt;
  std::vector<TFieldInfo> FFields;
  const std::vector<int> FColumns;
  const std::string FWhere;
  const bool FUtf8;
  const bool FDigest;
  size_t FTextHint = 0;  // the reader thread's: the room a batch's texts are given
  // What both threads write, on cache lines of its own.
  alignas(64) std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::unique_ptr<TRowBatch>> FFree, FFull;
  size_t FBatches = 0;  // FFree's, FFull's and the one handed out
  size_t FWanted = 0;   // what FBatches comes to (ReadAhead)
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// The SQLite connection under Db (Qt's SQLite driver), when our calls may work
// on it; nullptr otherwise.
sqlite3* SqliteHandle(const QSqlDatabase& Db);

// The statement Qt's SQLite driver executed for Query, when its rows may be read
// straight from it; nullptr when they must come through Qt.
sqlite3_stmt* DirectStatement(const QSqlQuery& Query);

// The statement with the rowid added to its sort, when that gives exactly the
// order a sort without helper threads gives: the plan scans one rowid table in
// rowid order (no index, join, grouping or subquery) and sorts it by a trailing
// ORDER BY of plain terms; Table, when given, is set to that table's name.
// Empty otherwise.
QString RowidTieBreak(QSqlDatabase& Db, const QString& Statement, QString* Table = nullptr);

// The sort of Statement given Threads (a query's SortThreads: -1 the machine's
// choice, 0 none, N at most N): sets Threads to the helper threads to use and
// returns the statement to execute, Statement itself or with a tie-break that
// keeps the order a sort without them gives.
QString SqliteSortStatement(QSqlDatabase& Db, const QString& Statement, int& Threads);

}  // namespace folha
