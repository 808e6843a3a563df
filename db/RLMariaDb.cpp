// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLMariaDb.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include <mysql.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "db/RLClientLibrary.h"
#include "db/RLIniFile.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"

namespace folha {

namespace {

// The client library's calls, from the copy Qt's driver loaded: the program
// does not link it, so that it runs where no MariaDB client is installed.
struct TClient {
  // decltype only borrows the prototype from mysql.h and makes no reference to the function, so
  // nothing here needs the library at link time.
  decltype(&mysql_real_query) RealQuery = nullptr;
  decltype(&mysql_use_result) UseResult = nullptr;
  decltype(&mysql_fetch_row) FetchRow = nullptr;
  decltype(&mysql_fetch_lengths) FetchLengths = nullptr;
  decltype(&mysql_num_fields) NumFields = nullptr;
  decltype(&mysql_fetch_field_direct) FetchFieldDirect = nullptr;
  decltype(&mysql_free_result) FreeResult = nullptr;
  decltype(&mysql_error) Error = nullptr;
  decltype(&mysql_errno) Errno = nullptr;

  bool Load() {
    auto Get = [](auto& F, const char* Name) {
      F = reinterpret_cast<std::remove_reference_t<decltype(F)>>(LoadedClientSymbol("libmariadb.so", Name));
      return F != nullptr;
    };
    // The chain stops at the first name that is missing, which leaves the later pointers null;
    // Client() therefore drops a table whose Load fails.
    return Get(RealQuery, "mysql_real_query") && Get(UseResult, "mysql_use_result") &&
           Get(FetchRow, "mysql_fetch_row") && Get(FetchLengths, "mysql_fetch_lengths") &&
           Get(NumFields, "mysql_num_fields") && Get(FetchFieldDirect, "mysql_fetch_field_direct") &&
           Get(FreeResult, "mysql_free_result") && Get(Error, "mysql_error") && Get(Errno, "mysql_errno");
  }
};

// The calls, looked up once a process: Qt keeps a driver plugin, and the
// library under it, loaded until the program ends. Null while the library is
// not loaded (no QMYSQL connection yet), and looked up again then.
const TClient* Client() {
  // The lock covers both the test and the filling, so two threads asking at once cannot both set
  // Loaded.
  static std::mutex Mutex;
  static std::unique_ptr<const TClient> Loaded;
  std::lock_guard<std::mutex> Lock(Mutex);
  if (!Loaded) {
    auto C = std::make_unique<TClient>();
    // Loaded is set only by a complete table and is not replaced afterwards, so an Impl can keep
    // the raw pointer. After a failure the next call starts afresh.
    if (C->Load()) Loaded = std::move(C);
  }
  return Loaded.get();
}

}  // namespace

struct TMariaDbRows::Impl {
  const TClient* Client = nullptr;
  // Borrowed from Qt's driver and not closed here, so the QSqlDatabase connection must stay open
  // as long as the rows are in use.
  MYSQL* Connection = nullptr;
  MYSQL_RES* Result = nullptr;
  MYSQL_ROW Row = nullptr;
  // Belongs to the library and describes the current row only.
  unsigned long* Lengths = nullptr;
  std::vector<std::string> Names;
};

TMariaDbRows::TMariaDbRows(std::unique_ptr<Impl> P) : d(std::move(P)) {}

TMariaDbRows::~TMariaDbRows() {
  // Dropping a long result early still costs the transfer of its unread rows.
  if (d->Result) d->Client->FreeResult(d->Result);
}

std::unique_ptr<TMariaDbRows> TMariaDbRows::Execute(const QSqlDatabase& Db, const QString& Sql, std::string& Error,
                                                    int& ErrorCode) {
  ErrorCode = 0;
  auto P = std::make_unique<Impl>();
  const QVariant H = Db.driver() ? Db.driver()->handle() : QVariant();
  // Client() comes last, when the handle has shown that the QMYSQL driver is in use. A refusal
  // here leaves ErrorCode at 0, as no server was asked.
  if (!H.isValid() || qstrcmp(H.typeName(), "st_mysql*") != 0 || !(P->Client = Client())) {
    Error = "the MariaDB client library of Qt's QMYSQL driver cannot be reached";
    return nullptr;
  }
  // constData() points at the pointer stored in the variant, hence the one dereference.
  P->Connection = *static_cast<MYSQL* const*>(H.constData());
  const QByteArray Text = Sql.toUtf8();  // the connection's character set is utf8mb4 (Qt sets it)
  // UseResult also gives null for a statement without a result set, such as an UPDATE; the
  // connection then has no error text, and Error gets the words below with code 0.
  if (P->Client->RealQuery(P->Connection, Text.constData(), static_cast<unsigned long>(Text.size())) != 0 ||
      !(P->Result = P->Client->UseResult(P->Connection))) {
    Error = P->Client->Error(P->Connection);
    ErrorCode = int(P->Client->Errno(P->Connection));
    if (Error.empty()) Error = "the statement gave no rows";
    return nullptr;
  }
  const unsigned N = P->Client->NumFields(P->Result);
  for (unsigned I = 0; I < N; ++I) {
    const MYSQL_FIELD* F = P->Client->FetchFieldDirect(P->Result, I);
    // A missing name is kept as an empty one, so that an index into Names stays the index into
    // Row.
    P->Names.emplace_back(F && F->name ? F->name : "");
  }
  return std::unique_ptr<TMariaDbRows>(new TMariaDbRows(std::move(P)));
}

int TMariaDbRows::Column(std::string_view Name) const {
  // Folds ASCII letters only, whatever the locale; other bytes must match exactly. Of two columns
  // with the same name the first is found.
  auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
  for (size_t I = 0; I < d->Names.size(); ++I) {
    const std::string& N = d->Names[I];
    // The sizes are compared first because std::equal would otherwise read past the end of a
    // shorter Name.
    if (N.size() == Name.size() &&
        std::equal(N.begin(), N.end(), Name.begin(), [&](char A, char B) { return Lower(A) == Lower(B); }))
      return int(I);
  }
  return -1;
}

bool TMariaDbRows::Next(std::string& Error) {
  // Views that Text gave for the previous row end here.
  d->Row = d->Client->FetchRow(d->Result);
  if (!d->Row) {
    // The end, or a failure: the connection tells which.
    if (d->Client->Errno(d->Connection) != 0) Error = d->Client->Error(d->Connection);
    // Error is untouched at a normal end, so the caller must pass it in empty to tell the two
    // apart. Row stays null, and IsNull then answers true.
    return false;
  }
  d->Lengths = d->Client->FetchLengths(d->Result);
  return true;
}

// Also true before the first Next. C is not checked against the column count, so a -1 from Column
// must be caught by the caller.
bool TMariaDbRows::IsNull(int C) const { return !d->Row || !d->Row[C]; }

std::string_view TMariaDbRows::Text(int C) const {
  if (IsNull(C)) return {};
  // The length lets a value with zero bytes inside come through whole.
  return std::string_view(d->Row[C], d->Lengths ? d->Lengths[C] : std::strlen(d->Row[C]));
}

// ---------------------------------------------------------------------------
// The option file

namespace {

// A value as the client reads it: quoted ('...' or "...") with backslash escapes,
// or bare up to a comment that follows white space.
std::string OptionValue(const std::string& Raw) {
  std::string V = Trim(Raw);
  std::string Out;
  if (!V.empty() && (V[0] == '\'' || V[0] == '"')) {
    const char Quote = V[0];
    // Stops at the closing quote and ignores what follows: 'a#b' c gives a#b.
    for (size_t I = 1; I < V.size() && V[I] != Quote; ++I) {
      if (V[I] == '\\' && I + 1 < V.size()) {
        // Stepping over the escaped character keeps an escaped quote from ending the value. A
        // letter without a meaning of its own stands for itself: \x gives x.
        const char E = V[++I];
        Out += E == 'n' ? '\n' : E == 't' ? '\t' : E == 'r' ? '\r' : E == 'b' ? '\b' : E == 's' ? ' ' : E;
      } else {
        Out += V[I];
      }
    }
    return Out;
  }
  // ab#c #d gives ab#c, as the first # has no white space before it. Backslashes in a bare value
  // stay as they are.
  for (size_t I = 0; I < V.size(); ++I)
    if (V[I] == '#' && I > 0 && (V[I - 1] == ' ' || V[I - 1] == '\t')) return Trim(V.substr(0, I));
  return V;
}

}  // namespace

TMariaDbOptions ReadMariaDbOptionFile(const std::string& Given) {
  std::string File = Given;
  if (File.empty()) {
    const char* Home = std::getenv("HOME");
    if (!Home || !*Home) return {};
    File = std::string(Home) + "/.my.cnf";
    struct stat St;
    if (::stat(File.c_str(), &St) != 0) return {};  // the client's usual file is optional
  }
  struct stat St;
  // The usual file, once found, goes through the same checks as a given one. stat follows symbolic
  // links, so the target is what gets judged.
  if (::stat(File.c_str(), &St) != 0) throw ERLError(RLMsg(TRLMsg::MariaDbOptionFileMissing, File));
  if (!S_ISREG(St.st_mode)) throw ERLError(RLMsg(TRLMsg::MariaDbOptionFileNotAFile, File));
  if (St.st_mode & S_IWOTH) throw ERLError(RLMsg(TRLMsg::MariaDbOptionFileWritable, File));
  TMariaDbOptions O;
  // Entries ahead of the first group header are ignored.
  bool InGroup = false;
  TIniLines Lines;
  Lines.Comments = "#;!";
  Lines.Section = [&](const std::string& Group) {
    InGroup = Group == "client" || Group == "client-server" || Group == "client-mariadb";
  };
  Lines.Entry = [&](std::string Key, const std::string* Value) {
    if (!InGroup) return;
    for (char& C : Key)
      if (C == '-') C = '_';
    // Each entry overwrites the one before, and a key without a value sets the text back to empty.
    if (Key == "password")
      O.Password = Value ? OptionValue(*Value) : std::string();
    else if (Key == "user")
      O.User = Value ? OptionValue(*Value) : std::string();
  };
  if (!ReadIniLines(File, Lines)) throw ERLError(RLMsg(TRLMsg::MariaDbOptionFileUnreadable, File));
  return O;
}

}  // namespace folha
