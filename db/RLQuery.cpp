#include "db/RLQuery.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <link.h>
#include <sched.h>
#include <mutex>
#include <sqlite3.h>
#include <system_error>
#include <thread>

#include "db/RLAliases.h"
#include "db/RLParadox.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"

namespace folha {

namespace {

// The error of a numeric field whose value does not read as a number, on either
// reading path.
std::string NotANumberText(const std::string& Field, const QVariant& Value, const std::string& Where) {
  return "Field \"" + Field + "\" holds \"" + Value.toString().toStdString() + "\", which is not a number (" +
         Where + ")";
}

// The general number format of the original platform with 15 significant digits:
// plain notation while the decimal exponent lies in [-4, 14] (0.0001 .. 15 integer
// digits), otherwise scientific with a bare exponent: 1E20, 1E-5, -1,5E15. Trailing
// zeros are dropped and no thousands separator is ever written.
std::string FormatGeneral(double V, const std::string& DecimalSep) {
  if (std::isnan(V)) return "NAN";
  if (std::isinf(V)) return V < 0 ? "-INF" : "INF";
  if (V == 0) return "0";
  // Built in place, without a string per step: this runs for every value printed.
  char Buf[32];
  // "-d.dddddddddddddde+XX", correctly rounded (and much faster than printf).
  const char* End = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::scientific, 14).ptr;
  const char* P = Buf;
  const bool Negative = *P == '-';
  if (Negative) ++P;
  char Digits[16];
  int N = 0;
  for (; P < End && *P != 'e'; ++P)
    if (*P >= '0' && *P <= '9' && N < int(sizeof Digits)) Digits[N++] = *P;
  int Exp = 0;  // value = d.ddd * 10^Exp
  if (P < End) std::from_chars(P + 1 + (P[1] == '+'), End, Exp);
  while (N > 1 && Digits[N - 1] == '0') --N;

  std::string Out;
  Out.reserve(size_t(N) + DecimalSep.size() + 24);
  if (Negative) Out += '-';
  const int IntDigits = Exp + 1;
  if (IntDigits > 15 || IntDigits < -3) {
    Out += Digits[0];
    if (N > 1) {
      Out += DecimalSep;
      Out.append(Digits + 1, size_t(N - 1));
    }
    char ExpText[8];
    Out += 'E';
    Out.append(ExpText, std::to_chars(ExpText, ExpText + sizeof ExpText, Exp).ptr);
  } else if (IntDigits > 0) {
    if (N <= IntDigits) {
      Out.append(Digits, size_t(N));
      Out.append(size_t(IntDigits - N), '0');
    } else {
      Out.append(Digits, size_t(IntDigits));
      Out += DecimalSep;
      Out.append(Digits + IntDigits, size_t(N - IntDigits));
    }
  } else {
    Out += '0';
    Out += DecimalSep;
    Out.append(size_t(-IntDigits), '0');
    Out.append(Digits, size_t(N));
  }
  return Out;
}

std::atomic<unsigned> ConnectionCounter{0};
// Seconds a PostgreSQL connection may take before it is given up (connect_timeout overrides).
constexpr int kDefaultConnectTimeout = 10;

std::string ErrorText(const QSqlError& E) {
  QString Db = E.databaseText().trimmed(), Drv = E.driverText().trimmed();
  QString T = Db.isEmpty() ? Drv : (Drv.isEmpty() || Db.contains(Drv) ? Db : Db + QStringLiteral(" (") + Drv + QStringLiteral(")"));
  return T.isEmpty() ? std::string("unknown error") : T.toStdString();
}

}  // namespace

// ---------------------------------------------------------------------------
// TField

namespace {
// The decimal separator of Locale, asked of the locale again only when it
// changes: the system locale answers slowly, and this runs per value. Comparing
// locales leaves them alone, where making one (QLocale()) changes the count of
// users of the default one that every thread shares.
const std::string& DecimalSeparatorOf(const QLocale& Locale) {
  thread_local QLocale Cached;
  thread_local std::string Separator = ToAnsi(Cached.decimalPoint());
  if (!(Locale == Cached)) {
    Cached = Locale;
    Separator = ToAnsi(Locale.decimalPoint());
  }
  return Separator;
}
}  // namespace

std::string TField::DisplayText() const {
  if (FIsNull) return {};
  if (FKind == TFieldKind::fkString) return FString;
  return FormatGeneral(FFloat, DecimalSeparatorOf(QLocale()));
}

