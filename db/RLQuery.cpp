// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <sched.h>
#include <sqlite3.h>

#include "db/RLAliases.h"
#include "db/RLClientLibrary.h"
#include "db/RLCollation.h"
#include "db/RLFirebird.h"
#include "db/RLMariaDb.h"
#include "db/RLReach.h"
#include "db/RLParadox.h"
#include "db/RLRowHash.h"
#include "db/RLQueryText.h"
#include "db/RLSqliteRanges.h"
#include "db/RLSqliteReader.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"

namespace folha {

namespace {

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
constexpr int kFirebirdPort = 3050;

// Below this many rows one connection sorts as fast as several are opened and
// their cuts placed (a PDF of 100,000 products was 5 % slower in ranges, one
// of 300,000 4 % faster).
constexpr int kRangeRows = 200000;
// Rows the range after the one being read may read ahead of it (about 15 MB),
// so that much of it is at hand when its turn comes: one reader converts rows
// more slowly than the engine takes them. The others wait after their sorts
// with a few thousand.
constexpr int kRangeAheadRows = 96 * 1024;

// The ranges a large ORDER BY is read in by default: the cores this process may
// run on (a run pinned with taskset has fewer than the machine), one left to
// the engine; past six the ranges' scans of the whole table cost more than
// their smaller sorts save.
int DefaultReadRanges() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  const int Cores =
      sched_getaffinity(0, sizeof Set, &Set) == 0 ? CPU_COUNT(&Set) : int(std::thread::hardware_concurrency());
  return Cores <= 2 ? 1 : std::min(6, Cores - 1);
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
  if (!FUtf8 && FSize > 0 && Ansi.size() > size_t(FSize)) Ansi.resize(size_t(FSize));
  FString = std::move(Ansi);
  FFloat = 0;
  FIsNull = false;
}

void TField::SetString(std::string_view Ansi) {
  if (!FUtf8 && FSize > 0 && Ansi.size() > size_t(FSize)) Ansi = Ansi.substr(0, size_t(FSize));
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

  std::string Where() const { return RLMsg(TRLMsg::QueryWhere, Alias.Name, Alias.FileName); }
  std::string DatabaseDescription() const {
    switch (Alias.Driver->Database) {
      case TRLDatabaseKind::dkFile: return Alias.Database;
      case TRLDatabaseKind::dkDirectory: return RLMsg(TRLMsg::DbTableFolder, Alias.Database);
      case TRLDatabaseKind::dkServer: break;
    }
    return Alias.Database.empty() ? RLMsg(TRLMsg::DbService, Alias.Service)
                                  : RLMsg(TRLMsg::DbServerDatabase, Alias.Database);
  }
  // SQLite rows after the first are read straight from the statement that Qt
  // prepared (Qt's result would turn every column into a QVariant first), on a
  // reader thread that converts them ahead of the engine into a bounded queue.
  sqlite3_stmt* Direct = nullptr;
  std::string DirectError;  // a failed read, given again by each later read (as Qt does)
  QString Ordered;          // the statement as executed (Statement, or with a tie-break)
  std::unique_ptr<TRowReader> Reader;
  std::unique_ptr<TRowBatch> Batch;  // the rows being handed out
  // A large SQLite ORDER BY read in ranges of its key, a connection each
  // (RLSqliteRanges.h): Reader reads the range RangeAt, Later the ranges after
  // it, reading ahead. The ranges are read once; reading again goes through
  // the single statement.
  std::unique_ptr<TSqliteRanges> Ranges;
  std::vector<std::unique_ptr<TRowReader>> Later;
  int RangeAt = 0;
  bool RangesStarted = false;
  int BatchRow = 0;
  std::shared_ptr<const TQueryRows> Kept;  // OpenRows: the rows read instead of a database
  std::unique_ptr<TMariaDbRows> Maria;     // a MariaDB statement's rows, streamed

  // The digest of the reading the last Execute began (TQuery::Digest), kept
  // when it began with KeepDigest.
  TRowsDigest RowDigest;
  bool KeepDigest = false;
  void RowHashed(std::uint64_t Hash) {
    ++RowDigest.Rows;
    RowDigest.Sum += Hash;
  }

  // The client library's last notice (libpq: a server's WARNING as it shuts down),
  // kept from the standard error and told with a failure.
  std::string Notice;
  void KeepLibpqNotices(QSqlDatabase& Db);
  // The count and the rows come from one state of the table, a read transaction
  // begun before the count: a writer committing between them would otherwise
  // leave more or fewer rows than counted. It ends when the rows have been read
  // to the end, so that a query left open (as a run leaves it) holds no lock.
  bool InSnapshot = false;
  void BeginSnapshot(QSqlDatabase& Db);
  void EndSnapshot();
  std::string WithNotice(const std::string& Error) const;
  [[noreturn]] void FailStatement(const QSqlError& E);
  void ChooseSortThreads(QSqlDatabase& Db, int Threads);
  bool ChooseRanges(QSqlDatabase& Db, int Wanted);
  sqlite3* OpenRangeConnection(sqlite3* Main);
  void DropRanges();
  void OrderTexts(QSqlDatabase& Db);
  void RegisterCollations(sqlite3* Handle);
  QString ConnectOptions() const;
  void Execute();
  void Fetch();
  bool FetchBuffered();
  void StopReader();
  void SetFieldFrom(TField& F, const QVariant& V, TRowHash* Hash);
  void SetFieldFromText(TField& F, bool Null, std::string_view Utf8, TRowHash* Hash);
  int ColumnOf(const std::string& Name) const;
  void Release();
};

void TQuery::Impl::StopReader() {
  // A range's sort may have far to go: it stops at once, as its rows are not wanted.
  if (Ranges && (Reader || !Later.empty())) Ranges->Interrupt();
  Later.clear();
  Reader.reset();  // joins its thread: the connection is ours again
  Maria.reset();   // reads the rest of its result: the connection is free again
  Batch.reset();
  BatchRow = 0;
}

void TQuery::Impl::DropRanges() {
  StopReader();
  Ranges.reset();  // their connections closed, their read transactions with them
  RangeAt = 0;
  RangesStarted = false;
}

void TQuery::Impl::Release() {
  DropRanges();
  Kept.reset();
  Direct = nullptr;
  DirectError.clear();
  Rows.reset();
  if (!Connection.isEmpty()) {
    {
      QSqlDatabase Db = QSqlDatabase::database(Connection, false);
      // A driver's transaction left open would be reported by its close.
      if (InSnapshot && Alias.Driver->SnapshotByDriver && Db.isValid()) Db.rollback();
      if (Db.isValid()) Db.close();
    }
    QSqlDatabase::removeDatabase(Connection);
    Connection.clear();
  }
  ParadoxCopy.reset();  // after the connection to it is gone
  Notice.clear();
  InSnapshot = false;
  RowDigest = {};
  KeepDigest = false;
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
  if (Alias.Driver->SqliteStatement && Alias.Driver->Database == TRLDatabaseKind::dkFile &&
      (SqliteCode == 5 || SqliteCode == 6))
    throw ERLError(RLMsg(TRLMsg::DbLocked, Alias.Database, Where()));
  QSqlDatabase Db = QSqlDatabase::database(Connection, false);
  // A failed statement may have ended the read transaction's use (PostgreSQL
  // ignores every later one): the questions below are asked outside it.
  if (InSnapshot && Alias.Driver->SnapshotByDriver) Db.rollback();
  else if (InSnapshot) QSqlQuery(Db).exec(QStringLiteral("rollback"));
  InSnapshot = false;
  // A file that is no database at all fails every statement; say that instead of
  // blaming a table.
  if (!Alias.Driver->Probe.empty()) {
    QSqlQuery Probe(Db);
    if (!Probe.exec(QString::fromUtf8(Alias.Driver->Probe.data(), qsizetype(Alias.Driver->Probe.size()))))
      throw ERLError(RLMsg(TRLMsg::DbCannotRead, DatabaseDescription(), Where(), ErrorText(Probe.lastError())));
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
      throw ERLError(RLMsg(TRLMsg::DbTableNotFound, Name, DatabaseDescription(), Where(), ErrorText(E)));
  }
  throw ERLError(RLMsg(TRLMsg::DbQueryFailed, Where(), ErrorText(E)));
}

void TQuery::Impl::ChooseSortThreads(QSqlDatabase& Db, int Threads) {
  Ordered = SqliteSortStatement(Db, Ordered, Threads);
  QSqlQuery Pragma(Db);
  if (!Pragma.exec(QStringLiteral("pragma threads = %1").arg(Threads)))
    throw ERLError(RLMsg(TRLMsg::DbSortThreads, DatabaseDescription(), Where(), ErrorText(Pragma.lastError())));
}

// SQLite compares bytes: the alias's collation= (and the Paradox tables' own
// order, which their copy's columns name) is registered on the connection, and
// the alias's is named in the statement's ORDER BY.
void TQuery::Impl::OrderTexts(QSqlDatabase& Db) {
  std::string Locale;
  for (const auto& [Key, Value] : Alias.Options)
    if (Key == "collation") Locale = Value;
  const auto Named = ParadoxCopy ? ParadoxCopy->Collations() : std::vector<std::pair<std::string, std::string>>();
  if (Locale.empty() && Named.empty()) return;
  sqlite3* Handle = SqliteHandle(Db);
  if (!Handle)
    throw ERLError(RLMsg(TRLMsg::CollationNotOpened, Where(), Locale.empty() ? Named.front().second : Locale,
                         "Qt's SQLite driver runs on a SQLite library of its own"));
  RegisterCollations(Handle);
  if (Locale.empty()) return;
  Ordered = WithCollation(Statement, kLocaleCollation);
}

void TQuery::Impl::RegisterCollations(sqlite3* Handle) {
  const std::string Where = this->Where();
  if (ParadoxCopy)
    for (const auto& [Name, Of] : ParadoxCopy->Collations()) RegisterCollation(Handle, Name.c_str(), Of, Where);
  for (const auto& [Key, Value] : Alias.Options)
    if (Key == "collation") RegisterCollation(Handle, kLocaleCollation, Value, Where);
}

// A connection of a range: the file the main one has open, read-only, with
// its collations and its wait for a writer's commit.
sqlite3* TQuery::Impl::OpenRangeConnection(sqlite3* Main) {
  const char* File = sqlite3_db_filename(Main, "main");
  sqlite3* Db = nullptr;
  const int Res = File && *File ? sqlite3_open_v2(File, &Db, SQLITE_OPEN_READONLY, nullptr) : SQLITE_CANTOPEN;
  if (Res != SQLITE_OK) {
    const std::string Why = Db ? sqlite3_errmsg(Db) : sqlite3_errstr(Res);
    sqlite3_close_v2(Db);
    throw ERLError(RLMsg(TRLMsg::DbCannotOpen, DatabaseDescription(), Where(), Why));
  }
  sqlite3_busy_timeout(Db, 1000);
  try {
    RegisterCollations(Db);
  } catch (...) {
    sqlite3_close_v2(Db);
    throw;
  }
  return Db;
}

// Whether the statement is read in ranges: SQLite only, a large table (or as
// many as asked), a statement the ranges can be cut from.
bool TQuery::Impl::ChooseRanges(QSqlDatabase& Db, int Wanted) {
  if (Wanted < 0) Wanted = Count >= kRangeRows ? DefaultReadRanges() : 1;
  if (Wanted < 2) return false;
  sqlite3* Main = SqliteHandle(Db);
  if (!Main) return false;
  Ranges = TSqliteRanges::Plan(Db, Ordered, Wanted, [&] { return OpenRangeConnection(Main); });
  return Ranges != nullptr;
}

namespace {
void KeepNotice(void* Arg, const char* Message) {
  std::string& Last = *static_cast<std::string*>(Arg);
  Last = Message ? Message : "";
  while (!Last.empty() && (Last.back() == '\n' || Last.back() == ' ')) Last.pop_back();
  // "WARNING:  terminating connection ...": the words, without the severity.
  const size_t Colon = Last.find(":  ");
  if (Colon != std::string::npos && Colon < 10 &&
      std::all_of(Last.begin(), Last.begin() + long(Colon), [](char C) { return C >= 'A' && C <= 'Z'; }))
    Last.erase(0, Colon + 3);
}
}  // namespace

// libpq hands its notices to Qt's driver, which logs them to the standard error
// (a server stopped mid-export printed its WARNING beside our own message).
void TQuery::Impl::KeepLibpqNotices(QSqlDatabase& Db) {
  const QVariant H = Db.driver()->handle();
  if (!H.isValid() || qstrcmp(H.typeName(), "pg_conn*") != 0) return;
  void* Conn = *static_cast<void* const*>(H.constData());
  using TProcessor = void (*)(void*, const char*);
  using TSetProcessor = TProcessor (*)(void*, TProcessor, void*);
  if (auto Set = reinterpret_cast<TSetProcessor>(LoadedClientSymbol("libpq.so", "PQsetNoticeProcessor")))
    Set(Conn, KeepNotice, &Notice);
}

void TQuery::Impl::BeginSnapshot(QSqlDatabase& Db) {
  const std::string_view Begin = Alias.Driver->Snapshot;
  if (InSnapshot) return;
  if (Alias.Driver->SnapshotByDriver) {
    if (!Db.transaction())
      throw ERLError(RLMsg(TRLMsg::DbSnapshotFailed, DatabaseDescription(), Where(), ErrorText(Db.lastError())));
    InSnapshot = true;
    // An ODBC transaction has the database's usual isolation: PostgreSQL's reads
    // each statement afresh unless told otherwise (its first statement may).
    if (Alias.Driver->Client == TRLClientLibrary::clOdbc && Db.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
      QSqlQuery Q(Db);
      if (!Q.exec(QStringLiteral("set transaction isolation level repeatable read, read only")))
        throw ERLError(RLMsg(TRLMsg::DbSnapshotFailed, DatabaseDescription(), Where(), ErrorText(Q.lastError())));
    }
    return;
  }
  if (Begin.empty()) return;
  QSqlQuery Q(Db);
  if (!Q.exec(QString::fromUtf8(Begin.data(), qsizetype(Begin.size()))))
    throw ERLError(RLMsg(TRLMsg::DbSnapshotFailed, DatabaseDescription(), Where(), ErrorText(Q.lastError())));
  InSnapshot = true;
}

void TQuery::Impl::EndSnapshot() {
  if (!InSnapshot) return;
  DropRanges();
  StopReader();  // the connection is ours again
  InSnapshot = false;
  QSqlDatabase Db = QSqlDatabase::database(Connection, false);
  // Only read: nothing is lost when this fails, and closing ends it anyway.
  if (Alias.Driver->SnapshotByDriver) {
    Rows.reset();  // its statement belongs to the transaction
    Db.commit();
    return;
  }
  QSqlQuery(Db).exec(QStringLiteral("commit"));
}

std::string TQuery::Impl::WithNotice(const std::string& Error) const {
  return Notice.empty() ? Error : Notice + " (" + Error + ")";
}

// The alias's driver options as Qt's option string for its driver. Qt turns ';'
// into a separator, so a value holding one cannot be passed at all.
QString TQuery::Impl::ConnectOptions() const {
  const TRLDriver& Driver = *Alias.Driver;
  std::vector<std::pair<std::string, std::string>> Options;  // the driver's option, the value
  if (!Alias.Service.empty()) Options.emplace_back("service", Alias.Service);
  for (const TRLOptionKey& K : Driver.OptionKeys) {
    // Always a connect timeout, the alias's or the default: an unreachable host
    // would otherwise wait for the system's TCP timeout (minutes).
    if (K.Key == "connect_timeout") {
      Options.emplace_back(K.Option, std::to_string(Alias.ConnectTimeout()));
      continue;
    }
    for (const auto& [Key, Value] : Alias.Options)
      if (K.Key == Key) Options.emplace_back(K.Option, Value);
  }
  // This program only reads.
  if (Driver.Client == TRLClientLibrary::clOdbc) Options.emplace_back("SQL_ATTR_ACCESS_MODE", "SQL_MODE_READ_ONLY");
  // MariaDB's socket is given as the host, as PostgreSQL's socket folder is.
  if (Driver.Client == TRLClientLibrary::clMariaDB && !Alias.Host.empty() && Alias.Host[0] == '/')
    Options.emplace_back("UNIX_SOCKET", Alias.Host);
  QStringList Parts;
  for (const auto& [Key, Value] : Options) {
    if (Value.find(';') != std::string::npos)
      throw ERLError(RLMsg(TRLMsg::DbOptionSemicolon, Key, Where()));
    QString V = QString::fromUtf8(Value);
    switch (Driver.Quoting) {
      case TRLOptionQuoting::oqNone: return {};
      case TRLOptionQuoting::oqLibpq:
        // Each value quoted for libpq, so that a value cannot add keys of its own.
        V.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("'"), QStringLiteral("\\'"));
        Parts << QString::fromUtf8(Key) + QStringLiteral("='") + V + QStringLiteral("'");
        break;
      case TRLOptionQuoting::oqPlain: Parts << QString::fromUtf8(Key) + QLatin1Char('=') + V; break;
    }
  }
  return Parts.join(QLatin1Char(';'));
}

