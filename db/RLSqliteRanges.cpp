// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLSqliteRanges.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "db/RLSqliteReader.h"
#include "pages/RLError.h"

namespace folha {

namespace {

constexpr int kSamples = 1024;  // rows looked at to place the cuts
constexpr int kSamplesPerRange = 8;  // fewer sampled rows a range: fewer ranges

// Where the condition of the statement's own WHERE begins (after the keyword),
// or -1 when it has none: words inside quotes, brackets, comments and
// parentheses are not the statement's.
qsizetype WhereConditionAt(const QString& Head) {
  qsizetype Found = -1;
  int Depth = 0;
  const qsizetype N = Head.size();
  auto IsWord = [](QChar C) { return C.isLetterOrNumber() || C == QLatin1Char('_') || C == QLatin1Char('$'); };
  for (qsizetype I = 0; I < N; ++I) {
    const QChar C = Head[I];
    if (C == QLatin1Char('\'') || C == QLatin1Char('"') || C == QLatin1Char('`') || C == QLatin1Char('[')) {
      const QChar Close = C == QLatin1Char('[') ? QLatin1Char(']') : C;
      for (++I; I < N && Head[I] != Close; ++I) {}
    } else if (C == QLatin1Char('-') && I + 1 < N && Head[I + 1] == QLatin1Char('-')) {
      while (I < N && Head[I] != QLatin1Char('\n')) ++I;
    } else if (C == QLatin1Char('/') && I + 1 < N && Head[I + 1] == QLatin1Char('*')) {
      const qsizetype End = Head.indexOf(QStringLiteral("*/"), I + 2);
      I = End < 0 ? N : End + 1;
    } else if (C == QLatin1Char('(')) {
      ++Depth;
    } else if (C == QLatin1Char(')')) {
      --Depth;
    } else if (IsWord(C)) {
      qsizetype E = I;
      while (E < N && IsWord(Head[E])) ++E;
      if (Depth == 0 && E - I == 5 && Head.mid(I, 5).compare(QLatin1String("where"), Qt::CaseInsensitive) == 0)
        Found = E;
      I = E - 1;
    }
  }
  return Found;
}

// A sampled key value kept beyond its statement.
struct TValueHolder {
  sqlite3_value* V = nullptr;
  explicit TValueHolder(const sqlite3_value* From) : V(sqlite3_value_dup(From)) {}
  TValueHolder(TValueHolder&& O) noexcept : V(O.V) { O.V = nullptr; }
  TValueHolder& operator=(TValueHolder&& O) noexcept {
    std::swap(V, O.V);
    return *this;
  }
  ~TValueHolder() { sqlite3_value_free(V); }
  bool Null() const { return sqlite3_value_type(V) == SQLITE_NULL; }
};
using TKey = std::vector<TValueHolder>;

// Whether two keys are the same values (a cut equal to the one before would
// give an empty range).
bool SameKey(const TKey& A, const TKey& B) {
  for (size_t I = 0; I < A.size(); ++I) {
    sqlite3_value* X = A[I].V;
    sqlite3_value* Y = B[I].V;
    const int T = sqlite3_value_type(X);
    if (T != sqlite3_value_type(Y)) return false;
    switch (T) {
      case SQLITE_NULL: break;
      case SQLITE_INTEGER:
        if (sqlite3_value_int64(X) != sqlite3_value_int64(Y)) return false;
        break;
      case SQLITE_FLOAT:
        if (sqlite3_value_double(X) != sqlite3_value_double(Y)) return false;
        break;
      default: {
        const void* P = T == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(X)) : sqlite3_value_blob(X);
        const int Nx = sqlite3_value_bytes(X);
        const void* Q = T == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(Y)) : sqlite3_value_blob(Y);
        const int Ny = sqlite3_value_bytes(Y);
        if (Nx != Ny || (Nx > 0 && std::memcmp(P, Q, size_t(Nx)) != 0)) return false;
      }
    }
  }
  return true;
}