std::string TField::DisplayText(const QLocale& Locale) const {
  if (FIsNull) return {};
  if (FKind == TFieldKind::fkString) return FString;
  return FormatGeneral(FFloat, DecimalSeparatorOf(Locale));
}

void TField::SetNull() {
  FIsNull = true;
  FString.clear();
  FFloat = 0;
}

void TField::SetString(std::string Ansi) {
  // The field's size counts characters; a Windows-1252 character is one byte.
  if (FSize > 0 && Ansi.size() > size_t(FSize)) Ansi.resize(size_t(FSize));
  FString = std::move(Ansi);
  FFloat = 0;
  FIsNull = false;
}

void TField::SetString(std::string_view Ansi) {
  if (FSize > 0 && Ansi.size() > size_t(FSize)) Ansi = Ansi.substr(0, size_t(FSize));
  FString.assign(Ansi.data(), Ansi.size());  // keeps the capacity of earlier rows
  FFloat = 0;
  FIsNull = false;
}

void TField::SetFloat(double V) {
  FFloat = V;
  FString.clear();
  FIsNull = false;
}

// ---------------------------------------------------------------------------
// Reading rows ahead

namespace {

// One field of a row as the reader converted it; a failed conversion carries
// its message, and the fields after it are left as they were.
struct TCell {
  enum TState : std::uint8_t { Null, String, Float, Fail, Keep };
  TState State = Null;
  std::uint32_t Offset = 0, Length = 0;  // String and Fail: bytes in the batch's Text
  double Value = 0;
};

constexpr int kBatchRows = 256;
constexpr size_t kQueuedBatches = 16;  // with the one being handed out: ~4,000 rows ahead

}  // namespace

struct TRowBatch {
  std::vector<TCell> Cells;  // FieldCount per row
  std::string Text;
  int Rows = 0;
  bool End = false;   // the statement has no rows after these
  std::string Error;  // a failed step after these rows ends the statement
};

// Steps one SQLite statement on its own thread, so that the statement's work and
// the conversion of each value run beside the engine. The connection is left to
// this thread until Stop() returns.
class TRowReader {
public:
  TRowReader(sqlite3_stmt* Stmt, const std::vector<std::unique_ptr<TField>>& Fields,
             const std::vector<int>& Columns, std::string Where)
      : FStmt(Stmt), FColumns(Columns), FWhere(std::move(Where)) {
    // Copies: the engine's thread writes the fields' values beside these all the time.
    for (const auto& F : Fields) FFields.push_back({F->FieldName(), F->Kind()});
    for (size_t I = 0; I < kQueuedBatches + 1; ++I) FFree.push_back(std::make_unique<TRowBatch>());
    FThread = std::thread([this] { Run(); });
  }
  ~TRowReader() { Stop(); }

  // The next batch in statement order; the caller gives the previous one back.
  std::unique_ptr<TRowBatch> Take(std::unique_ptr<TRowBatch> Done) {
    std::unique_lock<std::mutex> Lock(FMutex);
    if (Done) {
      FFree.push_back(std::move(Done));
      FChanged.notify_all();
    }
    FChanged.wait(Lock, [&] { return !FFull.empty(); });
    auto B = std::move(FFull.front());
    FFull.pop_front();
    FChanged.notify_all();
    return B;
  }

  // Ends the thread at its next row (closing the query, or reading from the start again).
  void Stop() {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FStop = true;
    }
    FChanged.notify_all();
    if (FThread.joinable()) FThread.join();
  }

