// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Read-only queries over a named database alias (aliases.ini). Rows are streamed
// from the database, never all loaded; the record count is asked of the database.
// A paradox alias copies the tables its statement names into a private temporary
// SQLite file on Open (RLParadox.h) and removes it on Close.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLocale;

namespace folha {

enum class TFieldKind { fkString, fkFloat };

// A persistent field of a query: fixed kind and size, defined before Open.
class TField {
public:
  TField(std::string FieldName, TFieldKind Kind, int Size = 0)
      : FFieldName(std::move(FieldName)), FKind(Kind), FSize(Size) {}
  const std::string& FieldName() const { return FFieldName; }
  TFieldKind Kind() const { return FKind; }
  int Size() const { return FSize; }
  bool IsNull() const { return FIsNull; }
  // Windows-1252 text of the current row's value: strings as stored (cut to Size),
  // doubles in the general format with up to 15 significant digits and the locale's
  // decimal separator (QLocale()); empty for null. Plain notation while the number
  // has at most 15 integer digits and is at least 0.0001 in size, otherwise
  // scientific with a bare exponent: 1234.5 -> "1234,5" (pt_BR), 1e20 -> "1E20",
  // 1e-5 -> "1E-5". Never a thousands separator.
  std::string DisplayText() const;
  // The same in Locale instead of the one in effect (a run formats its values
  // in the locale it began with).
  std::string DisplayText(const QLocale& Locale) const;
  std::string AsString() const { return FString; }
  const std::string& AsStringRef() const { return FString; }
  // Whether the string is the database's UTF-8 text, whole (TQuery::Utf8Text).
  bool Utf8() const { return FUtf8; }
  double AsFloat() const { return FFloat; }

  // Set by the query when it moves to a row.
  void SetNull();
  void SetString(std::string Ansi);
  void SetString(std::string_view Ansi);
  void SetString(const char* Ansi) { SetString(std::string(Ansi)); }
  void SetFloat(double V);

private:
  friend class TQuery;
  std::string FFieldName;
  TFieldKind FKind;
  int FSize;
  bool FUtf8 = false;
  bool FIsNull = true;
  std::string FString;
  double FFloat = 0;
};

class TQuery;

// The rows a query stood on, kept to be read again through another query
// (TQuery::OpenRows): pages laid out on other threads read their rows this way
// while the query goes on.
class TQueryRows {
public:
  // Adds a row of Query's fields' current values.
  void Append(const TQuery& Query);
  int Count() const { return FRows; }

private:
  friend class TQuery;
  struct TValue {
    bool Null = true;
    std::uint32_t Offset = 0, Length = 0;  // a string's bytes in FText
    double Value = 0;
  };
  std::vector<TValue> FValues;  // FFields per row
  std::string FText;
  int FFields = -1;
  int FRows = 0;
};

// What a reading of a query gave, in brief: its rows, and the sum of a 64-bit
// hash of each row's values as the database gave them (texts as their UTF-8
// before any conversion, numbers as read), whatever Utf8Text says. Two
// readings with the same digest gave the same rows. The order is left out:
// rows of equal sort keys may come in another order and are the same data.
struct TRowsDigest {
  long long Rows = 0;
  std::uint64_t Sum = 0;
  bool operator==(const TRowsDigest&) const = default;
};

class TQuery {
public:
  TQuery();
  ~TQuery();
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  std::string DatabaseName;       // the alias, e.g. "VARKOSA"
  std::vector<std::string> SQL;   // lines, joined with "\n"
  std::string AliasFile;          // empty: FOLHA_ALIASES, XDG config, /etc
  // Worker threads SQLite may use to sort a large ORDER BY, taken by Open: -1
  // the machine's choice (by the cores the process may use), 0 none (the sort
  // runs on the reading thread), N at most N. Other databases choose their own.
  // Rows keep the order a sort without threads gives them.
  int SortThreads = -1;
  // SQLite connections that may read a large ORDER BY, each a range of its
  // key, so that their sorts run side by side; taken by Open: -1 the machine's
  // choice (one for a small table), 1 one, N at most N whatever the table's
  // size. Statements that cannot be split, and other databases, read on one.
  // Rows come in the order one connection gives them, equal keys in the
  // table's order.
  int ReadRanges = -1;
  // Called by Open right after the count, before the rows are read (tests: a
  // writer committing there must not change what is read).
  std::function<void()> AfterCount;
  // String fields hold the database's text as UTF-8, whole (not cut to their
  // size, nothing turned into "?"): for writers of the table's data rather
  // than of the printed page. Set before Open.
  bool Utf8Text = false;
  // Digests the rows as they are read (Digest). Taken by Open (and by a First
  // that reads again): the readers of the rows start with it.
  bool KeepDigest = false;
  // Persistent fields in result order; the query owns them.
  TField* AddField(const std::string& Name, TFieldKind Kind, int Size = 0);
  int FieldCount() const;
  TField* Fields(int Index) const;

  // Throws ERLError (UTF-8 message) naming what is missing or failing: the alias
  // file, the alias, the driver, the database, a table, or the driver's message.
  void Open();
  // Opens the query on Rows instead of a database: its fields, defined as for
  // Open and as many as Rows has, take each row's values in turn.
  void OpenRows(std::shared_ptr<const TQueryRows> Rows);
  void Close();  // harmless when closed
  bool Active() const;
  int RecordCount() const;  // from the database (SELECT COUNT(*) over the statement)
  // The connections the rows are being read on (ReadRanges): 1 for a single
  // statement, 0 when closed or read to the end.
  int ReadConnections() const;
  void First();
  void Next();
  bool Eof() const;
  TField* FindField(const std::string& Name) const;  // case-insensitive; nullptr if none
  // The digest of the reading that Open or First began, once it is read to its
  // end, when it began with KeepDigest; nullopt otherwise, and for a query
  // opened on kept rows.
  std::optional<TRowsDigest> Digest() const;

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace folha