void TQuery::Impl::Execute() {
  StopReader();
  if (RangesStarted) DropRanges();  // read once already: again through the single statement
  Direct = nullptr;
  DirectError.clear();
  if (Ranges) {  // their statements run as their readers start
    Row = -1;
    Eof = false;
    return;
  }
  QSqlDatabase Db = QSqlDatabase::database(Connection, false);
  BeginSnapshot(Db);  // again when an earlier reading ended it
  Rows = std::make_unique<QSqlQuery>(Db);
  Rows->setForwardOnly(true);  // stream the rows; never cache the whole result
  Rows->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
  Direct = nullptr;
  DirectError.clear();
  RowDigest = {};
  if (Alias.Driver->Client == TRLClientLibrary::clMariaDB) {
    std::string Error;
    int Code = 0;
    Maria = TMariaDbRows::Execute(Db, Ordered, Error, Code);
    if (!Maria)
      FailStatement(QSqlError(QStringLiteral("Unable to execute query"), QString::fromStdString(Error),
                              QSqlError::StatementError, QString::number(Code)));
    Row = -1;
    Eof = false;
    return;
  }
  if (!Rows->exec(Ordered)) FailStatement(Rows->lastError());
  Row = -1;
  Eof = false;
  if (Alias.Driver->SqliteStatement) Direct = DirectStatement(*Rows);  // Qt's driver hands out its statement
}