private:
  void Run() {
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
      B->Text.clear();
      B->Rows = 0;
      B->End = false;
      B->Error.clear();
      try {
        while (B->Rows < kBatchRows && !FStop.load(std::memory_order_relaxed)) {
          if (!ReadRow(*B)) break;
        }
      } catch (const std::exception& E) {
        B->Error = "Reading a row from " + FWhere + " failed: " + E.what();
      }
      const bool Last = B->End || !B->Error.empty();
      {
        std::lock_guard<std::mutex> Lock(FMutex);
        FFull.push_back(std::move(B));
      }
      FChanged.notify_all();
      if (Last) return;
    }
  }

  void Put(TRowBatch& B, TCell::TState State, std::string_view Text, double Value = 0) {
    TCell C;
    C.State = State;
    C.Value = Value;
    C.Offset = std::uint32_t(B.Text.size());
    C.Length = std::uint32_t(Text.size());
    B.Text.append(Text);
    B.Cells.push_back(C);
  }

  // A value Qt's driver would have given as V, converted as SetFieldFrom does.
  struct TFieldInfo {
    std::string Name;
    TFieldKind Kind;
  };

  void PutVariant(TRowBatch& B, const TFieldInfo& F, const QVariant& V) {
    if (F.Kind == TFieldKind::fkString) return Put(B, TCell::String, ToAnsi(V.toString()));
    bool Ok = false;
    const double D = V.toDouble(&Ok);
    if (Ok) return Put(B, TCell::Float, {}, D);
    Put(B, TCell::Fail, NotANumberText(F.Name, V, FWhere));
  }

  // The next row, each column taken as Qt's SQLite driver would give it (text
  // through UTF-16, numbers as 64-bit integers or doubles); false at the end.
  bool ReadRow(TRowBatch& B) {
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
                        QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(Db))),
                        QSqlError::ConnectionError, QString::number(Res == SQLITE_ERROR ? Code : Res));
      B.Error = "Reading a row from " + FWhere + " failed: " + ErrorText(E);
      return false;
    }
    const size_t First = B.Cells.size();
    for (size_t I = 0; I < FFields.size(); ++I) {
      const TFieldInfo& F = FFields[I];
      const int C = FColumns[I];
      switch (sqlite3_column_type(FStmt, C)) {
        case SQLITE_NULL:
          Put(B, TCell::Null, {});
          break;
        case SQLITE_INTEGER:
          if (F.Kind == TFieldKind::fkFloat)
            Put(B, TCell::Float, {}, static_cast<double>(sqlite3_column_int64(FStmt, C)));
          else
            PutVariant(B, F, QVariant(static_cast<qlonglong>(sqlite3_column_int64(FStmt, C))));
          break;
        case SQLITE_FLOAT:
          if (F.Kind == TFieldKind::fkFloat)
            Put(B, TCell::Float, {}, sqlite3_column_double(FStmt, C));
          else
            PutVariant(B, F, QVariant(sqlite3_column_double(FStmt, C)));
          break;
        case SQLITE_BLOB:
          PutVariant(B, F, QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(FStmt, C)),
                                               sqlite3_column_bytes(FStmt, C))));
          break;
        default: {
          if (F.Kind == TFieldKind::fkString) {
            // Well-formed UTF-8 (what a table normally holds) gives the same
            // Windows-1252 text as its UTF-16 form, without that detour.
            const auto* Utf8 = sqlite3_column_text(FStmt, C);
            const int Bytes = sqlite3_column_bytes(FStmt, C);
            const std::string_view Text(reinterpret_cast<const char*>(Utf8), Utf8 ? size_t(Bytes) : 0);
            if (Utf8 && AppendUtf8AsAnsi(B, Text)) break;
          }
          const auto* Text = static_cast<const QChar*>(sqlite3_column_text16(FStmt, C));
          const qsizetype Length = sqlite3_column_bytes16(FStmt, C) / qsizetype(sizeof(QChar));
          if (F.Kind == TFieldKind::fkString)
            Put(B, TCell::String, ToAnsi(QString::fromRawData(Text, Length)));  // no copy of the column
          else
            PutVariant(B, F, QVariant(QString(Text, Length)));
          break;
        }
      }
      if (B.Cells.back().State == TCell::Fail) {
        // The fields after a failed one keep the earlier row's values.
        TCell Keep;
        Keep.State = TCell::Keep;
        B.Cells.resize(First + FFields.size(), Keep);
        break;
      }
    }
    ++B.Rows;
    return true;
  }

  // Well-formed UTF-8 as Windows-1252, converted straight into the batch in
  // one pass (ASCII, nearly every value, is copied as is). False for text that
  // is not well-formed UTF-8: it takes Qt's way.
  bool AppendUtf8AsAnsi(TRowBatch& B, std::string_view Utf8) {
    const size_t Mark = B.Text.size();
    if (!AppendWellFormedUtf8AsAnsi(B.Text, Utf8)) return false;
    TCell C;
    C.State = TCell::String;
    C.Offset = std::uint32_t(Mark);
    C.Length = std::uint32_t(B.Text.size() - Mark);
    B.Cells.push_back(C);
    return true;
  }

  sqlite3_stmt* const FStmt;
  std::vector<TFieldInfo> FFields;
  const std::vector<int> FColumns;
  const std::string FWhere;
  // What both threads write, on cache lines of its own.
  alignas(64) std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::unique_ptr<TRowBatch>> FFree, FFull;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// ---------------------------------------------------------------------------
