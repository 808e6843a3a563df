// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The database drivers an alias may name, one entry each: what the alias file
// may say for it, which Qt driver reads it, how its options reach that driver,
// and how the count and the rows of a query are read in one snapshot.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/RLMessages.h"

namespace folha {

// What a driver's database setting names, and so how the alias checks it.
enum class TRLDatabaseKind {
  dkFile,       // a database file, relative to the alias file; never created
  dkDirectory,  // a folder of table files, relative to the alias file
  dkServer      // a name the server knows (may be empty with a service)
};

// How a driver's option values are written into Qt's connect option string.
enum class TRLOptionQuoting {
  oqNone,   // not passed on
  oqLibpq,  // key='value', with \ and ' escaped as libpq reads them
  oqPlain   // OPTION=value, as Qt passes it on (a value cannot hold ';')
};

// An alias key passed on to the driver, and the name of the driver's option.
struct TRLOptionKey {
  std::string_view Key, Option;
};

enum class TRLClientLibrary { clNone, clLibpq, clMariaDB, clFirebird, clOdbc };

struct TRLDriver {
  std::string_view Name;                          // driver= in the alias file (lower case)
  std::vector<std::string_view> OtherNames = {};  // accepted for it too
  std::string_view QtDriver;                      // Qt's SQL driver that reads it
  std::string_view Package;                       // the Debian package holding QtDriver
  TRLDatabaseKind Database;
  // The keys an alias of this driver may hold besides driver=, in the order a
  // message lists them after "driver".
  std::vector<std::string_view> Keys;
  // The keys among them passed on to the driver's connect options as they are
  // (connect_timeout, when the alias has none, as kDefaultConnectTimeout).
  std::vector<TRLOptionKey> OptionKeys;
  TRLOptionQuoting Quoting;
  // The statement that begins the read transaction the count and the rows are
  // read in; empty when the database cannot change under the query.
  std::string_view Snapshot;
  // The snapshot is the driver's own transaction (QSqlDatabase::transaction):
  // Firebird's default one is a snapshot, and Qt's driver must know of it.
  bool SnapshotByDriver = false;
  // A statement any database of this kind answers: when it fails too, the
  // database itself is at fault, not the query.
  std::string_view Probe;
  // The message that says where a password goes instead of the alias file (%1
  // the alias, %2 the key); none where the database has no password.
  std::optional<TRLMsg> PasswordPlace = std::nullopt;
  // Rows may be read straight from SQLite's statement (a sqlite3_stmt* handle).
  bool SqliteStatement = false;
  // The client library under the Qt driver, reached through the driver's handle
  // where Qt leaves something out (libpq's notices would go to the standard error).
  TRLClientLibrary Client = TRLClientLibrary::clNone;
};

// Seconds a connection may take before it is given up, unless the alias says.
constexpr int kDefaultConnectTimeout = 10;

// Every driver, in the order messages list them.
const std::vector<TRLDriver>& Drivers();

// The driver called Name (lower case) or one of its other names, or nullptr.
const TRLDriver* FindDriver(std::string_view Name);

// "sqlite, postgresql or paradox": the names for a message, in its language.
std::string DriverNames();

}  // namespace folha
