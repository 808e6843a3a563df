// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Database aliases: named connections configured outside the program, one INI
// section per alias:
//
//   [VARKOSA]
//   driver=sqlite            ; sqlite, postgresql or paradox
//   database=varkosa.db      ; sqlite: the file (relative to the INI's folder)
//                            ; paradox: the directory of the table files
//                            ;   ("acadprod.DB"), relative like sqlite's file
//                            ; postgresql: the dbname; may also give host=, port=,
//                            ; user= or service= (a libpq service), and the libpq
//                            ; keys sslmode=, sslrootcert=, connect_timeout=,
//                            ; application_name=
//
// Passwords never live here: libpq reads them from ~/.pgpass or the service file.
// Alias names and keys are case-insensitive. Error messages are UTF-8.
#include <string>
#include <utility>
#include <vector>

#include "db/RLDrivers.h"

namespace folha {

struct TRLAlias {
  std::string Name;      // the section's name as written in the file
  std::string FileName;  // the alias file it was read from
  const TRLDriver* Driver = nullptr;  // never null in an alias read from a file
  std::string Database;  // sqlite: absolute file path; paradox: absolute directory;
                         // postgresql: dbname (may be empty with a service)
  std::string Host;      // postgresql: host name or socket directory
  std::string Port;
  std::string User;
  std::string Service;
  std::string OptionFile;  // mariadb: the client option file holding the password
  std::string CredentialsFile;  // firebird: the file holding ISC_USER and ISC_PASSWORD
  // The seconds connect_timeout= gives, else kDefaultConnectTimeout.
  int ConnectTimeout() const;
  std::string Timeout;  // connect_timeout= as given
  // The driver's option keys given (its OptionKeys, in that order), as key and value.
  std::vector<std::pair<std::string, std::string>> Options;
};

// The places searched when no alias file is given, in order: $FOLHA_ALIASES when
// set and not empty (then it is the only place), else $XDG_CONFIG_HOME/folha/aliases.ini
// (~/.config/folha/aliases.ini) and /etc/folha/aliases.ini.
std::vector<std::string> AliasFileCandidates();

// The alias file to read: Explicit when not empty (it must exist), else the first
// existing candidate. Throws ERLError listing the places looked when there is none.
std::string FindAliasFile(const std::string& Explicit);

// Reads alias Name from File. Throws ERLError for an unreadable file, an unknown
// alias, an unknown key (the message lists the known ones), an unknown driver, a
// key that looks like a password, or a missing database setting or file
// (a missing SQLite file is never created).
TRLAlias ReadAlias(const std::string& File, const std::string& Name);

// FindAliasFile followed by ReadAlias.
TRLAlias FindAlias(const std::string& Name, const std::string& ExplicitFile);

}  // namespace folha
