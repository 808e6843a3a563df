// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MariaDB and MySQL beside Qt's driver (internal to db/): the rows of a statement
// streamed from the server, which Qt's driver would first copy whole into the
// client (its result is stored even when read forward only), and the password
// from the client's option file, which Qt's driver cannot be told to read.
#include <memory>
#include <string>
#include <string_view>

class QSqlDatabase;
class QString;

namespace folha {

class TMariaDbRows {
public:
  // Runs Sql on Db's connection (Qt's QMYSQL driver, open) and starts reading its
  // result row by row. Null with Error (the server's words) when it fails, or
  // when Db's driver does not run on the client library this process holds.
  static std::unique_ptr<TMariaDbRows> Execute(const QSqlDatabase& Db, const QString& Sql, std::string& Error,
                                               int& ErrorCode);
  ~TMariaDbRows();  // reads what is left of the result: the connection is free then
  TMariaDbRows(const TMariaDbRows&) = delete;
  TMariaDbRows& operator=(const TMariaDbRows&) = delete;

  // The column called Name (case-insensitive), or -1.
  int Column(std::string_view Name) const;
  // Moves to the next row: false at the end, or with Error on a failure.
  bool Next(std::string& Error);
  // Column C of the current row: null, or its text (UTF-8) as the server sent it.
  bool IsNull(int C) const;
  std::string_view Text(int C) const;

private:
  struct Impl;
  explicit TMariaDbRows(std::unique_ptr<Impl> P);
  std::unique_ptr<Impl> d;
};

// What the client's option file (File; empty: ~/.my.cnf when there is one) says
// for a client in its groups [client], [client-server] and [client-mariadb], the
// later group winning. Throws ERLError (naming the file, never a value) when
// File is given and missing, when it cannot be read, or when others may write
// it (anyone could then change the password or the user it gives).
struct TMariaDbOptions {
  std::string User, Password;
};
TMariaDbOptions ReadMariaDbOptionFile(const std::string& File);

}  // namespace folha