// TQuery

struct TQuery::Impl {
  std::vector<std::unique_ptr<TField>> Fields;
  std::vector<int> Columns;  // result column of each field
  QString Connection;        // our own QSqlDatabase connection name, empty when closed
  std::unique_ptr<QSqlQuery> Rows;
  QString Statement;
  TRLAlias Alias;
  std::unique_ptr<TRLParadoxTempDb> ParadoxCopy;  // this run's copy of the Paradox tables
  bool Active = false;
  bool Eof = true;
  long long Row = -1;  // index of the current row
  int Count = 0;

  std::string Where() const { return "alias \"" + Alias.Name + "\" in " + Alias.FileName; }
  std::string DatabaseDescription() const {
    if (Alias.Driver == "sqlite") return Alias.Database;
    if (Alias.Driver == "paradox") return "the table directory " + Alias.Database;
    return "database \"" + (Alias.Database.empty() ? "service " + Alias.Service : Alias.Database) + "\"";
  }
  // SQLite rows after the first are read straight from the statement that Qt
  // prepared (Qt's result would turn every column into a QVariant first), on a
  // reader thread that converts them ahead of the engine into a bounded queue.
  sqlite3_stmt* Direct = nullptr;
  std::string DirectError;  // a failed read, given again by each later read (as Qt does)
  QString Ordered;          // the statement as executed (Statement, or with a tie-break)
  std::unique_ptr<TRowReader> Reader;
  std::unique_ptr<TRowBatch> Batch;  // the rows being handed out
  int BatchRow = 0;
  std::shared_ptr<const TQueryRows> Kept;  // OpenRows: the rows read instead of a database

  [[noreturn]] void FailStatement(const QSqlError& E);
  void ChooseSortThreads(QSqlDatabase& Db);
  void Execute();
  void Fetch();
  bool FetchBuffered();
  void StopReader();
  void SetFieldFrom(TField& F, const QVariant& V);
  void Release();
};

void TQuery::Impl::StopReader() {
  Reader.reset();  // joins its thread: the connection is ours again
  Batch.reset();
  BatchRow = 0;
}

void TQuery::Impl::Release() {
  StopReader();
  Kept.reset();
  Direct = nullptr;
  DirectError.clear();
  Rows.reset();
  if (!Connection.isEmpty()) {
    {
      QSqlDatabase Db = QSqlDatabase::database(Connection, false);
      if (Db.isValid()) Db.close();
    }
    QSqlDatabase::removeDatabase(Connection);
    Connection.clear();
  }
  ParadoxCopy.reset();  // after the connection to it is gone
  Active = false;
  Eof = true;
  Row = -1;
  Count = 0;
  Columns.clear();
  for (auto& F : Fields) F->SetNull();
}

