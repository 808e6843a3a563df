// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts the query's reading paths share (internal to db/).
#include <QSqlError>
#include <QVariant>

#include <string>

#include "pages/RLMessages.h"

namespace folha {

// A driver's error as one line: the database's words, with the driver's after
// them when they add something.
inline std::string ErrorText(const QSqlError& E) {
  QString Db = E.databaseText().trimmed(), Drv = E.driverText().trimmed();
  // Qt's PostgreSQL driver ends the text with the SQL state in brackets, empty
  // when the connection is gone.
  if (Db.endsWith(QStringLiteral("()"))) Db = Db.chopped(2).trimmed();
  QString T = Db.isEmpty()
                  ? Drv
                  : (Drv.isEmpty() || Db.contains(Drv) ? Db : Db + QStringLiteral(" (") + Drv + QStringLiteral(")"));
  return T.isEmpty() ? RLMsg(TRLMsg::DbUnknownError) : T.toStdString();
}

// The number a value stands for in a number field: text (or a blob) that does
// not read as one, empty included, stands for 0, as a cost that cannot be read
// prints.
inline double NumberOf(const QVariant& Value) {
  bool Ok = false;
  const double D = Value.toDouble(&Ok);
  return Ok ? D : 0;
}

}  // namespace folha