void TQuery::Impl::SetFieldFrom(TField& F, const QVariant& V, TRowHash* Hash) {
  if (Hash) Hash->Value(F.Kind(), V);
  if (V.isNull()) {
    F.SetNull();
  } else if (F.Kind() == TFieldKind::fkString) {
    F.SetString(StringOf(V, F.Utf8()));
  } else {
    F.SetFloat(NumberOf(V));
  }
}

// A value the server sent as text (UTF-8), converted as Qt's driver would.
void TQuery::Impl::SetFieldFromText(TField& F, bool Null, std::string_view Utf8, TRowHash* Hash) {
  if (Null) {
    if (Hash) Hash->Null();
    F.SetNull();
  } else if (F.Kind() == TFieldKind::fkString) {
    if (Hash) Hash->Text(Utf8);
    F.SetString(F.Utf8() ? std::string(Utf8) : Utf8ToAnsi(Utf8));
  } else {
    double D = 0;
    const auto [End, Ec] = std::from_chars(Utf8.data(), Utf8.data() + Utf8.size(), D);
    // Text that is not wholly a number stands for 0, as on the other paths.
    F.SetFloat(Ec == std::errc() && End == Utf8.data() + Utf8.size() ? D : 0);
    if (Hash) Hash->Number(F.AsFloat());
  }
}

