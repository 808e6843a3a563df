// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLCollation.h"

#include <QRegularExpression>
#include <QStringList>

#include <sqlite3.h>
#include <unicode/uloc.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>

#include <strings.h>

#include "db/RLQueryText.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"

namespace folha {

namespace {

// The locale as ICU names it ("pt_BR"), or empty when ICU has no such locale.
std::string KnownLocale(const std::string& Locale) {
  std::string Want = Locale;
  for (char& C : Want)
    if (C == '-') C = '_';
  static const QRegularExpression Shape(QStringLiteral("^[A-Za-z]{2,3}(_[A-Za-z0-9]{2,8})*$"));
  if (!Shape.match(QString::fromStdString(Want)).hasMatch()) return {};
  const int32_t N = uloc_countAvailable();
  for (int32_t I = 0; I < N; ++I)
    if (const char* Name = uloc_getAvailable(I); Name && strcasecmp(Name, Want.c_str()) == 0) return Name;
  return {};
}

int Compare(void* Collator, int LeftLength, const void* Left, int RightLength, const void* Right) {
  UErrorCode Status = U_ZERO_ERROR;
  // Comparing through a shared collator is safe from SQLite's sorter threads:
  // ICU's compare leaves the collator as it is.
  const UCollationResult R = ucol_strcollUTF8(static_cast<const UCollator*>(Collator), static_cast<const char*>(Left),
                                              LeftLength, static_cast<const char*>(Right), RightLength, &Status);
  // The bytes decide for text that is not UTF-8 after all, so that the order
  // stays total, and between texts ICU weighs the same ("a" and a decomposed
  // "a") but spelt otherwise, as equal rows keep their table order only when
  // truly equal.
  if (U_FAILURE(Status) || R == UCOL_EQUAL) {
    const int C = std::memcmp(Left, Right, size_t(std::min(LeftLength, RightLength)));
    return C ? C : LeftLength - RightLength;
  }
  return R == UCOL_LESS ? -1 : 1;
}

void Destroy(void* Collator) { ucol_close(static_cast<UCollator*>(Collator)); }

}  // namespace

bool IsCollationLocale(const std::string& Locale) { return !KnownLocale(Locale).empty(); }

void RegisterCollation(sqlite3* Db, const char* Name, const std::string& Locale, const std::string& Where) {
  const std::string Icu = Locale.empty() ? std::string() : KnownLocale(Locale);
  if (!Locale.empty() && Icu.empty()) throw ERLError(RLMsg(TRLMsg::CollationUnknown, Where, Locale));
  UErrorCode Status = U_ZERO_ERROR;
  UCollator* Collator = ucol_open(Icu.c_str(), &Status);
  if (U_FAILURE(Status) || !Collator) {
    if (Collator) ucol_close(Collator);
    throw ERLError(RLMsg(TRLMsg::CollationNotOpened, Where, Locale.empty() ? std::string("root") : Locale, u_errorName(Status)));
  }
  // SQLite owns the collator from here, and closes it also when registering fails.
  if (sqlite3_create_collation_v2(Db, Name, SQLITE_UTF8, Collator, Compare, Destroy) != SQLITE_OK)
    throw ERLError(RLMsg(TRLMsg::CollationNotOpened, Where, Locale.empty() ? std::string("root") : Locale,
                         sqlite3_errmsg(Db)));
}

QString WithCollation(const QString& Statement, const char* Name) {
  const std::optional<TTrailingOrder> Order = ParseTrailingOrder(Statement);
  if (!Order) return Statement;
  QStringList Terms;
  for (const TOrderTerm& T : Order->Terms) {
    if (!T.Collation.isEmpty()) return Statement;  // the statement's own choice
    Terms << T.Column + QStringLiteral(" collate ") + QLatin1String(Name) + (T.Desc ? QStringLiteral(" desc") : QString());
  }
  return Order->Sql.left(Order->TermsAt) + Terms.join(QStringLiteral(", "));
}

}  // namespace folha
