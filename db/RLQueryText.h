// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts the query's reading paths share (internal to db/).
#include <QRegularExpression>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <optional>
#include <string>
#include <vector>

#include "pages/RLCodec.h"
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

// The text a string field takes from a driver's value: UTF-8 whole
// (TQuery::Utf8Text), else Windows-1252.
inline std::string StringOf(const QVariant& Value, bool Utf8) {
  return Utf8 ? Value.toString().toStdString() : ToAnsi(Value.toString());
}

// One term of an ORDER BY of plain columns: "NOME", "p.NOME collate x desc".
struct TOrderTerm {
  QString Column;     // as written, qualified or not
  QString Collation;  // the explicit collate NAME, empty when none
  bool Desc = false;
};

// A statement ending in an ORDER BY of plain column terms (no number, no
// expression, no LIMIT after it), found after its trailing semicolons.
struct TTrailingOrder {
  QString Sql;             // the statement trimmed, without those semicolons
  QString Head;            // the text before the ORDER BY, trimmed
  qsizetype TermsAt = 0;   // where the terms begin in Sql
  std::vector<TOrderTerm> Terms;
};

// The one reading of a statement's trailing ORDER BY: the collation's rewrite,
// the sort threads' tie-break and the ranges' cuts all take it from here.
inline std::optional<TTrailingOrder> ParseTrailingOrder(const QString& Statement) {
  QString Sql = Statement.trimmed();
  while (Sql.endsWith(QLatin1Char(';'))) Sql = Sql.chopped(1).trimmed();
  static const QRegularExpression Tail(QStringLiteral("\\border\\s+by\\s+([A-Za-z0-9_.\\s,]+)$"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression Term(
      QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*(?:\\.[A-Za-z_][A-Za-z0-9_]*)?)"
                     "(?:\\s+collate\\s+([A-Za-z_][A-Za-z0-9_]*))?(?:\\s+(asc|desc))?$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch M = Tail.match(Sql);
  if (!M.hasMatch()) return std::nullopt;
  TTrailingOrder Order;
  Order.Head = Sql.left(M.capturedStart(0)).trimmed();
  Order.TermsAt = M.capturedStart(1);
  for (const QString& Text : M.captured(1).split(QLatin1Char(','))) {
    const QRegularExpressionMatch T = Term.match(Text.trimmed());
    // A number names a result column by place; LIMIT, NULLS FIRST and the like end up here too.
    if (!T.hasMatch()) return std::nullopt;
    Order.Terms.push_back({T.captured(1), T.captured(2), T.captured(3).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0});
  }
  Order.Sql = std::move(Sql);
  return Order;
}

}  // namespace folha
