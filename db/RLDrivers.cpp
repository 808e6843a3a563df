// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLDrivers.h"

#include <algorithm>

namespace folha {

const std::vector<TRLDriver>& Drivers() {
  static const std::vector<TRLDriver> Table = {
      {.Name = "sqlite",
       .QtDriver = "QSQLITE",
       .Package = "libqt6sql6-sqlite",
       .Database = TRLDatabaseKind::dkFile,
       // collation=: a locale whose order the texts sort in, registered by the program.
       .Keys = {"database", "collation"},
       .OptionKeys = {{"collation", ""}},  // for the program itself (no option reaches Qt's driver)
       .Quoting = TRLOptionQuoting::oqNone,
       // Deferred: the snapshot is taken by the first read (the count) and held
       // until the connection closes.
       .Snapshot = "begin",
       .Probe = "select count(*) from sqlite_master",
       .SqliteStatement = true},
      {.Name = "postgresql",
       .QtDriver = "QPSQL",
       .Package = "libqt6sql6-psql",
       .Database = TRLDatabaseKind::dkServer,
       .Keys = {"database", "host", "port", "user", "service", "sslmode", "sslrootcert", "connect_timeout",
                "application_name"},
       .OptionKeys = {{"sslmode", "sslmode"},
                      {"sslrootcert", "sslrootcert"},
                      {"connect_timeout", "connect_timeout"},
                      {"application_name", "application_name"}},
       .Quoting = TRLOptionQuoting::oqLibpq,
       .Snapshot = "start transaction isolation level repeatable read, read only",
       .Probe = "select 1",
       .PasswordPlace = TRLMsg::AliasPasswordIntoPgpass,
       .Client = TRLClientLibrary::clLibpq},
      // The tables are copied into a private SQLite file, which nothing else writes.
      {.Name = "paradox",
       .QtDriver = "QSQLITE",
       .Package = "libqt6sql6-sqlite",
       .Database = TRLDatabaseKind::dkDirectory,
       .Keys = {"database"},
       .OptionKeys = {},
       .Quoting = TRLOptionQuoting::oqNone,
       .Snapshot = "",
       .Probe = "select count(*) from sqlite_master",
       .SqliteStatement = true},
      {.Name = "mariadb",
       .OtherNames = {"mysql"},
       .QtDriver = "QMYSQL",
       .Package = "libqt6sql6-mysql",
       .Database = TRLDatabaseKind::dkServer,
       .Keys = {"database", "host", "port", "user", "option_file", "connect_timeout", "ssl_ca", "ssl_capath",
                "ssl_cert", "ssl_key", "ssl_cipher"},
       .OptionKeys = {{"connect_timeout", "MYSQL_OPT_CONNECT_TIMEOUT"},
                      {"ssl_ca", "SSL_CA"},
                      {"ssl_capath", "SSL_CAPATH"},
                      {"ssl_cert", "SSL_CERT"},
                      {"ssl_key", "SSL_KEY"},
                      {"ssl_cipher", "SSL_CIPHER"}},
       .Quoting = TRLOptionQuoting::oqPlain,
       // InnoDB's snapshot, taken here rather than at the first read.
       .Snapshot = "start transaction with consistent snapshot, read only",
       .Probe = "select 1",
       .PasswordPlace = TRLMsg::AliasPasswordIntoMyCnf,
       .Client = TRLClientLibrary::clMariaDB},
      // database= is a file or an alias the server knows; without host= the
      // engine in the client library opens the file itself (embedded).
      {.Name = "firebird",
       .QtDriver = "QIBASE",
       .Package = "libqt6sql6-ibase",
       .Database = TRLDatabaseKind::dkServer,
       .Keys = {"database", "host", "port", "user", "role", "credentials_file", "connect_timeout"},
       .OptionKeys = {{"role", "ISC_DPB_SQL_ROLE_NAME"}},
       .Quoting = TRLOptionQuoting::oqPlain,
       .Snapshot = "",
       .SnapshotByDriver = true,
       .Probe = "select 1 from rdb$database",
       .PasswordPlace = TRLMsg::AliasPasswordIntoIscPassword,
       .Client = TRLClientLibrary::clFirebird},
      // database= names a DSN (the user's odbc.ini, the system's, or $ODBCINI): the
      // DSN holds the driver, the server and the credentials.
      {.Name = "odbc",
       .QtDriver = "QODBC",
       .Package = "libqt6sql6-odbc",
       .Database = TRLDatabaseKind::dkServer,
       .Keys = {"database", "user", "connect_timeout"},
       .OptionKeys = {{"connect_timeout", "SQL_ATTR_LOGIN_TIMEOUT"}},
       .Quoting = TRLOptionQuoting::oqPlain,
       .Snapshot = "",
       .SnapshotByDriver = true,
       .Probe = "",
       .PasswordPlace = TRLMsg::AliasPasswordIntoDsn,
       .Client = TRLClientLibrary::clOdbc},
  };
  return Table;
}

const TRLDriver* FindDriver(std::string_view Name) {
  for (const TRLDriver& D : Drivers())
    if (D.Name == Name || std::find(D.OtherNames.begin(), D.OtherNames.end(), Name) != D.OtherNames.end()) return &D;
  return nullptr;
}

std::string DriverNames() {
  std::string S;
  const auto& All = Drivers();
  for (size_t I = 0; I + 1 < All.size(); ++I) S += (I ? ", " : "") + std::string(All[I].Name);
  return All.size() < 2 ? S + std::string(All.back().Name) : RLMsg(TRLMsg::ListLastOr, S, All.back().Name);
}

}  // namespace folha