// The condition that a row's key sorts after Cut (After) or at or before it,
// as the ORDER BY sorts: its collations, its directions, NULL first in an
// ascending term and last in a descending one. The column is taken as +column,
// which has no affinity (so a value is compared as it is stored, as the sort
// compares it) but keeps the column's collation. A cut's NULL parts are
// written into the text; the others are the parameters ?First and on.
QString KeyCondition(const std::vector<TOrderTerm>& Terms, const QStringList& Columns, const TKey& Cut, bool After,
                     int First) {
  QString Rest;
  for (int I = int(Terms.size()) - 1; I >= 0; --I) {
    const TOrderTerm& T = Terms[size_t(I)];
    QString E = QStringLiteral("+") + Columns[I];
    if (!T.Collation.isEmpty()) E += QStringLiteral(" collate ") + T.Collation;
    const QString P = QStringLiteral("?%1").arg(First + I);
    const bool Null = Cut[size_t(I)].Null();
    const bool Last = I + 1 == int(Terms.size());
    // The value lies strictly on the wanted side of the cut's (after it, or
    // before it), or on the last term of an "at or before" also equal to it.
    // Ascending, NULL comes first; descending, last: a later value is larger
    // in one and smaller in the other.
    const bool OrEqual = Last && !After;
    const bool Larger = After != T.Desc;
    QString Side;
    if (Null) {
      // Every other value is larger than NULL: it lies on the wanted side
      // when that is the larger one.
      if (OrEqual) Side = Larger ? QStringLiteral("1") : E + QStringLiteral(" is null");
      else Side = Larger ? E + QStringLiteral(" is not null") : QStringLiteral("0");
    } else {
      const QString Cmp = E + (Larger ? QStringLiteral(" >") : QStringLiteral(" <")) +
                          (OrEqual ? QStringLiteral("= ") : QStringLiteral(" ")) + P;
      // A NULL value is smaller than the cut's: on the wanted side when that is the smaller one.
      Side = Larger ? QStringLiteral("(") + E + QStringLiteral(" is not null and ") + Cmp + QStringLiteral(")")
                    : QStringLiteral("(") + E + QStringLiteral(" is null or ") + Cmp + QStringLiteral(")");
    }
    if (Last) {
      Rest = Side;
      continue;
    }
    const QString Equal = Null ? E + QStringLiteral(" is null") : E + QStringLiteral(" is ") + P;
    Rest = QStringLiteral("(") + Side + QStringLiteral(" or (") + Equal + QStringLiteral(" and ") + Rest +
           QStringLiteral("))");
  }
  return Rest;
}

}  // namespace

TSqliteRanges::~TSqliteRanges() {
  for (TRange& R : FRanges) {
    sqlite3_finalize(R.Stmt);
    sqlite3_close_v2(R.Db);  // ends its read transaction
  }
}

void TSqliteRanges::Interrupt() {
  for (TRange& R : FRanges) sqlite3_interrupt(R.Db);
}

