// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts the query's reading paths share (internal to db/).
#include <QSqlError>
#include <QVariant>

#include <string>

namespace folha {

// A driver's error as one line: the database's words, with the driver's after
// them when they add something.
inline std::string ErrorText(const QSqlError& E) {
  QString Db = E.databaseText().trimmed(), Drv = E.driverText().trimmed();
  QString T = Db.isEmpty()
                  ? Drv
                  : (Drv.isEmpty() || Db.contains(Drv) ? Db : Db + QStringLiteral(" (") + Drv + QStringLiteral(")"));
  return T.isEmpty() ? std::string("unknown error") : T.toStdString();
}

// The error of a numeric field whose value does not read as a number, on either
// reading path.
inline std::string NotANumberText(const std::string& Field, const QVariant& Value, const std::string& Where) {
  return "Field \"" + Field + "\" holds \"" + Value.toString().toStdString() + "\", which is not a number (" + Where +
         ")";
}

}  // namespace folha
