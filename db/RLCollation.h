// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts ordered as the people of a locale read them (accented letters with their
// base letters), for SQLite, which by itself compares bytes: a collation the
// program registers on the connection under a name of its own. Internal to db/.
#include <QString>

#include <string>
#include <string_view>

struct sqlite3;

namespace folha {

// The name the alias's collation= is registered under and named by in the ORDER BY.
inline constexpr const char* kLocaleCollation = "folha_locale";

// Whether Locale ("pt_BR", also "pt-BR") is a locale whose order this system
// knows. Only such a value reaches the collator; none ever reaches a statement.
bool IsCollationLocale(const std::string& Locale);

// Registers collation Name on Db, comparing UTF-8 texts as Locale orders them;
// an empty Locale is the root order (accents after their base letters, for no
// language in particular). Throws ERLError, beginning with Where, when Locale is
// not one IsCollationLocale accepts or the collation cannot be registered.
void RegisterCollation(sqlite3* Db, const char* Name, const std::string& Locale, const std::string& Where);

// Statement with "collate Name" after each column of its trailing ORDER BY, so
// that the database's texts sort by it; unchanged when the statement ends in no
// ORDER BY of plain column names.
QString WithCollation(const QString& Statement, const char* Name);

}  // namespace folha
