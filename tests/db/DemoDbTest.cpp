// SPDX-License-Identifier: GPL-3.0-or-later
// The demo database generator and scripts/demo.sh, read back through the query.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

#include "DbTestUtil.h"
#include "db/RLQuery.h"

using namespace folha;
using namespace folha::test;

namespace {

// The exit status of Gen run with Args.
int RunGenerator(const QString& Gen, const QStringList& Args) { return RunProgram(Gen, Args).ExitCode; }

// A file that cannot be opened gives an empty array, the same as an empty file does, so the result
// alone does not tell the two apart.
QByteArray Contents(const QString& Path) {
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Raw facts of the generated table, read without the query's sizes.
struct TRawFacts {
  int MaxCodeLength = 0, MaxNameLength = 0, NullCosts = 0, NegativeCosts = 0, Accented = 0;
};

// Opens the file on a connection of its own name, apart from the query's, and gathers every fact
// in one pass over the table. A failed open or select is reported by EXPECT and leaves the counts
// at zero, so the caller's lower bounds fail as well.
TRawFacts ReadRaw(const QString& File) {
  // The inner block ends the lives of Q and Db before removeDatabase, since Qt warns of a
  // connection still in use while such objects refer to it.
  TRawFacts R;
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
    Db.setDatabaseName(File);
    EXPECT_TRUE(Db.open());
    QSqlQuery Q(Db);
    EXPECT_TRUE(Q.exec(QStringLiteral("select CODIGO, NOME, PRECO_CUST from acadprod")));
    while (Q.next()) {
      R.MaxCodeLength = std::max(R.MaxCodeLength, int(Q.value(0).toString().size()));
      QString Nome = Q.value(1).toString();
      R.MaxNameLength = std::max(R.MaxNameLength, int(Nome.size()));
      // Null is tested first because a null value converts to 0 and would otherwise pass as an
      // ordinary cost.
      if (Q.value(2).isNull()) ++R.NullCosts;
      else if (Q.value(2).toDouble() < 0) ++R.NegativeCosts;
      // The two encodings agree only on pure ASCII, so a difference marks a name with at least one
      // other character: "é" is one byte (E9) in Latin-1 and two (C3 A9) in UTF-8. This counts
      // names, not letters.
      if (Nome.toLatin1() != Nome.toUtf8()) ++R.Accented;
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("raw"));
  return R;
}

}  // namespace

TEST(DemoDb, GeneratesTheAwkwardCasesBehindAnAlias) {
  QTemporaryDir Tmp;
  const QString Gen = QStringLiteral(FOLHA_DEMO_DB);
  QDir().mkpath(Tmp.filePath(QStringLiteral("data")));
  const QString Db = Tmp.filePath(QStringLiteral("data/v.db"));
  const QString Alias = Tmp.filePath(QStringLiteral("aliases.ini"));
  ASSERT_EQ(RunGenerator(Gen, {QStringLiteral("--rows"), QStringLiteral("40"), QStringLiteral("--seed"), QStringLiteral("7"),
                      QStringLiteral("--aliases"), Alias, Db}),
            0);
  // The alias file sits beside the data folder, and the path written in it is relative to that
  // place, not absolute. The newline in the pattern makes sure that the path ends there.
  EXPECT_NE(Contents(Alias).indexOf("database=data/v.db\n"), -1) << Contents(Alias).toStdString();

  TRawFacts Raw = ReadRaw(Db);
  EXPECT_GT(Raw.MaxCodeLength, 20);
  EXPECT_GT(Raw.MaxNameLength, 60);
  EXPECT_GE(Raw.NullCosts, 1);
  EXPECT_GE(Raw.NegativeCosts, 1);
  EXPECT_GE(Raw.Accented, 10);

  TQuery Q;
  SetUpInventoryQuery(Q, Alias.toStdString());
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), 40);
  std::string Previous;
  bool SawEqual = false;
  int Rows = 0;
  // Walking to the end checks that the rows delivered agree with RecordCount. SawEqual compares
  // neighbours only, so it needs two rows of the same name to come one after the other.
  for (; !Q.Eof(); Q.Next(), ++Rows) {
    const std::string Nome = Q.FindField("NOME")->AsString();
    SawEqual = SawEqual || Nome == Previous;
    Previous = Nome;
  }
  EXPECT_EQ(Rows, 40);
  EXPECT_TRUE(SawEqual);

  // The same seed gives the same table; another seed another one.
  const QString Again = Tmp.filePath(QStringLiteral("again.db"));
  const QString Other = Tmp.filePath(QStringLiteral("other.db"));
  ASSERT_EQ(RunGenerator(Gen, {QStringLiteral("--rows"), QStringLiteral("40"), QStringLiteral("--seed"), QStringLiteral("7"), Again}), 0);
  ASSERT_EQ(RunGenerator(Gen, {QStringLiteral("--rows"), QStringLiteral("40"), QStringLiteral("--seed"), QStringLiteral("8"), Other}), 0);
  // Whole files are compared, not just rows, so the generator may put nothing into the database
  // that changes from run to run, such as a time or its own path.
  EXPECT_EQ(Contents(Db), Contents(Again));
  EXPECT_NE(Contents(Db), Contents(Other));

  // Bad arguments fail without leaving a file behind.
  const QString Bad = Tmp.filePath(QStringLiteral("bad.db"));
  // Both runs name the same output file, one with a negative count and one with an unknown option,
  // so the single check below covers the two.
  EXPECT_EQ(RunGenerator(Gen, {QStringLiteral("--rows"), QStringLiteral("-5"), Bad}), 2);
  EXPECT_EQ(RunGenerator(Gen, {QStringLiteral("--bogus"), Bad}), 2);
  EXPECT_FALSE(QFileInfo::exists(Bad));
}

