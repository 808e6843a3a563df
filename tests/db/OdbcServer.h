// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A private ODBC configuration for one test process: a DSN file of its own
// (ODBCINI) and no system one (ODBCSYSINI, an empty folder), set before the
// first connection, with DSNs naming Debian's drivers by their files.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <string>

namespace folha::test {

class TOdbcConfig {
public:
  TOdbcConfig() {
    setenv("ODBCINI", (Dir() + "/odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", Dir().c_str(), 1);
    std::ofstream(Dir() + "/odbcinst.ini");
    std::ofstream(Dir() + "/odbc.ini");
  }

  // The file of an installed ODBC driver ("libsqlite3odbc.so", "psqlodbcw.so"),
  // in the system's library folder of this machine's architecture; empty if none.
  static std::string DriverFile(const char* Name) {
    for (const QString& Sub : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      const QString F = QStringLiteral("/usr/lib/") + Sub + QStringLiteral("/odbc/") + QString::fromUtf8(Name);
      if (QFileInfo::exists(F)) return F.toStdString();
    }
    return {};
  }

  // Adds DSN Name with the given "key=value" lines.
  void AddDsn(const std::string& Name, const std::string& Lines) {
    std::ofstream(Dir() + "/odbc.ini", std::ios::app) << "[" << Name << "]\n" << Lines << "\n";
  }

  std::string Dir() const { return FTmp.path().toStdString(); }

private:
  QTemporaryDir FTmp;
};

}  // namespace folha::test
