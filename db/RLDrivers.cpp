// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLDrivers.h"

namespace folha {

const std::vector<TRLDriver>& Drivers() {
  static const std::vector<TRLDriver> Table = {
      {.Name = "sqlite",
       .QtDriver = "QSQLITE",
       .Package = "libqt6sql6-sqlite",
       .Database = TRLDatabaseKind::dkFile,
       // collation=: a locale whose order the texts sort in, registered by the program.
       .Keys = {"database", "collation"},
       .OptionKeys = {"collation"},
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
       .OptionKeys = {"sslmode", "sslrootcert", "connect_timeout", "application_name"},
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
  };
  return Table;
}

const TRLDriver* FindDriver(std::string_view Name) {
  for (const TRLDriver& D : Drivers())
    if (D.Name == Name) return &D;
  return nullptr;
}

std::string DriverNames() {
  std::string S;
  const auto& All = Drivers();
  for (size_t I = 0; I + 1 < All.size(); ++I) S += (I ? ", " : "") + std::string(All[I].Name);
  return All.size() < 2 ? S + std::string(All.back().Name) : RLMsg(TRLMsg::ListLastOr, S, All.back().Name);
}

}  // namespace folha