// A failing statement: when a table it names is not in the database, say so plainly;
// otherwise pass on the driver's message.
void TQuery::Impl::FailStatement(const QSqlError& E) {
  // SQLITE_BUSY or SQLITE_LOCKED after the short busy wait: said at once, since
  // the probe below would only wait as long again.
  const int SqliteCode = E.nativeErrorCode().toInt() & 0xff;
  if (Alias.Driver == "sqlite" && (SqliteCode == 5 || SqliteCode == 6))
    throw ERLError("The database file " + Alias.Database + " is locked by another program (" + Where() +
                   "); try again when it has finished writing");
  QSqlDatabase Db = QSqlDatabase::database(Connection, false);
  // A file that is no database at all fails every statement; say that instead of
  // blaming a table.
  {
    QSqlQuery Probe(Db);
    const QString Sql = Alias.Driver != "postgresql" ? QStringLiteral("select count(*) from sqlite_master")
                                                 : QStringLiteral("select 1");
    if (!Probe.exec(Sql))
      throw ERLError("Cannot read " + DatabaseDescription() + " (" + Where() + "): " + ErrorText(Probe.lastError()));
  }
  QStringList Tables = Db.tables(QSql::Tables) + Db.tables(QSql::Views);
  for (QString& T : Tables) {
    T = T.toLower();
    int Dot = T.lastIndexOf(QLatin1Char('.'));
    if (Dot >= 0) Tables << T.mid(Dot + 1);
  }
  static const QRegularExpression From(QStringLiteral("\\b(?:from|join)\\s+\"?([A-Za-z_][A-Za-z0-9_$.]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
  auto It = From.globalMatch(Statement);
  while (It.hasNext()) {
    QString Name = It.next().captured(1);
    if (!Tables.contains(Name.toLower()))
      throw ERLError("Table \"" + Name.toStdString() + "\" not found in " + DatabaseDescription() + " (" +
                     Where() + "): " + ErrorText(E));
  }
  throw ERLError("Query on " + Where() + " failed: " + ErrorText(E));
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

}  // namespace

namespace {

// The details of SQLite's plan for a statement, in order; empty when it cannot be planned.
QStringList PlanOf(QSqlDatabase& Db, const QString& Sql) {
  QSqlQuery Plan(Db);
  Plan.setForwardOnly(true);
  QStringList Steps;
  if (!Plan.exec(QStringLiteral("explain query plan ") + Sql)) return {};
  while (Plan.next()) Steps << Plan.value(3).toString();
  return Steps;
}

// The statement with the rowid added to its sort, when that gives exactly the
// order a sort without helper threads gives: the plan scans one rowid table in
// rowid order (no index, join, grouping or subquery) and sorts it by a trailing
// ORDER BY of plain terms. Empty otherwise.
QString RowidTieBreak(QSqlDatabase& Db, const QString& Statement) {
  QString Sql = Statement.trimmed();
  while (Sql.endsWith(QLatin1Char(';'))) Sql.chop(1);
  static const QRegularExpression Tail(QStringLiteral("\\border\\s+by\\s+[A-Za-z0-9_.\\s,]+$"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression NotATerm(QStringLiteral("\\b(limit|offset)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch M = Tail.match(Sql);
  if (!M.hasMatch() || M.captured(0).contains(NotATerm)) return {};
  const QStringList Plan = PlanOf(Db, Sql);
  static const QRegularExpression Scan(QStringLiteral("^SCAN ([A-Za-z_][A-Za-z0-9_]*)$"));
  const QRegularExpressionMatch Table = Plan.size() == 2 ? Scan.match(Plan[0]) : QRegularExpressionMatch();
  if (!Table.hasMatch() || Plan[1] != QLatin1String("USE TEMP B-TREE FOR ORDER BY")) return {};
  // A column of that name would stand for the rowid (and a name that is no
  // table, an alias, leaves nothing to check).
  QSqlQuery Columns(Db);
  if (!Columns.exec(QStringLiteral("select name from pragma_table_xinfo('%1')").arg(Table.captured(1))))
    return {};
  bool Any = false;
  while (Columns.next()) {
    Any = true;
    if (Columns.value(0).toString().compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0) return {};
  }
  if (!Any) return {};
  const QString Tied = Sql + QStringLiteral(", rowid");
  return PlanOf(Db, Tied) == Plan ? Tied : QString();
}

}  // namespace

// SQLite's sorter threads give rows with equal keys back in another order than a
// sort without them (which thread sorted which run decides it), and rows with
// equal descriptions must come in the table's order, as a serial sort keeps
// them. So the threads are used only with a tie-break that keeps that order.
void TQuery::Impl::ChooseSortThreads(QSqlDatabase& Db) {
  int N = TQuery::SortThreads;
  if (N < 0) {
    // The cores this process may run on (a run pinned with taskset has fewer than
    // the machine), one left to the reading; on two cores a sorter thread did not
    // pay, and past four the sort is no faster here while each holds its own runs.
    cpu_set_t Set;
    CPU_ZERO(&Set);
    const int Cores = sched_getaffinity(0, sizeof Set, &Set) == 0 ? CPU_COUNT(&Set)
                                                                   : int(std::thread::hardware_concurrency());
    N = Cores <= 2 ? 0 : std::min(4, Cores - 1);
  }
  if (N > 0) {
    const QString Tied = RowidTieBreak(Db, Statement);
    if (Tied.isEmpty())
      N = 0;
    else
      Ordered = Tied;
  }
  QSqlQuery Pragma(Db);
  if (!Pragma.exec(QStringLiteral("pragma threads = %1").arg(std::max(N, 0))))
    throw ERLError("Cannot set the sort threads of " + DatabaseDescription() + " (" + Where() + "): " +
                   ErrorText(Pragma.lastError()));
}

void TQuery::Impl::Execute() {
  StopReader();
  Rows = std::make_unique<QSqlQuery>(QSqlDatabase::database(Connection, false));
  Rows->setForwardOnly(true);  // stream the rows; never cache the whole result
  Rows->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
  Direct = nullptr;
  DirectError.clear();
  if (!Rows->exec(Ordered)) FailStatement(Rows->lastError());
  Row = -1;
  Eof = false;
  if (Alias.Driver != "postgresql" && Rows->result()) {
    // Qt's SQLite driver hands out its statement.
    const QVariant H = Rows->result()->handle();
    if (H.isValid() && qstrcmp(H.typeName(), "sqlite3_stmt*") == 0 && PluginSharesOurSqlite())
      Direct = *static_cast<sqlite3_stmt* const*>(H.constData());
  }
}

void TQuery::Impl::SetFieldFrom(TField& F, const QVariant& V) {
  if (V.isNull()) {
    F.SetNull();
  } else if (F.Kind() == TFieldKind::fkString) {
    F.SetString(ToAnsi(V.toString()));
  } else {
    bool Ok = false;
    double D = V.toDouble(&Ok);
    if (!Ok) throw ERLError(NotANumberText(F.FieldName(), V, Where()));
    F.SetFloat(D);
  }
}

// The next row from the reader; false at the end.
bool TQuery::Impl::FetchBuffered() {
  if (!Reader) {
    try {
      Reader = std::make_unique<TRowReader>(Direct, Fields, Columns, Where());
    } catch (const std::system_error& E) {  // no thread to be had
      throw ERLError("Cannot read the rows of " + Where() + ": " + E.what());
    }
  }
  while (!Batch || BatchRow >= Batch->Rows) {
    if (Batch && (Batch->End || !Batch->Error.empty())) {
      if (Batch->End) return false;
      DirectError = Batch->Error;
      throw ERLError(DirectError);
    }
    Batch = Reader->Take(std::move(Batch));
    BatchRow = 0;
  }
  const size_t N = Fields.size();
  const TCell* C = Batch->Cells.data() + size_t(BatchRow++) * N;
  for (size_t I = 0; I < N; ++I, ++C) {
    TField& F = *Fields[I];
    const std::string_view Text(Batch->Text.data() + C->Offset, C->Length);
    switch (C->State) {
      case TCell::Null: F.SetNull(); break;
      case TCell::String: F.SetString(Text); break;
      case TCell::Float: F.SetFloat(C->Value); break;
      case TCell::Fail: throw ERLError(std::string(Text));
      case TCell::Keep: break;
    }
  }
  return true;
}

void TQuery::Impl::Fetch() {
  if (Kept) {
    if (Row + 1 >= Kept->FRows) {
      Eof = true;  // the fields keep the last row's values, as the original datasets do
      return;
    }
    ++Row;
    const TQueryRows::TValue* V = Kept->FValues.data() + size_t(Row) * Fields.size();
    for (size_t I = 0; I < Fields.size(); ++I, ++V) {
      TField& F = *Fields[I];
      if (V->Null)
        F.SetNull();
      else if (F.Kind() == TFieldKind::fkString)
        F.SetString(std::string_view(Kept->FText.data() + V->Offset, V->Length));
      else
        F.SetFloat(V->Value);
    }
    return;
  }
  // The first row Qt has already read while executing: it comes through Qt.
  if (Direct && Row >= 0) {
    if (!DirectError.empty()) throw ERLError(DirectError);
    if (!FetchBuffered()) {
      Eof = true;  // the fields keep the last row's values, as the original datasets do
      return;
    }
    ++Row;
    return;
  }
  if (!Rows->next()) {
    if (Rows->lastError().isValid()) throw ERLError("Reading a row from " + Where() + " failed: " + ErrorText(Rows->lastError()));
    Eof = true;  // the fields keep the last row's values, as the original datasets do
    return;
  }
  ++Row;
  for (size_t I = 0; I < Fields.size(); ++I) SetFieldFrom(*Fields[I], Rows->value(Columns[I]));
}

TQuery::TQuery() : d(std::make_unique<Impl>()) {}

TQuery::~TQuery() { Close(); }

TField* TQuery::AddField(const std::string& Name, TFieldKind Kind, int Size) {
  if (d->Active) throw ERLError("Cannot add field \"" + Name + "\" to an open query");
  d->Fields.push_back(std::make_unique<TField>(Name, Kind, Size));
  return d->Fields.back().get();
}

int TQuery::FieldCount() const { return int(d->Fields.size()); }

TField* TQuery::Fields(int Index) const {
  if (Index < 0 || Index >= FieldCount()) return nullptr;
  return d->Fields[size_t(Index)].get();
}

void TQuery::Open() {
  if (d->Active) return;
  if (DatabaseName.empty()) throw ERLError("The query has no database alias");
  d->Alias = FindAlias(DatabaseName, AliasFile);
  const TRLAlias& A = d->Alias;

  // Paradox tables are copied into SQLite for the run, so they go through its driver.
  const bool Sqlite = A.Driver != "postgresql";
  const QString DriverName = Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
  if (!QSqlDatabase::isDriverAvailable(DriverName))
    throw ERLError("The Qt " + DriverName.toStdString() + " database driver is not installed (" + d->Where() +
                   "; Debian package " + (Sqlite ? "libqt6sql6-sqlite" : "libqt6sql6-psql") + ")");

  std::string Sql;
  for (size_t I = 0; I < SQL.size(); ++I) Sql += (I ? "\n" : "") + SQL[I];
  d->Statement = QString::fromUtf8(Sql);

  d->Connection = QStringLiteral("folha.query.%1").arg(++ConnectionCounter);
  try {
    if (A.Driver == "paradox") {
      // Only the tables the statement names are copied; a name without a file is left
      // for the statement to report as a missing table.
      d->ParadoxCopy = std::make_unique<TRLParadoxTempDb>();
      for (const std::string& T : StatementTables(Sql)) {
        std::string File = FindParadoxTable(A.Database, T);
        if (!File.empty()) d->ParadoxCopy->LoadTable(File, T);
      }
    }
    QSqlDatabase Db = QSqlDatabase::addDatabase(DriverName, d->Connection);
    if (Sqlite) {
      const std::string File = d->ParadoxCopy ? d->ParadoxCopy->FileName() : A.Database;
      // Read-only: this program never writes, and a read-only open cannot create a file.
      // A writer's commit takes milliseconds; a lock held longer is reported.
      QString Options = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000");
      const QByteArray Bytes(File.data(), qsizetype(File.size()));
      if (QUtf8StringView(Bytes).isValidUtf8()) {
        Db.setDatabaseName(QString::fromUtf8(Bytes));
      } else {
        // Qt hands SQLite the name as UTF-8, which would change these bytes; a
        // URI carries them percent-encoded and SQLite decodes them unchanged.
        Db.setDatabaseName(QStringLiteral("file:") + QString::fromLatin1(Bytes.toPercentEncoding("/")));
        Options += QStringLiteral(";QSQLITE_OPEN_URI");
      }
      Db.setConnectOptions(Options);
    } else {
      if (!A.Database.empty()) Db.setDatabaseName(QString::fromUtf8(A.Database));
      if (!A.Host.empty()) Db.setHostName(QString::fromUtf8(A.Host));
      if (!A.Port.empty()) Db.setPort(std::atoi(A.Port.c_str()));
      if (!A.User.empty()) Db.setUserName(QString::fromUtf8(A.User));
      // libpq keys go through Qt's option string: each value quoted for libpq, so a
      // value cannot add keys of its own. Qt turns ';' into a separator, so a value
      // holding one cannot be passed at all.
      std::vector<std::pair<std::string, std::string>> Options;
      if (!A.Service.empty()) Options.emplace_back("service", A.Service);
      Options.insert(Options.end(), A.Options.begin(), A.Options.end());
      // An unreachable host would otherwise wait for the system's TCP timeout (minutes).
      const bool HasTimeout = std::any_of(Options.begin(), Options.end(),
                                          [](const auto& O) { return O.first == "connect_timeout"; });
      if (!HasTimeout) Options.emplace_back("connect_timeout", std::to_string(kDefaultConnectTimeout));
      QStringList Parts;
      for (const auto& [Key, Value] : Options) {
        if (Value.find(';') != std::string::npos)
          throw ERLError("The " + Key + " of " + d->Where() + " may not contain ';'");
        QString V = QString::fromUtf8(Value);
        V.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("'"), QStringLiteral("\\'"));
        Parts << QString::fromUtf8(Key) + QStringLiteral("='") + V + QStringLiteral("'");
      }
      Db.setConnectOptions(Parts.join(QLatin1Char(';')));
    }
    if (!Db.open())
      throw ERLError("Cannot open " + d->DatabaseDescription() + " (" + d->Where() + "): " + ErrorText(Db.lastError()));

    // Count first: a PostgreSQL connection streams one result at a time. A trailing
    // ORDER BY cannot change the count, and dropping it spares the database a sort.
    QString Inner = d->Statement.trimmed();
    while (Inner.endsWith(QLatin1Char(';'))) Inner.chop(1);
    static const QRegularExpression TrailingOrder(QStringLiteral("\\border\\s+by\\b[^()'\"]*$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    Inner.remove(TrailingOrder);
    {
      QSqlQuery CountQuery(Db);
      CountQuery.setForwardOnly(true);
      if (!CountQuery.exec(QStringLiteral("select count(*) from (\n") + Inner + QStringLiteral("\n) as q")) ||
          !CountQuery.next())
        d->FailStatement(CountQuery.lastError());
      long long N = CountQuery.value(0).toLongLong();
      d->Count = N > INT_MAX ? INT_MAX : int(N);
    }

    d->Ordered = d->Statement;
    if (Sqlite) d->ChooseSortThreads(Db);
    d->Execute();
    QSqlRecord Rec = d->Rows->record();
    d->Columns.clear();
    for (auto& F : d->Fields) {
      int C = Rec.indexOf(QString::fromUtf8(F->FieldName()));  // case-insensitive
      if (C < 0)
        throw ERLError("Field \"" + F->FieldName() + "\" is not in the result of the query on " + d->Where());
      d->Columns.push_back(C);
    }
    d->Active = true;
    d->Fetch();
  } catch (...) {
    d->Release();
    throw;
  }
}

void TQuery::OpenRows(std::shared_ptr<const TQueryRows> Rows) {
  if (d->Active) throw ERLError("Cannot open a query on kept rows while it is open");
  if (!Rows) throw ERLError("No rows to open the query on");
  if (Rows->FRows > 0 && size_t(Rows->FFields) != d->Fields.size())
    throw ERLError("The kept rows have " + std::to_string(Rows->FFields) + " fields, the query " +
                   std::to_string(d->Fields.size()));
  d->Kept = std::move(Rows);
  d->Count = d->Kept->FRows;
  d->Active = true;
  d->Row = -1;
  d->Eof = false;
  d->Fetch();
}

void TQueryRows::Append(const TQuery& Query) {
  const int N = Query.FieldCount();
  if (FFields < 0) FFields = N;
  if (N != FFields) throw ERLError("A kept row of " + std::to_string(N) + " fields among rows of " + std::to_string(FFields));
  for (int I = 0; I < N; ++I) {
    const TField& F = *Query.Fields(I);
    TValue V;
    V.Null = F.IsNull();
    if (!V.Null && F.Kind() == TFieldKind::fkString) {
      const std::string& S = F.AsStringRef();
      V.Offset = std::uint32_t(FText.size());
      V.Length = std::uint32_t(S.size());
      FText += S;
    } else {
      V.Value = F.AsFloat();
    }
    FValues.push_back(V);
  }
  ++FRows;
}

void TQuery::Close() { d->Release(); }

bool TQuery::Active() const { return d->Active; }

int TQuery::RecordCount() const { return d->Active ? d->Count : 0; }

void TQuery::First() {
  if (!d->Active) throw ERLError("Cannot move to the first row of a closed query");
  // Already there, or the result is empty; a one-row result read to its end
  // is read again.
  if (d->Row < 0 || (d->Row == 0 && !d->Eof)) return;
  if (d->Kept) {
    d->Row = -1;
    d->Eof = false;
    d->Fetch();
    return;
  }
  d->Execute();
  d->Fetch();
}

void TQuery::Next() {
  if (!d->Active) throw ERLError("Cannot move to the next row of a closed query");
  if (!d->Eof) d->Fetch();
}

bool TQuery::Eof() const { return !d->Active || d->Eof; }

TField* TQuery::FindField(const std::string& Name) const {
  // Asked once per printed value: compared in place, without lowered copies.
  auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
  for (auto& F : d->Fields) {
    const std::string& N = F->FieldName();
    if (N.size() == Name.size() &&
        std::equal(N.begin(), N.end(), Name.begin(), [&](char A, char B) { return Lower(A) == Lower(B); }))
      return F.get();
  }
  return nullptr;
}

}  // namespace folha