int TQuery::Impl::ColumnOf(const std::string& Name) const {
  if (Maria) return Maria->Column(Name);
  if (Ranges) {
    sqlite3_stmt* S = Ranges->Statement(0);
    const QString Wanted = QString::fromUtf8(Name);
    for (int I = 0; I < sqlite3_column_count(S); ++I)
      if (Wanted.compare(QString::fromUtf8(sqlite3_column_name(S, I)), Qt::CaseInsensitive) == 0) return I;
    return -1;
  }
  return Rows->record().indexOf(QString::fromUtf8(Name));  // case-insensitive
}

// The next row from the reader; false at the end.
bool TQuery::Impl::FetchBuffered() {
  if (!Reader && !(Ranges && RangesStarted)) {
    const bool Utf8 = Fields.empty() ? false : Fields[0]->Utf8();
    try {
      if (Ranges) {
        // Every range's sort starts now, side by side.
        RangesStarted = true;
        RangeAt = 0;
        Reader = std::make_unique<TRowReader>(Ranges->Statement(0), Fields, Columns, Where(), Utf8, KeepDigest);
        for (int I = 1; I < Ranges->Size(); ++I)
          Later.push_back(
              std::make_unique<TRowReader>(Ranges->Statement(I), Fields, Columns, Where(), Utf8, KeepDigest));
        Later.front()->ReadAhead(kRangeAheadRows);
      } else {
        Reader = std::make_unique<TRowReader>(Direct, Fields, Columns, Where(), Utf8, KeepDigest);
      }
    } catch (const std::system_error& E) {  // no thread to be had
      throw ERLError(RLMsg(TRLMsg::DbCannotReadRows, Where(), E.what()));
    }
  }
  while (!Batch || BatchRow >= Batch->Rows) {
    if (Batch && (Batch->End || !Batch->Error.empty())) {
      if (Batch->End && Ranges && RangeAt + 1 < Ranges->Size()) {
        // The next range's rows follow this one's.
        Batch.reset();
        Reader = std::move(Later[size_t(RangeAt)]);  // the one read to its end is joined
        ++RangeAt;
        Reader->ReadAhead(0);  // it is read now: its rows need be no further ahead than a single reader's
        if (size_t(RangeAt) < Later.size()) Later[size_t(RangeAt)]->ReadAhead(kRangeAheadRows);
        continue;
      }
      if (Batch->End) return false;
      DirectError = Batch->Error;
      throw ERLError(DirectError);
    }
    Batch = Reader->Take(std::move(Batch));
    BatchRow = 0;
  }
  const size_t N = Fields.size();
  if (KeepDigest && size_t(BatchRow) < Batch->Hashes.size()) RowHashed(Batch->Hashes[size_t(BatchRow)]);
  const TCell* C = Batch->Cells.data() + size_t(BatchRow++) * N;
  for (size_t I = 0; I < N; ++I, ++C) {
    TField& F = *Fields[I];
    const std::string_view Text(Batch->Text.data() + C->Offset, C->Length);
    switch (C->State) {
      case TCell::Null: F.SetNull(); break;
      case TCell::String: F.SetString(Text); break;
      case TCell::Float: F.SetFloat(C->Value); break;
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
  // The first row Qt has already read while executing: it comes through Qt
  // (a statement read in ranges has every row read by their readers).
  if ((Direct && Row >= 0) || Ranges) {
    if (!DirectError.empty()) throw ERLError(DirectError);
    if (!FetchBuffered()) {
      Eof = true;  // the fields keep the last row's values, as the original datasets do
      EndSnapshot();
      return;
    }
    ++Row;
    return;
  }
  TRowHash RowHash;
  TRowHash* const Hash = KeepDigest ? &RowHash : nullptr;
  if (Maria) {
    std::string Error;
    if (!Maria->Next(Error)) {
      if (!Error.empty()) throw ERLError(RLMsg(TRLMsg::DbRowFailed, Where(), Error));
      Eof = true;  // the fields keep the last row's values, as the original datasets do
      EndSnapshot();
      return;
    }
    ++Row;
    for (size_t I = 0; I < Fields.size(); ++I)
      SetFieldFromText(*Fields[I], Maria->IsNull(Columns[I]), Maria->Text(Columns[I]), Hash);
    if (Hash) RowHashed(RowHash.Finish());
    return;
  }
  if (!Rows->next()) {
    if (Rows->lastError().isValid())
      throw ERLError(RLMsg(TRLMsg::DbRowFailed, Where(), WithNotice(ErrorText(Rows->lastError()))));
    Eof = true;  // the fields keep the last row's values, as the original datasets do
    EndSnapshot();
    return;
  }
  ++Row;
  for (size_t I = 0; I < Fields.size(); ++I) SetFieldFrom(*Fields[I], Rows->value(Columns[I]), Hash);
  if (Hash) RowHashed(RowHash.Finish());
}

TQuery::TQuery() : d(std::make_unique<Impl>()) {}

TQuery::~TQuery() { Close(); }

TField* TQuery::AddField(const std::string& Name, TFieldKind Kind, int Size) {
  if (d->Active) throw ERLInternalError("Cannot add field \"" + Name + "\" to an open query");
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
  if (DatabaseName.empty()) throw ERLInternalError("The query has no database alias");
  d->Alias = FindAlias(DatabaseName, AliasFile);
  const TRLAlias& A = d->Alias;
  for (auto& F : d->Fields) F->FUtf8 = Utf8Text;

  // Paradox tables are copied into SQLite for the run, so they go through its driver.
  const TRLDriver& Driver = *A.Driver;
  const QString DriverName = QString::fromLatin1(Driver.QtDriver.data(), qsizetype(Driver.QtDriver.size()));
  if (!QSqlDatabase::isDriverAvailable(DriverName))
    throw ERLError(RLMsg(TRLMsg::DbDriverMissing, Driver.QtDriver, d->Where(), Driver.Package));

  std::string Sql;
  for (size_t I = 0; I < SQL.size(); ++I) Sql += (I ? "\n" : "") + SQL[I];
  d->Statement = QString::fromUtf8(Sql);

  d->Connection = QStringLiteral("folha.query.%1").arg(++ConnectionCounter);
  try {
    if (Driver.Database == TRLDatabaseKind::dkDirectory) {
      // Only the tables the statement names are copied; a name without a file is left
      // for the statement to report as a missing table.
      d->ParadoxCopy = std::make_unique<TRLParadoxTempDb>();
      for (const std::string& T : StatementTables(Sql)) {
        std::string File = FindParadoxTable(A.Database, T);
        if (!File.empty()) d->ParadoxCopy->LoadTable(File, T);
      }
    }
    QSqlDatabase Db = QSqlDatabase::addDatabase(DriverName, d->Connection);
    if (Driver.SqliteStatement) {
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
      if (Driver.Client == TRLClientLibrary::clMariaDB) {
        // Qt's driver cannot be told to read the client's option file: read here.
        const TMariaDbOptions O = ReadMariaDbOptionFile(A.OptionFile);
        if (A.User.empty() && !O.User.empty()) Db.setUserName(QString::fromUtf8(O.User));
        if (!O.Password.empty()) Db.setPassword(QString::fromUtf8(O.Password));
        if (!A.Host.empty() && A.Host[0] == '/') Db.setHostName(QString());  // the socket (ConnectOptions)
      }
      if (Driver.Client == TRLClientLibrary::clFirebird) {
        // Firebird's client reads ISC_USER and ISC_PASSWORD only when a program
        // gives no user and password, and Qt's driver always gives them.
        const TFirebirdCredentials C = ReadFirebirdCredentials(A.CredentialsFile);
        if (A.User.empty() && !C.User.empty()) Db.setUserName(QString::fromUtf8(C.User));
        if (!C.Password.empty()) Db.setPassword(QString::fromUtf8(C.Password));
      }
      Db.setConnectOptions(d->ConnectOptions());
    }
    // Qt's Firebird driver has no connect timeout: an unreachable host would wait
    // for the system's TCP timeout (minutes).
    if (Driver.Client == TRLClientLibrary::clFirebird && !A.Host.empty())
      try {
        CheckServerAnswers(A.Host, A.Port.empty() ? kFirebirdPort : std::atoi(A.Port.c_str()), A.ConnectTimeout());
      } catch (const ERLError& E) {
        throw ERLError(RLMsg(TRLMsg::DbCannotOpen, d->DatabaseDescription(), d->Where(), E.what()));
      }
    if (!Db.open())
      throw ERLError(RLMsg(TRLMsg::DbCannotOpen, d->DatabaseDescription(), d->Where(), ErrorText(Db.lastError())));
    if (Driver.Client == TRLClientLibrary::clLibpq) d->KeepLibpqNotices(Db);
    d->Ordered = d->Statement;
    if (Driver.SqliteStatement) d->OrderTexts(Db);

    d->BeginSnapshot(Db);

    // Count first: a PostgreSQL connection streams one result at a time. A trailing
    // ORDER BY cannot change the count, and dropping it spares the database a sort;
    // one with a LIMIT, OFFSET or FETCH after it decides which rows come, and stays.
    QString Inner = d->Statement.trimmed();
    while (Inner.endsWith(QLatin1Char(';'))) Inner.chop(1);
    static const QRegularExpression TrailingOrder(QStringLiteral("\\border\\s+by\\b[^()'\"]*$"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression Limits(QStringLiteral("\\b(?:limit|offset|fetch)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch Order = TrailingOrder.match(Inner);
        Order.hasMatch() && !Order.captured(0).contains(Limits))
      Inner.truncate(Order.capturedStart(0));
    {
      QSqlQuery CountQuery(Db);
      CountQuery.setForwardOnly(true);
      if (!CountQuery.exec(QStringLiteral("select count(*) from (\n") + Inner + QStringLiteral("\n) as q")) ||
          !CountQuery.next())
        d->FailStatement(CountQuery.lastError());
      long long N = CountQuery.value(0).toLongLong();
      d->Count = N > INT_MAX ? INT_MAX : int(N);
    }

    if (AfterCount) AfterCount();
    // A statement read in ranges is sorted by their connections, not this one.
    if (Driver.SqliteStatement && !d->ChooseRanges(Db, ReadRanges)) d->ChooseSortThreads(Db, SortThreads);
    d->Execute();
    d->Columns.clear();
    for (auto& F : d->Fields) {
      const int C = d->ColumnOf(F->FieldName());
      if (C < 0)
        throw ERLError(RLMsg(TRLMsg::DbFieldMissing, F->FieldName(), d->Where()));
      d->Columns.push_back(C);
    }
    d->Active = true;
    d->KeepDigest = KeepDigest;
    d->Fetch();
  } catch (...) {
    d->Release();
    throw;
  }
}

void TQuery::OpenRows(std::shared_ptr<const TQueryRows> Rows) {
  if (d->Active) throw ERLInternalError("Cannot open a query on kept rows while it is open");
  if (!Rows) throw ERLInternalError("No rows to open the query on");
  if (Rows->FRows > 0 && size_t(Rows->FFields) != d->Fields.size())
    throw ERLInternalError("The kept rows have " + std::to_string(Rows->FFields) + " fields, the query " +
                   std::to_string(d->Fields.size()));
  for (auto& F : d->Fields) F->FUtf8 = Utf8Text;
  d->Kept = std::move(Rows);
  d->KeepDigest = false;  // a replay of rows read already: no reading to digest
  d->Count = d->Kept->FRows;
  d->Active = true;
  d->Row = -1;
  d->Eof = false;
  d->Fetch();
}

void TQueryRows::Append(const TQuery& Query) {
  const int N = Query.FieldCount();
  if (FFields < 0) FFields = N;
  if (N != FFields)
    throw ERLInternalError("A kept row of " + std::to_string(N) + " fields among rows of " + std::to_string(FFields));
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

int TQuery::ReadConnections() const {
  if (!d->Active || d->Eof) return 0;
  return d->Ranges ? d->Ranges->Size() : 1;
}

void TQuery::First() {
  if (!d->Active) throw ERLInternalError("Cannot move to the first row of a closed query");
  // Already there, or the result is empty; a one-row result read to its end
  // is read again.
  if (d->Row < 0 || (d->Row == 0 && !d->Eof)) return;
  if (d->Kept) {
    d->Row = -1;
    d->Eof = false;
    d->Fetch();
    return;
  }
  d->KeepDigest = KeepDigest;
  d->Execute();
  d->Fetch();
}

void TQuery::Next() {
  if (!d->Active) throw ERLInternalError("Cannot move to the next row of a closed query");
  if (!d->Eof) d->Fetch();
}

bool TQuery::Eof() const { return !d->Active || d->Eof; }

std::optional<TRowsDigest> TQuery::Digest() const {
  if (!d->Active || !d->Eof || !d->KeepDigest || d->Kept) return std::nullopt;
  return d->RowDigest;
}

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