TEST(DemoDb, DemoScriptCreatesOnFirstUseOnly) {
  QTemporaryDir Tmp;
  const QString Dir = Tmp.filePath(QStringLiteral("demo dir"));  // a space must not matter
  TRunOptions O;
  O.Env.insert(QStringLiteral("FOLHA_BUILD"), QFileInfo(QStringLiteral(FOLHA_DEMO_DB)).absolutePath() + QStringLiteral("/.."));
  O.Env.insert(QStringLiteral("FOLHA_DEMO_ROWS"), QStringLiteral("25"));
  const QString Script = QStringLiteral(FOLHA_SOURCE_DIR "/scripts/demo.sh");
  // The script's status, and the alias file it names in Out.
  QString Out;
  // O is captured by reference, so a variable inserted into O.Env between calls reaches the next
  // run. Each call also replaces Out, trimmed of the newline that ends the script's output.
  auto Demo = [&](const QStringList& Args) {
    const TRunResult R = RunProgram(QStringLiteral("bash"), QStringList{Script} + Args, O);
    Out = QString::fromStdString(R.Out).trimmed();
    return R.ExitCode;
  };

  ASSERT_EQ(Demo({Dir}), 0);
  EXPECT_EQ(Out, Dir + QStringLiteral("/aliases.ini"));
  const QDateTime Made = QFileInfo(Dir + QStringLiteral("/varkosa.db")).lastModified();

  TQuery Q;
  SetUpInventoryQuery(Q, Out.toStdString());
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), 25);
  Q.Close();

  // Asking for 30 rows makes a rebuild visible: a script that generated again would give 30, while
  // the kept database still has 25 and its old modification time.
  O.Env.insert(QStringLiteral("FOLHA_DEMO_ROWS"), QStringLiteral("30"));
  ASSERT_EQ(Demo({Dir}), 0);
  EXPECT_EQ(QFileInfo(Dir + QStringLiteral("/varkosa.db")).lastModified(), Made);
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), 25);

  // The default place follows XDG_DATA_HOME.
  O.Env.insert(QStringLiteral("XDG_DATA_HOME"), Tmp.filePath(QStringLiteral("share")));
  // With no folder argument the script has to choose the place itself.
  ASSERT_EQ(Demo({}), 0);
  EXPECT_EQ(Out, Tmp.filePath(QStringLiteral("share/folha-demo/aliases.ini")));
  EXPECT_TRUE(QFileInfo::exists(Tmp.filePath(QStringLiteral("share/folha-demo/varkosa.db"))));
}
