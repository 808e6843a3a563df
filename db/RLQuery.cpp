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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <sqlite3.h>

#include "db/RLAliases.h"
#include "db/RLParadox.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"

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
  char Buf[64];
  // "-d.dddddddddddddde+XX", correctly rounded (and much faster than printf).
  *std::to_chars(Buf, Buf + sizeof Buf - 1, V, std::chars_format::scientific, 14).ptr = 0;
  const char* P = Buf;
  bool Negative = false;
  if (*P == '-') {
    Negative = true;
    ++P;
  }
  std::string Digits;
  for (; *P && *P != 'e'; ++P)
    if (*P >= '0' && *P <= '9') Digits += *P;
  int Exp = *P == 'e' ? std::atoi(P + 1) : 0;  // value = d.ddd * 10^Exp
  while (Digits.size() > 1 && Digits.back() == '0') Digits.pop_back();

  std::string Out = Negative ? "-" : "";
  const int IntDigits = Exp + 1;
  if (IntDigits > 15 || IntDigits < -3) {
    Out += Digits[0];
    if (Digits.size() > 1) Out += DecimalSep + Digits.substr(1);
    Out += "E" + std::to_string(Exp);
  } else if (IntDigits > 0) {
    if (int(Digits.size()) <= IntDigits) {
      Out += Digits + std::string(size_t(IntDigits) - Digits.size(), '0');
    } else {
      Out += Digits.substr(0, size_t(IntDigits)) + DecimalSep + Digits.substr(size_t(IntDigits));
    }
  } else {
    Out += "0" + DecimalSep + std::string(size_t(-IntDigits), '0') + Digits;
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
// The decimal separator of the locale in effect, asked of the locale again only
// when it changes: the system locale answers slowly, and this runs per value.
const std::string& DecimalSeparator() {
  thread_local QLocale Cached;
  thread_local std::string Separator = ToAnsi(Cached.decimalPoint());
  const QLocale Locale;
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
  return FormatGeneral(FFloat, DecimalSeparator());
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

  std::string Where() const { return "alias \"" + Alias.Name + "\" in " + Alias.FileName; }
  std::string DatabaseDescription() const {
    if (Alias.Driver == "sqlite") return Alias.Database;
    if (Alias.Driver == "paradox") return "the table directory " + Alias.Database;
    return "database \"" + (Alias.Database.empty() ? "service " + Alias.Service : Alias.Database) + "\"";
  }
  // SQLite rows after the first are read straight from the statement that Qt
  // prepared: Qt's result would turn every column into a QVariant first.
  sqlite3_stmt* Direct = nullptr;
  std::string DirectError;  // a failed read, given again by each later read (as Qt does)

  [[noreturn]] void FailStatement(const QSqlError& E);
  void Execute();
  void Fetch();
  bool FetchDirect();
  void SetFieldFrom(TField& F, const QVariant& V);
  void Release();
};

void TQuery::Impl::Release() {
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

void TQuery::Impl::Execute() {
  Rows = std::make_unique<QSqlQuery>(QSqlDatabase::database(Connection, false));
  Rows->setForwardOnly(true);  // stream the rows; never cache the whole result
  Rows->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
  Direct = nullptr;
  DirectError.clear();
  if (!Rows->exec(Statement)) FailStatement(Rows->lastError());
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
    if (!Ok)
      throw ERLError("Field \"" + F.FieldName() + "\" holds \"" + V.toString().toStdString() +
                     "\", which is not a number (" + Where() + ")");
    F.SetFloat(D);
  }
}

// The next row from the statement itself, each column taken as Qt's SQLite
// driver would give it (text through UTF-16, numbers as 64-bit integers or
// doubles); false at the end.
bool TQuery::Impl::FetchDirect() {
  const int Res = sqlite3_step(Direct);
  if (Res == SQLITE_DONE) return false;
  if (Res != SQLITE_ROW) {
    // As the driver reports it: the connection's message and "Unable to fetch row".
    const int Code = sqlite3_reset(Direct);
    sqlite3* Db = sqlite3_db_handle(Direct);
    const QSqlError E(QStringLiteral("Unable to fetch row"),
                      QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(Db))),
                      QSqlError::ConnectionError, QString::number(Res == SQLITE_ERROR ? Code : Res));
    DirectError = "Reading a row from " + Where() + " failed: " + ErrorText(E);
    throw ERLError(DirectError);
  }
  for (size_t I = 0; I < Fields.size(); ++I) {
    TField& F = *Fields[I];
    const int C = Columns[I];
    switch (sqlite3_column_type(Direct, C)) {
      case SQLITE_NULL:
        F.SetNull();
        break;
      case SQLITE_INTEGER:
        if (F.Kind() == TFieldKind::fkFloat)
          F.SetFloat(static_cast<double>(sqlite3_column_int64(Direct, C)));
        else
          SetFieldFrom(F, QVariant(static_cast<qlonglong>(sqlite3_column_int64(Direct, C))));
        break;
      case SQLITE_FLOAT:
        if (F.Kind() == TFieldKind::fkFloat)
          F.SetFloat(sqlite3_column_double(Direct, C));
        else
          SetFieldFrom(F, QVariant(sqlite3_column_double(Direct, C)));
        break;
      case SQLITE_BLOB:
        SetFieldFrom(F, QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(Direct, C)),
                                            sqlite3_column_bytes(Direct, C))));
        break;
      default: {
        if (F.Kind() == TFieldKind::fkString) {
          // Well-formed UTF-8 (what a table normally holds) gives the same
          // Windows-1252 text as its UTF-16 form, without that detour.
          const auto* Utf8 = sqlite3_column_text(Direct, C);
          const int Bytes = sqlite3_column_bytes(Direct, C);
          const std::string_view Text(reinterpret_cast<const char*>(Utf8), Utf8 ? size_t(Bytes) : 0);
          if (Utf8 && WellFormedUtf8(Text)) {
            F.SetString(Utf8ToAnsi(Text));
            break;
          }
        }
        const auto* Text = static_cast<const QChar*>(sqlite3_column_text16(Direct, C));
        const qsizetype Length = sqlite3_column_bytes16(Direct, C) / qsizetype(sizeof(QChar));
        if (F.Kind() == TFieldKind::fkString)
          F.SetString(ToAnsi(QString::fromRawData(Text, Length)));  // no copy of the column
        else
          SetFieldFrom(F, QVariant(QString(Text, Length)));
        break;
      }
    }
  }
  return true;
}

void TQuery::Impl::Fetch() {
  // The first row Qt has already read while executing: it comes through Qt.
  if (Direct && Row >= 0) {
    if (!DirectError.empty()) throw ERLError(DirectError);
    if (!FetchDirect()) {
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

void TQuery::Close() { d->Release(); }

bool TQuery::Active() const { return d->Active; }

int TQuery::RecordCount() const { return d->Active ? d->Count : 0; }

void TQuery::First() {
  if (!d->Active) throw ERLError("Cannot move to the first row of a closed query");
  if (d->Row <= 0) return;  // already there, or the result is empty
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
