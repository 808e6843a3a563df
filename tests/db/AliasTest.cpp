// SPDX-License-Identifier: GPL-3.0-or-later
// Alias files: where they are looked for, how they are read, and the errors.
#include "db/RLAliases.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DbTestUtil.h"
#include "db/RLQuery.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::test;
using testing::HasSubstr;

namespace {

// Checks how an alias name is turned into database settings, and what is said when it cannot be.
// The tests write small alias files into a temporary folder, then go through FindAlias for the
// search order, ReadAlias for the parsing of a given file, or the Open of a query for the text of
// an error. Environment variables that steer the search are set by guards, which put the old
// values back at the end of their scope.
std::string Section(const std::string& Db) { return "[VARKOSA]\ndriver=sqlite\ndatabase=" + Db + "\n"; }

// Makes a new query for each call, so nothing carries over from an earlier alias file. The alias
// is set after SetUpInventoryQuery, which would otherwise put VARKOSA back. The test:: prefix is
// needed because this function hides the shared one of the same name. If Open succeeds, the result
// is empty and a failure is recorded.
std::string OpenError(const std::string& AliasFile, const std::string& Alias = "VARKOSA") {
  TQuery Q;
  SetUpInventoryQuery(Q, AliasFile);
  Q.DatabaseName = Alias;
  return test::OpenError(Q);
}

}  // namespace

TEST(AliasLookup, ExplicitThenEnvironmentThenXdgConfig) {
  QTemporaryDir Tmp;
  const std::string D = Tmp.path().toStdString();
  QDir().mkpath(Tmp.filePath(QStringLiteral("xdg/folha")));
  QDir().mkpath(Tmp.filePath(QStringLiteral("home/.config/folha")));
  for (const char* Db : {"explicit.db", "env.db", "xdg/folha/xdg.db", "home/.config/folha/home.db"})
    WriteFile(D + "/" + Db, "");
  // Each alias file names a different database beside itself, so the Database path that comes back
  // tells which file was read.
  WriteFile(D + "/explicit.ini", Section("explicit.db"));
  WriteFile(D + "/env.ini", Section("env.db"));
  WriteFile(D + "/xdg/folha/aliases.ini", Section("xdg.db"));
  WriteFile(D + "/home/.config/folha/aliases.ini", Section("home.db"));

  // Holds for the whole test, so that the last step finds the file under the temporary home and
  // not the user's own.
  TEnvGuard Home("HOME", (D + "/home").c_str());
  {
    TEnvGuard Env("FOLHA_ALIASES", (D + "/env.ini").c_str());
    TEnvGuard Xdg("XDG_CONFIG_HOME", (D + "/xdg").c_str());
    // The explicit path wins although both variables are set; with an empty path, FOLHA_ALIASES
    // comes before XDG_CONFIG_HOME.
    EXPECT_EQ(FindAlias("VARKOSA", D + "/explicit.ini").Database, D + "/explicit.db");
    EXPECT_EQ(FindAlias("VARKOSA", "").Database, D + "/env.db");
  }
  {
    TEnvGuard Env("FOLHA_ALIASES", nullptr);
    TEnvGuard Xdg("XDG_CONFIG_HOME", (D + "/xdg").c_str());
    EXPECT_EQ(FindAlias("varkosa", "").Database, D + "/xdg/folha/xdg.db");
    // An empty FOLHA_ALIASES counts as unset, and the search goes on to the XDG file. This guard
    // ends before Env, so the variable is first cleared again and then given its original value.
    TEnvGuard Empty("FOLHA_ALIASES", "");
    EXPECT_EQ(FindAlias("varkosa", "").Database, D + "/xdg/folha/xdg.db");
  }
  {
    TEnvGuard Env("FOLHA_ALIASES", nullptr);
    TEnvGuard Xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(FindAlias("VARKOSA", "").Database, D + "/home/.config/folha/home.db");
  }
}

