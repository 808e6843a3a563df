// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLSqliteReader.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QStringList>
#include <QVariant>

#include <link.h>
#include <sched.h>
#include <sqlite3.h>
#include <algorithm>
#include <cstring>

#include "db/RLQueryText.h"
#include "db/RLRowHash.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"

namespace folha {

namespace {

constexpr int kBatchRows = 256;
constexpr size_t kQueuedBatches = 16;  // with the one being handed out: ~4,000 rows ahead

}  // namespace

TRowReader::TRowReader(sqlite3_stmt* Stmt, const std::vector<std::unique_ptr<TField>>& Fields,
                       const std::vector<int>& Columns, std::string Where, bool Utf8, bool Digest)
    : FStmt(Stmt), FColumns(Columns), FWhere(std::move(Where)), FUtf8(Utf8), FDigest(Digest) {
  // Copies: the engine's thread writes the fields' values beside these all the time.
  for (const auto& F : Fields) FFields.push_back({F->FieldName(), F->Kind()});
  FWanted = kQueuedBatches + 1;
  for (; FBatches < FWanted; ++FBatches) FFree.push_back(std::make_unique<TRowBatch>());
  FThread = std::thread([this] { Run(); });
}

std::unique_ptr<TRowBatch> TRowReader::Take(std::unique_ptr<TRowBatch> Done) {
  std::unique_lock<std::mutex> Lock(FMutex);
  if (Done && FBatches > FWanted) {
    --FBatches;  // it was let read further ahead than now: the batch goes (outside the lock)
    Lock.unlock();
    Done.reset();
    Lock.lock();
  } else if (Done) {
    FFree.push_back(std::move(Done));
    FChanged.notify_all();
  }
  FChanged.wait(Lock, [&] { return !FFull.empty(); });
  auto B = std::move(FFull.front());
  FFull.pop_front();
  FChanged.notify_all();
  return B;
}

void TRowReader::ReadAhead(int Rows) {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FWanted = std::max(kQueuedBatches, size_t(std::max(Rows, 0) + kBatchRows - 1) / kBatchRows) + 1;
    for (; FBatches < FWanted; ++FBatches) FFree.push_back(std::make_unique<TRowBatch>());
  }
  FChanged.notify_all();
}

void TRowReader::Stop() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FStop = true;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TRowReader::Run() {
  for (;;) {
    std::unique_ptr<TRowBatch> B;
    {
      std::unique_lock<std::mutex> Lock(FMutex);
      FChanged.wait(Lock, [&] { return FStop || !FFree.empty(); });
      if (FStop) return;
      B = std::move(FFree.front());
      FFree.pop_front();
    }
    B->Cells.clear();
    // Room for a whole batch at once: grown by doubling, a batch held a third
    // more than it used, and ranges read far ahead hold many.
    B->Cells.reserve(kBatchRows * FFields.size());
    B->Text.clear();
    // Likewise the texts, by the last batch's: doubling, a string holds up to twice its length.
    B->Text.reserve(FTextHint);
    B->Hashes.clear();
    B->Rows = 0;
    B->End = false;
    B->Error.clear();
    try {
      while (B->Rows < kBatchRows && !FStop.load(std::memory_order_relaxed)) {
        if (!ReadRow(*B)) break;
      }
    } catch (const std::exception& E) {
      B->Error = RLMsg(TRLMsg::DbRowFailed, FWhere, E.what());
    }
    FTextHint = B->Text.size() + B->Text.size() / 8;
    const bool Last = B->End || !B->Error.empty();
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FFull.push_back(std::move(B));
    }
    FChanged.notify_all();
    if (Last) return;
  }
}

namespace {
// A cell holds its text's place in 32 bits and its length in 30: a text or a
// batch past them fails the row rather than be read cut.
void CheckFits(size_t Offset, size_t Length) {
  if (Length >= size_t(1) << 30 || Offset + Length > UINT32_MAX) throw ERLError(RLMsg(TRLMsg::DbTextTooLarge));
}
}  // namespace

void TRowReader::Put(TRowBatch& B, TCell::TState State, std::string_view Text, double Value) {
  CheckFits(B.Text.size(), Text.size());
  TCell C;
  C.State = State;
  C.Value = Value;
  C.Offset = std::uint32_t(B.Text.size());
  C.Length = std::uint32_t(Text.size());
  B.Text.append(Text);
  B.Cells.push_back(C);
}

// A value Qt's driver would have given as V, converted as the query's Qt path does.
void TRowReader::PutVariant(TRowBatch& B, TFieldKind Kind, const QVariant& V, TRowHash* Hash) {
  if (Hash) Hash->Value(Kind, V);
  if (Kind == TFieldKind::fkString)
    return Put(B, TCell::String, StringOf(V, FUtf8));
  Put(B, TCell::Float, {}, NumberOf(V));
}

