// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A connection made, used and removed in one call, for the db tests' fixtures
// (their servers, and the files they fill). Needs Qt6::Sql and a QCoreApplication.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <string>
#include <vector>

namespace folha::test {

// Opens a connection of Qt's driver Driver under the name Name, set up by
// Configure(QSqlDatabase&), and runs Body(QSqlDatabase&) on it; the connection
// is gone afterwards. False, with Error, when it does not open; else Body's answer.
template <class FConfigure, class FBody>
bool WithConnection(const char* Driver, const QString& Name, std::string& Error, FConfigure&& Configure,
                    FBody&& Body) {
  bool Ok = false;
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QString::fromLatin1(Driver), Name);
    Configure(Db);
    if (Db.open())
      Ok = Body(Db);
    else
      Error = "cannot connect to " + Db.databaseName().toStdString() + ": " + Db.lastError().text().toStdString();
    Db.close();
  }
  QSqlDatabase::removeDatabase(Name);
  return Ok;
}

// Runs each statement on Db in turn; false, with Error naming it, at the first that fails.
inline bool ExecuteEach(QSqlDatabase& Db, const std::vector<std::string>& Sql, std::string& Error) {
  for (const std::string& S : Sql) {
    QSqlQuery Q(Db);
    if (!Q.exec(QString::fromStdString(S))) {
      Error = S + ": " + Q.lastError().text().toStdString();
      return false;
    }
  }
  return true;
}

}  // namespace folha::test