std::unique_ptr<TSqliteRanges> TSqliteRanges::Plan(QSqlDatabase& Db, const QString& Ordered, int Wanted,
                                                   const TOpener& Open) {
  if (Wanted < 2) return nullptr;
  sqlite3* Main = SqliteHandle(Db);
  if (!Main) return nullptr;
  const std::optional<TTrailingOrder> Order = ParseTrailingOrder(Ordered);
  QString Table;
  if (!Order || RowidTieBreak(Db, Ordered, &Table).isEmpty()) return nullptr;
  {
    // A WAL database lets a writer commit while we read: each connection would
    // begin in the state of its own moment. This SQLite has no way to share one
    // snapshot between connections, so such a database is read by one.
    QSqlQuery Mode(Db);
    if (!Mode.exec(QStringLiteral("pragma journal_mode")) || !Mode.next() ||
        Mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
      return nullptr;
  }

  // The cuts compare the table's columns: every ORDER BY name must be one,
  // not a result column's name for something else.
  QStringList Columns;
  {
    sqlite3_stmt* Probe = nullptr;
    const QByteArray Head = Order->Head.toUtf8();
    if (sqlite3_prepare_v2(Main, Head.constData(), int(Head.size()), &Probe, nullptr) != SQLITE_OK || !Probe) {
      sqlite3_finalize(Probe);
      return nullptr;
    }
    bool Plain = true;
    for (const TOrderTerm& T : Order->Terms) {
      QString C = T.Column;
      const qsizetype Dot = C.indexOf(QLatin1Char('.'));
      if (Dot >= 0) {
        if (C.left(Dot).compare(Table, Qt::CaseInsensitive) != 0) Plain = false;
        C = C.mid(Dot + 1);
      }
      for (int I = 0; I < sqlite3_column_count(Probe); ++I) {
        const char* Name = sqlite3_column_name(Probe, I);
        if (!Name || C.compare(QString::fromUtf8(Name), Qt::CaseInsensitive) != 0) continue;
        const char* Origin = sqlite3_column_origin_name(Probe, I);
        const char* Of = sqlite3_column_table_name(Probe, I);
        if (!Origin || !Of || C.compare(QString::fromUtf8(Origin), Qt::CaseInsensitive) != 0 ||
            Table.compare(QString::fromUtf8(Of), Qt::CaseInsensitive) != 0)
          Plain = false;
      }
      Columns << C;
    }
    sqlite3_finalize(Probe);
    if (!Plain) return nullptr;
  }

  // The cuts: keys of rows spread over the table, in the statement's order.
  std::vector<TKey> Sample;
  {
    QString Terms;
    for (size_t I = 0; I < Order->Terms.size(); ++I) {
      const TOrderTerm& T = Order->Terms[I];
      Terms += (I ? QStringLiteral(", ") : QString()) + Columns[qsizetype(I)] +
               (T.Collation.isEmpty() ? QString() : QStringLiteral(" collate ") + T.Collation) +
               (T.Desc ? QStringLiteral(" desc") : QString());
    }
    // The table's name as the plan gave it: a plain identifier. Each bound is
  // asked apart: asked together they are found by a scan of the whole table.
    const QString Quoted = QLatin1Char('"') + Table + QLatin1Char('"');
    QSqlQuery Bounds(Db);
    if (!Bounds.exec(QStringLiteral("select (select min(rowid) from %1), (select max(rowid) from %1)").arg(Quoted)) || !Bounds.next() ||
        Bounds.value(0).isNull())
      return nullptr;
    const qlonglong Low = Bounds.value(0).toLongLong(), High = Bounds.value(1).toLongLong();
    const qlonglong Step = std::max<qlonglong>(1, (High - Low) / kSamples);
    const QByteArray Sql = (QStringLiteral("with recursive folha_sample(r) as (select ?1 union all select r + ?2 from "
                                           "folha_sample where r + ?2 <= ?3) select ") +
                            Columns.join(QStringLiteral(", ")) + QStringLiteral(" from ") + Quoted +
                            QStringLiteral(" where rowid in folha_sample order by ") + Terms)
                               .toUtf8();
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(Main, Sql.constData(), int(Sql.size()), &S, nullptr) != SQLITE_OK || !S) {
      sqlite3_finalize(S);
      return nullptr;
    }
    sqlite3_bind_int64(S, 1, Low);
    sqlite3_bind_int64(S, 2, Step);
    sqlite3_bind_int64(S, 3, High);
    int Res;
    while ((Res = sqlite3_step(S)) == SQLITE_ROW) {
      TKey K;
      for (int I = 0; I < int(Columns.size()); ++I) K.emplace_back(sqlite3_column_value(S, I));
      Sample.push_back(std::move(K));
    }
    sqlite3_finalize(S);
    if (Res != SQLITE_DONE) return nullptr;
  }
  // The first range is half the size of the others: its rows are wanted first,
  // and the others sort meanwhile.
  const int Count = std::min<int>(Wanted, int(Sample.size()) / kSamplesPerRange);
  std::vector<const TKey*> Cuts;
  for (int J = 1; J < Count; ++J) {
    const TKey& K = Sample[size_t(double(Sample.size()) * (J - 0.5) / (Count - 0.5))];
    if (Cuts.empty() || !SameKey(*Cuts.back(), K)) Cuts.push_back(&K);
  }
  if (Cuts.empty()) return nullptr;

  // Each range: the statement with its key condition added to its own.
  QString Head = Order->Head;
  const qsizetype Where = WhereConditionAt(Head);
  QString Tail;
  for (size_t I = 0; I < Order->Terms.size(); ++I) {
    const TOrderTerm& T = Order->Terms[I];
    Tail += (I ? QStringLiteral(", ") : QString()) + T.Column +
            (T.Collation.isEmpty() ? QString() : QStringLiteral(" collate ") + T.Collation) +
            (T.Desc ? QStringLiteral(" desc") : QString());
  }
  // Equal keys in table order, as in one statement (RowidTieBreak): a range
  // sorts without SQLite's helper threads, but the order stays stated.
  Tail = QStringLiteral("\norder by ") + Tail + QStringLiteral(", rowid");
  const int M = int(Order->Terms.size());
  std::unique_ptr<TSqliteRanges> R(new TSqliteRanges);
  for (size_t J = 0; J <= Cuts.size(); ++J) {
    const TKey* Low = J > 0 ? Cuts[J - 1] : nullptr;
    const TKey* High = J < Cuts.size() ? Cuts[J] : nullptr;
    QString Cond;
    if (Low) Cond = KeyCondition(Order->Terms, Columns, *Low, true, 1);
    if (High) Cond += (Cond.isEmpty() ? QString() : QStringLiteral(" and ")) + KeyCondition(Order->Terms, Columns, *High, false, M + 1);
    const QString Sql = Where < 0 ? Head + QStringLiteral("\nwhere ") + Cond + Tail
                                  : Head.left(Where) + QStringLiteral(" (") + Head.mid(Where) +
                                        QStringLiteral("\n)\nand ") + Cond + Tail;  // not inside a -- comment
    TRange& Range = R->FRanges.emplace_back();
    // The ranges only speed the read up: whatever keeps one from starting (a
    // writer waiting to commit, the file gone, a statement it cannot take)
    // leaves the read to the main connection, which holds the counted data.
    try {
      Range.Db = Open();
    } catch (const ERLError&) {
      return nullptr;
    }
    // The read lock taken now, while the main connection holds its own: no
    // writer can have committed in between (it needs every reader gone).
    if (sqlite3_exec(Range.Db, "begin; select count(*) from sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)
      return nullptr;
    const QByteArray Utf8 = Sql.toUtf8();
    if (sqlite3_prepare_v2(Range.Db, Utf8.constData(), int(Utf8.size()), &Range.Stmt, nullptr) != SQLITE_OK)
      return nullptr;
    for (int I = 0; I < M; ++I) {
      if (Low && !(*Low)[size_t(I)].Null()) sqlite3_bind_value(Range.Stmt, 1 + I, (*Low)[size_t(I)].V);
      if (High && !(*High)[size_t(I)].Null()) sqlite3_bind_value(Range.Stmt, M + 1 + I, (*High)[size_t(I)].V);
    }
  }
  return R;
}

}  // namespace folha