// The next row, each column taken as Qt's SQLite driver would give it (text
// through UTF-16, numbers as 64-bit integers or doubles); false at the end.
bool TRowReader::ReadRow(TRowBatch& B) {
  const int Res = sqlite3_step(FStmt);
  if (Res == SQLITE_DONE) {
    B.End = true;
    return false;
  }
  if (Res != SQLITE_ROW) {
    // As the driver reports it: the connection's message and "Unable to fetch row".
    const int Code = sqlite3_reset(FStmt);
    sqlite3* Db = sqlite3_db_handle(FStmt);
    const QSqlError E(QStringLiteral("Unable to fetch row"),
                      QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(Db))), QSqlError::ConnectionError,
                      QString::number(Res == SQLITE_ERROR ? Code : Res));
    B.Error = RLMsg(TRLMsg::DbRowFailed, FWhere, ErrorText(E));
    return false;
  }
  // Each value is hashed as the query's Qt path hashes it (TRowHash::Value):
  // a number field's number, a text field's UTF-8.
  TRowHash RowHash;
  TRowHash* const Hash = FDigest ? &RowHash : nullptr;
  auto PutNumber = [&](double V) {
    if (Hash) Hash->Number(V);
    Put(B, TCell::Float, {}, V);
  };
  for (size_t I = 0; I < FFields.size(); ++I) {
    const TFieldInfo& F = FFields[I];
    const int C = FColumns[I];
    switch (sqlite3_column_type(FStmt, C)) {
      case SQLITE_NULL:
        if (Hash) Hash->Null();
        Put(B, TCell::Null, {});
        break;
      case SQLITE_INTEGER:
        if (F.Kind == TFieldKind::fkFloat)
          PutNumber(static_cast<double>(sqlite3_column_int64(FStmt, C)));
        else
          PutVariant(B, F.Kind, QVariant(static_cast<qlonglong>(sqlite3_column_int64(FStmt, C))), Hash);
        break;
      case SQLITE_FLOAT:
        if (F.Kind == TFieldKind::fkFloat)
          PutNumber(sqlite3_column_double(FStmt, C));
        else
          PutVariant(B, F.Kind, QVariant(sqlite3_column_double(FStmt, C)), Hash);
        break;
      case SQLITE_BLOB:
        PutVariant(B, F.Kind,
                   QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(FStmt, C)),
                                       sqlite3_column_bytes(FStmt, C))),
                   Hash);
        break;
      default: {
        if (F.Kind == TFieldKind::fkString) {
          // Well-formed UTF-8 (what a table normally holds) gives the same
          // Windows-1252 text as its UTF-16 form, without that detour.
          const auto* Utf8 = sqlite3_column_text(FStmt, C);
          const int Bytes = sqlite3_column_bytes(FStmt, C);
          const std::string_view Text(reinterpret_cast<const char*>(Utf8), Utf8 ? size_t(Bytes) : 0);
          bool Taken = false;
          if (Utf8 && FUtf8 && QUtf8StringView(Text).isValidUtf8()) {
            Put(B, TCell::String, Text);
            Taken = true;
          } else if (Utf8 && !FUtf8) {
            Taken = AppendUtf8AsAnsi(B, Text);
          }
          if (Taken) {
            if (Hash) Hash->Text(Text);
            break;
          }
        }
        const auto* Text = static_cast<const QChar*>(sqlite3_column_text16(FStmt, C));
        const qsizetype Length = sqlite3_column_bytes16(FStmt, C) / qsizetype(sizeof(QChar));
        if (F.Kind == TFieldKind::fkString) {
          const QString Value = QString::fromRawData(Text, Length);  // no copy of the column
          if (Hash) {
            const QByteArray Utf8 = Value.toUtf8();
            Hash->Text(std::string_view(Utf8.constData(), size_t(Utf8.size())));
          }
          Put(B, TCell::String, FUtf8 ? Value.toStdString() : ToAnsi(Value));
        } else {
          PutVariant(B, F.Kind, QVariant(QString(Text, Length)), Hash);
        }
        break;
      }
    }
  }
  if (Hash) B.Hashes.push_back(RowHash.Finish());
  ++B.Rows;
  return true;
}

// Well-formed UTF-8 as Windows-1252, converted straight into the batch in
// one pass (ASCII, nearly every value, is copied as is). False for text that
// is not well-formed UTF-8: it takes Qt's way.
bool TRowReader::AppendUtf8AsAnsi(TRowBatch& B, std::string_view Utf8) {
  const size_t Mark = B.Text.size();
  if (!AppendWellFormedUtf8AsAnsi(B.Text, Utf8)) return false;
  CheckFits(Mark, B.Text.size() - Mark);
  TCell C;
  C.State = TCell::String;
  C.Offset = std::uint32_t(Mark);
  C.Length = std::uint32_t(B.Text.size() - Mark);
  B.Cells.push_back(C);
  return true;
}