TEST(AliasLookup, MissingFilesNameThePlacesLooked) {
  QTemporaryDir Tmp;
  const std::string D = Tmp.path().toStdString();
  WriteFile(D + "/xdg-aliases.ini", Section("x.db"));
  {
    // A set FOLHA_ALIASES is the only place: no falling back to the XDG file.
    TEnvGuard Env("FOLHA_ALIASES", (D + "/nowhere.ini").c_str());
    TEnvGuard Xdg("XDG_CONFIG_HOME", D.c_str());
    EXPECT_THAT(OpenError(""), HasSubstr("Alias file not found; looked in: " + D + "/nowhere.ini"));
  }
  // An explicit path is the one place tried, and the message gives it without the "looked in"
  // list.
  EXPECT_THAT(OpenError(D + "/explicit.ini"), HasSubstr("Alias file not found: " + D + "/explicit.ini"));
  // A system-wide file on this machine would be found by the last search, so that check is
  // skipped; the ones above have already run.
  if (QFileInfo::exists(QStringLiteral("/etc/folha/aliases.ini"))) GTEST_SKIP() << "/etc/folha/aliases.ini exists here";
  TEnvGuard Env("FOLHA_ALIASES", nullptr);
  TEnvGuard Xdg("XDG_CONFIG_HOME", (D + "/empty").c_str());
  // The places are listed in the order they are tried. With XDG_CONFIG_HOME set, the .config
  // folder under HOME is not among them.
  EXPECT_THAT(OpenError(""), HasSubstr("looked in: " + D + "/empty/folha/aliases.ini, /etc/folha/aliases.ini"));
}

TEST(AliasFile, SectionsKeysCommentsAndPaths) {
  QTemporaryDir Tmp;
  const std::string D = Tmp.path().toStdString();
  QDir().mkpath(Tmp.filePath(QStringLiteral("data")));
  WriteFile(D + "/data/v;1.db", "");
  // Mixes what a hand-edited file may hold: a byte order mark, CRLF and LF line ends, blanks
  // inside the brackets and around the equals sign, and keys in any case. The semicolon in v;1.db
  // belongs to the name, while the # after blanks starts a comment.
  WriteFile(D + "/aliases.ini",
            "\xEF\xBB\xBF; demo aliases\r\n"
            "[Other]\r\ndriver=sqlite\r\ndatabase=/nonexistent.db\r\n"
            "[ VarKosa ]\r\n"
            "Driver = SQLite            ; sqlite or postgresql\r\n"
            "DATABASE = data/v;1.db   # relative to this file\r\n"
            "[pg]\ndriver=postgresql\nservice=estoque\nhost=/run/pg\nport=5433\nuser=leitor\n");
  TRLAlias A = ReadAlias(D + "/aliases.ini", "VARKOSA");
  // The name keeps the file's spelling without the blanks, not the spelling asked for; the driver
  // comes back as sqlite although the file says SQLite.
  EXPECT_EQ(A.Name, "VarKosa");
  EXPECT_EQ(A.Driver->Name, "sqlite");
  EXPECT_EQ(A.Database, D + "/data/v;1.db");

  TRLAlias P = ReadAlias(D + "/aliases.ini", "PG");
  EXPECT_EQ(P.Driver->Name, "postgresql");
  // ReadAlias accepts this section without a database, leaving the field empty; the service is
  // given instead.
  EXPECT_EQ(P.Database, "");
  EXPECT_EQ(P.Service, "estoque");
  EXPECT_EQ(P.Host, "/run/pg");
  EXPECT_EQ(P.Port, "5433");
  EXPECT_EQ(P.User, "leitor");
}

