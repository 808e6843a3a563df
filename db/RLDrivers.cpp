// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLDrivers.h"

namespace folha {

const std::vector<TRLDriver>& Drivers() {
  static const std::vector<TRLDriver> Table = {
      {"sqlite",
       "QSQLITE",
       "libqt6sql6-sqlite",
       TRLDatabaseKind::dkFile,
       {"database"},
       {},
       TRLOptionQuoting::oqNone,
       // Deferred: the snapshot is taken by the first read (the count) and held
       // until the connection closes.
       "begin",
       "select count(*) from sqlite_master",
       std::nullopt,
       true},
      {"postgresql",
       "QPSQL",
       "libqt6sql6-psql",
       TRLDatabaseKind::dkServer,
       {"database", "host", "port", "user", "service", "sslmode", "sslrootcert", "connect_timeout", "application_name"},
       {"sslmode", "sslrootcert", "connect_timeout", "application_name"},
       TRLOptionQuoting::oqLibpq,
       "start transaction isolation level repeatable read, read only",
       "select 1",
       TRLMsg::AliasPasswordIntoPgpass,
       false},
      // The tables are copied into a private SQLite file, which nothing else writes.
      {"paradox",
       "QSQLITE",
       "libqt6sql6-sqlite",
       TRLDatabaseKind::dkDirectory,
       {"database"},
       {},
       TRLOptionQuoting::oqNone,
       "",
       "select count(*) from sqlite_master",
       std::nullopt,
       true},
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