namespace {

// Reading rows straight from Qt's statement is only sound when Qt's SQLite plugin
// runs on the same library as ours: the system's libsqlite3, which a process holds
// once. A plugin built with its own copy of SQLite must go through Qt.
bool PluginSharesOurSqlite() {
  static const bool Shares = [] {
    bool Needs = false;
    dl_iterate_phdr(
        [](dl_phdr_info* Info, size_t, void* Data) -> int {
          if (!Info->dlpi_name || !std::strstr(Info->dlpi_name, "libqsqlite")) return 0;
          for (int I = 0; I < Info->dlpi_phnum; ++I) {
            if (Info->dlpi_phdr[I].p_type != PT_DYNAMIC) continue;
            const auto* Dyn = reinterpret_cast<const ElfW(Dyn)*>(Info->dlpi_addr + Info->dlpi_phdr[I].p_vaddr);
            ElfW(Addr) StrTab = 0;
            for (const auto* D = Dyn; D->d_tag != DT_NULL; ++D)
              if (D->d_tag == DT_STRTAB) StrTab = D->d_un.d_ptr;
            if (!StrTab) continue;
            // The loader relocates the dynamic section in place; allow for one that it did not.
            if (StrTab < Info->dlpi_addr) StrTab += Info->dlpi_addr;
            for (const auto* D = Dyn; D->d_tag != DT_NULL; ++D)
              if (D->d_tag == DT_NEEDED &&
                  std::strncmp(reinterpret_cast<const char*>(StrTab + D->d_un.d_val), "libsqlite3.so", 13) == 0)
                *static_cast<bool*>(Data) = true;
          }
          return 1;
        },
        &Needs);
    return Needs;
  }();
  return Shares;
}

// The details of SQLite's plan for a statement, in order; empty when it cannot be planned.
QStringList PlanOf(QSqlDatabase& Db, const QString& Sql) {
  QSqlQuery Plan(Db);
  Plan.setForwardOnly(true);
  QStringList Steps;
  if (!Plan.exec(QStringLiteral("explain query plan ") + Sql)) return {};
  while (Plan.next()) Steps << Plan.value(3).toString();
  return Steps;
}

}  // namespace

QString RowidTieBreak(QSqlDatabase& Db, const QString& Statement, QString* Table) {
  const std::optional<TTrailingOrder> Order = ParseTrailingOrder(Statement);
  if (!Order) return {};
  const QString& Sql = Order->Sql;
  const QStringList Plan = PlanOf(Db, Sql);
  static const QRegularExpression Scan(QStringLiteral("^SCAN ([A-Za-z_][A-Za-z0-9_]*)$"));
  const QRegularExpressionMatch Scanned = Plan.size() == 2 ? Scan.match(Plan[0]) : QRegularExpressionMatch();
  if (!Scanned.hasMatch() || Plan[1] != QLatin1String("USE TEMP B-TREE FOR ORDER BY")) return {};
  // A column of that name would stand for the rowid (and a name that is no
  // table, an alias, leaves nothing to check).
  QSqlQuery Columns(Db);
  if (!Columns.exec(QStringLiteral("select name from pragma_table_xinfo('%1')").arg(Scanned.captured(1)))) return {};
  bool Any = false;
  while (Columns.next()) {
    Any = true;
    if (Columns.value(0).toString().compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0) return {};
  }
  if (!Any) return {};
  const QString Tied = Sql + QStringLiteral(", rowid");
  if (PlanOf(Db, Tied) != Plan) return {};
  if (Table) *Table = Scanned.captured(1);
  return Tied;
}

sqlite3* SqliteHandle(const QSqlDatabase& Db) {
  if (!Db.driver()) return nullptr;
  const QVariant H = Db.driver()->handle();
  if (!H.isValid() || qstrcmp(H.typeName(), "sqlite3*") != 0 || !PluginSharesOurSqlite()) return nullptr;
  return *static_cast<sqlite3* const*>(H.constData());
}

sqlite3_stmt* DirectStatement(const QSqlQuery& Query) {
  if (!Query.result()) return nullptr;
  const QVariant H = Query.result()->handle();
  if (!H.isValid() || qstrcmp(H.typeName(), "sqlite3_stmt*") != 0 || !PluginSharesOurSqlite()) return nullptr;
  return *static_cast<sqlite3_stmt* const*>(H.constData());
}

// SQLite's sorter threads give rows with equal keys back in another order than a
// sort without them (which thread sorted which run decides it), and rows with
// equal descriptions must come in the table's order, as a serial sort keeps
// them. So the threads are used only with a tie-break that keeps that order.
QString SqliteSortStatement(QSqlDatabase& Db, const QString& Statement, int& Threads) {
  if (Threads < 0) {
    // The cores this process may run on (a run pinned with taskset has fewer than
    // the machine), one left to the reading; on two cores a sorter thread did not
    // pay, and past four the sort is no faster here while each holds its own runs.
    cpu_set_t Set;
    CPU_ZERO(&Set);
    const int Cores =
        sched_getaffinity(0, sizeof Set, &Set) == 0 ? CPU_COUNT(&Set) : int(std::thread::hardware_concurrency());
    Threads = Cores <= 2 ? 0 : std::min(4, Cores - 1);
  }
  if (Threads == 0) return Statement;
  const QString Tied = RowidTieBreak(Db, Statement);
  if (Tied.isEmpty()) {
    Threads = 0;
    return Statement;
  }
  return Tied;
}

}  // namespace folha
