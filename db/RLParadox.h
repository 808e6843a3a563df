// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paradox table files read in place. Other software keeps writing these tables, so
// each query run copies the tables its statement names into a private temporary
// SQLite database and runs the statement there unchanged.
#include <string>
#include <utility>
#include <vector>

namespace folha {

// The table file for Table in Dir: "<Table>.DB" matched case-insensitively, as the
// files come from Windows; empty when there is none.
std::string FindParadoxTable(const std::string& Dir, const std::string& Table);

// The names after FROM and JOIN in Statement, each once (lower case).
std::vector<std::string> StatementTables(const std::string& Statement);

// A SQLite database file in QDir::tempPath(), created exclusively with mode 0600 and
// removed when the object goes (also at exit and on the usual signals).
class TRLParadoxTempDb {
public:
  TRLParadoxTempDb();  // throws ERLError when the file cannot be created
  ~TRLParadoxTempDb();
  TRLParadoxTempDb(const TRLParadoxTempDb&) = delete;
  TRLParadoxTempDb& operator=(const TRLParadoxTempDb&) = delete;
  const std::string& FileName() const { return FFileName; }

  // Copies the table file File into table Name, streaming its records within one
  // transaction. Text is decoded from the table's code page. Throws ERLError naming
  // the file when it is locked or unreadable, damaged, or not a Paradox table.
  void LoadTable(const std::string& File, const std::string& Name);

  // The collations the copy's columns name, as a name and its locale (empty: the
  // root order), for the connection that reads the copy to register.
  const std::vector<std::pair<std::string, std::string>>& Collations() const { return FCollations; }

private:
  std::string FFileName;
  std::vector<std::pair<std::string, std::string>> FCollations;
};

}  // namespace folha