TEST(AliasFile, ErrorsNameWhatIsWrong) {
  QTemporaryDir Tmp;
  const std::string D = Tmp.path().toStdString();
  // Serves as a real SQLite file and, in the last case, as a path that exists but is no table
  // directory.
  WriteFile(D + "/v.db", "");
  struct TCase {
    const char* Ini;
    const char* Alias;
    std::vector<std::string> Expect;
  };
  const std::string File = D + "/aliases.ini";
  // Each case gives the file's text, the alias to open and the pieces its message must hold. For
  // Password=segredo the message names the key in lower case, "(password)". For database=. the
  // path resolves to the alias file's own folder, D, and is refused as a folder.
  const TCase Cases[] = {
      {"[ESTOQUE]\ndriver=sqlite\ndatabase=v.db\n", "VARKOSA",
       {"Unknown alias \"VARKOSA\" in " + File, "aliases there: ESTOQUE"}},
      {"[VARKOSA]\ndriver=oracle\ndatabase=v\n", "VARKOSA",
       {"Alias \"VARKOSA\" in " + File, "unknown driver \"oracle\" (use sqlite, postgresql, paradox, mariadb, firebird or odbc)"}},
      {"[VARKOSA]\ndatabase=v.db\n", "VARKOSA", {"has no driver"}},
      {"[VARKOSA]\ndriver=sqlite\n", "VARKOSA", {"has no database file"}},
      {"[VARKOSA]\ndriver=postgresql\nhost=/tmp\n", "VARKOSA", {"has no database"}},
      {"[VARKOSA]\ndriver=postgresql\ndatabase=v\nport=54x\n", "VARKOSA", {"port \"54x\" is not a number"}},
      {"[VARKOSA]\ndriver=postgresql\ndatabase=v\nuser=u\nPassword=segredo\n", "VARKOSA",
       {"holds a password (password)", "~/.pgpass"}},
      {"[VARKOSA]\ndriver=postgresql\ndatabase=v\nPASSWD=segredo\n", "VARKOSA", {"holds a password (passwd)"}},
      {"[VARKOSA]\ndriver=postgresql\ndatabase=v\nPwd=segredo\n", "VARKOSA", {"holds a password (pwd)"}},
      {"[VARKOSA]\ndriver=sqlite\ndatabase=v.db\ndb_password=segredo\n", "VARKOSA",
       {"holds a password (db_password)"}},
      // A misspelt key would otherwise be dropped without a word.
      {"[VARKOSA]\ndriver=postgresql\ndatabase=v\nhostname=db1\n", "VARKOSA",
       {"Alias \"VARKOSA\" in " + File + ": unknown key \"hostname\" (known keys: driver, database, host, port, "
        "user, service, sslmode, sslrootcert, connect_timeout, application_name)"}},
      {"[VARKOSA]\ndriver=postgresql\ndatabase=v\nconnect_timeout=10s\n", "VARKOSA",
       {"connect_timeout \"10s\" is not a number of seconds"}},
      {"[VARKOSA]\ndriver=sqlite\ndatabase=.\n", "VARKOSA", {"the database is a folder, not a file: " + D}},
      {"[VARKOSA]\ndriver=sqlite\ndatabase=missing.db\n", "VARKOSA",
       {"database file not found: " + D + "/missing.db"}},
      {"[VARKOSA]\ndriver=paradox\n", "VARKOSA", {"has no table directory"}},
      {"[VARKOSA]\ndriver=paradox\ndatabase=dados\n", "VARKOSA", {"table directory not found: " + D + "/dados"}},
      {"[VARKOSA]\ndriver=paradox\ndatabase=v.db\n", "VARKOSA", {"table directory not found: " + D + "/v.db"}},
  };
  for (const TCase& C : Cases) {
    WriteFile(File, C.Ini);
    std::string Msg = OpenError(File, C.Alias);
    for (const std::string& E : C.Expect) EXPECT_THAT(Msg, HasSubstr(E)) << C.Ini;
    // The refused password keys all carry this value, so a message may name the key but must not
    // repeat what it holds.
    EXPECT_THAT(Msg, testing::Not(HasSubstr("segredo")));
  }
  // A missing SQLite file is reported, never created empty.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(D + "/missing.db")));
}

TEST(AliasFile, LibpqKeysArePassedOnInTheirOrder) {
  QTemporaryDir Tmp;
  const std::string File = Tmp.path().toStdString() + "/aliases.ini";
  WriteFile(File,
            "[VARKOSA]\ndriver=postgresql\ndatabase=v\nApplication_Name=inventario\nconnect_timeout=3\n"
            "sslmode=verify-full\nsslrootcert=/etc/ssl/root.crt\n");
  const TRLAlias A = ReadAlias(File, "VARKOSA");
  // The file gives application_name first and sslrootcert last; the options come back in the order
  // of the known keys, with lower-case names. Comparing vectors makes that order part of the
  // check.
  const std::vector<std::pair<std::string, std::string>> Expected = {{"sslmode", "verify-full"},
                                                                      {"sslrootcert", "/etc/ssl/root.crt"},
                                                                      {"connect_timeout", "3"},
                                                                      {"application_name", "inventario"}};
  EXPECT_EQ(A.Options, Expected);
}

// An unknown alias names the sections there when they are few enough to read.
TEST(AliasFile, UnknownAliasListsOnlyAFewSections) {
  QTemporaryDir Tmp;
  const std::string File = Tmp.path().toStdString() + "/aliases.ini";
  // Neither section has a database, which does not matter here: the alias is not found, and just
  // the section names are reported.
  WriteFile(File, "[A]\ndriver=sqlite\n[B]\ndriver=sqlite\n");
  EXPECT_THAT(OpenError(File), HasSubstr("(aliases there: A, B)"));
  std::string Many;
  for (int I = 0; I < 300000; ++I) Many += "[S" + std::to_string(I) + "]\n";
  WriteFile(File, Many);
  const std::string Msg = OpenError(File);
  // Compares the whole message, so with sections S0 to S299999 the count must stand in place of
  // the names.
  EXPECT_EQ(Msg, "Unknown alias \"VARKOSA\" in " + File + " (300000 aliases there)");
}
