// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory query over Paradox table files that the tests write with pxlib.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DbTestUtil.h"
#include "ParadoxTable.h"
#include "db/RLQuery.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::test;
using testing::HasSubstr;

namespace {

// A folder with aliases.ini naming the table directory "tabelas" (relative, as a
// business would write it) and a private TMPDIR, so the run's copies can be seen.
class TParadoxDir {
public:
  TParadoxDir() {
    QDir(FTmp.path()).mkpath(QStringLiteral("tabelas"));
    QDir(FTmp.path()).mkpath(QStringLiteral("tmp"));
    FTmpDir = std::make_unique<TEnvGuard>("TMPDIR", TempDir().c_str());
    WriteFile(AliasFile(), "[VARKOSA]\ndriver=paradox\ndatabase=tabelas\n");
  }
  std::string Dir() const { return FTmp.path().toStdString(); }
  std::string Tables() const { return Dir() + "/tabelas"; }
  std::string Table(const char* File = "acadprod.DB") const { return Tables() + "/" + File; }
  std::string AliasFile() const { return Dir() + "/aliases.ini"; }
  std::string TempDir() const { return Dir() + "/tmp"; }
  QStringList Leftovers() const {
    return QDir(QString::fromStdString(TempDir())).entryList(QDir::Files | QDir::Hidden);
  }

private:
  QTemporaryDir FTmp;
  std::unique_ptr<TEnvGuard> FTmpDir;
};

// The text as a table in a Windows code page can hold it: characters without a
// Windows-1252 form are already '?' there.
std::string Stored1252(const char* Utf8) { return FromAnsi(Utf8ToAnsi(Utf8)).toStdString(); }

TPxValue Opt(const std::optional<double>& V) { return V ? TPxValue(*V) : TPxValue(); }

void WriteProducts(const std::string& File, const std::vector<TProduct>& Rows, int CodePage = 1252) {
  TPxWriter W(File, ProductColumns(), CodePage);
  for (const TProduct& P : Rows)
    W.Add({std::string(P.Codigo), Stored1252(P.Nome), Opt(P.SaldoAtu), Opt(P.PrecoCust), std::string("UN")});
  ASSERT_EQ(W.Close(), "");
}

std::vector<TProduct> ManyProducts(int N) {
  static std::deque<std::string> Texts;  // keeps the texts in place for the returned pointers
  std::vector<TProduct> Rows;
  for (int I = 0; I < N; ++I) {
    Texts.push_back("P" + std::to_string(100000 + I));
    const char* Code = Texts.back().c_str();
    Texts.push_back("Produto número " + std::to_string(100000 + I) + " – embalagem econômica");
    Rows.push_back({Code, Texts.back().c_str(), double(I % 7), I % 5 ? std::optional<double>(I * 0.25) : std::nullopt});
  }
  return Rows;
}

}  // namespace

TEST(ParadoxQuery, ReadsTheProductTableInPlace) {
  TParadoxDir D;
  WriteProducts(D.Table(), Products());
  // The rows' order checked below is the byte order, which the 'ascii' driver keeps.
  ASSERT_EQ(SetSortOrderName(D.Table(), "ascii"), "");
  TQuery Q;
  SetUpInventoryQuery(Q, D.AliasFile());
  Q.Open();
  CheckProductRows(Q);

  // The run reads a private copy: one file, readable by this user alone.
  const QStringList Copies = D.Leftovers();
  ASSERT_EQ(Copies.size(), 1) << Copies.join(QLatin1Char(' ')).toStdString();
  // folha-paradox-<pid>-<random>.db: a run that was killed leaves it to the next run to remove.
  EXPECT_TRUE(Copies[0].startsWith(QStringLiteral("folha-paradox-%1-").arg(::getpid()))) << Copies[0].toStdString();
  struct stat St {};
  ASSERT_EQ(stat((D.TempDir() + "/" + Copies[0].toStdString()).c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  Q.Close();
  EXPECT_TRUE(D.Leftovers().isEmpty());

  // Every run reads the table afresh: other software may have changed it meanwhile.
  WriteProducts(D.Table(), {Products()[1]});
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), 1);
  EXPECT_EQ(Q.FindField("NOME")->DisplayText(), "A\xE7\xFA" "car Cristal 5kg");
  EXPECT_TRUE(Q.FindField("PRECO_CUST")->IsNull());
  Q.Close();
  EXPECT_TRUE(D.Leftovers().isEmpty());
}

// The texts sort as the language driver the table's header names sorts them.
TEST(ParadoxQuery, OrdersTextsAsTheTablesLanguageDriver) {
  const std::vector<const char*> Names = {"Zinco", "Óleo de Soja", "Ålesund", "Azeite", "Água Sanitária", "Açúcar",
                                          "Arroz", "azeitona"};
  const std::vector<std::string> International = {"Açúcar", "Água Sanitária", "Ålesund", "Arroz",
                                                  "Azeite", "azeitona",        "Óleo de Soja", "Zinco"};
  struct TCase {
    const char* Driver;  // nullptr: pxlib's own, "ANSIINTL"
    std::vector<std::string> Order;
  } Cases[] = {
      {nullptr, International},
      {"intl", International},
      {"ANSII850", International},
      // The byte order, of the UTF-8 texts here as of the code page's there.
      {"ascii", {"Arroz", "Azeite", "Açúcar", "Zinco", "azeitona", "Água Sanitária", "Ålesund", "Óleo de Soja"}},
      // Danish and Norwegian: Å is a letter of its own, after Z.
      {"nordan", {"Açúcar", "Água Sanitária", "Arroz", "Azeite", "azeitona", "Óleo de Soja", "Zinco", "Ålesund"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Driver ? C.Driver : "ANSIINTL");
    TParadoxDir D;
    std::vector<TProduct> Rows;
    for (const char* N : Names) Rows.push_back({"1", N, 1, 1});
    WriteProducts(D.Table(), Rows);
    if (C.Driver) {
      ASSERT_EQ(SetSortOrderName(D.Table(), C.Driver), "");
    }
    for (int Threads : {0, 3}) {  // the sort's helper threads bring a tie-break of their own
      TQuery Q;
      SetUpInventoryQuery(Q, D.AliasFile());
      Q.Utf8Text = true;
      Q.SortThreads = Threads;
      Q.Open();
      std::vector<std::string> Got;
      for (; !Q.Eof(); Q.Next()) Got.push_back(Q.FindField("NOME")->AsString());
      EXPECT_EQ(Got, C.Order) << "threads " << Threads;
    }
  }
}

TEST(ParadoxQuery, DecodesTextsFromTheTablesCodePage) {
  struct TCase {
    int CodePage;
    const char* File;  // Windows names: any case
    std::vector<const char*> Names;  // in the order of pxlib's language driver, the international one
  };
  const TCase Cases[] = {
      {1252, "acadprod.DB", {"Coração de Frango €", "Pão Francês"}},
      {850, "ACADPROD.db", {"Feijão Preto", "Óleo Ñandú", "Pão de Açúcar"}},
      {437, "AcadProd.Db", {"Açúcar Refinado", "Café Moído Ünico"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.CodePage);
    TParadoxDir D;
    {
      TPxWriter W(D.Table(C.File), ProductColumns(), C.CodePage);
      for (const char* N : C.Names) W.Add({std::string("1"), std::string(N), 1.0, 1.0, std::string("UN")});
      ASSERT_EQ(W.Close(), "");
    }
    TQuery Q;
    SetUpInventoryQuery(Q, D.AliasFile());
    Q.Open();
    std::vector<std::string> Got, Want;
    for (; !Q.Eof(); Q.Next()) Got.push_back(Q.FindField("NOME")->DisplayText());
    for (const char* N : C.Names) Want.push_back(Utf8ToAnsi(N));
    EXPECT_EQ(Got, Want);
  }
}

TEST(ParadoxQuery, FieldTypesAndNulls) {
  TParadoxDir D;
  {
    TPxWriter W(D.Table("estoque.db"), {{"CODIGO", pxfAlpha, 10},
                                        {"QTD", pxfShort, 2},
                                        {"LOTE", pxfLong, 4},
                                        {"ATIVO", pxfLogical, 1},
                                        {"VALIDADE", pxfDate, 4},
                                        {"PESO", pxfNumber, 8},
                                        {"PRECO", pxfCurrency, 8}});
    W.Add({std::string("A"), long(-7), long(123456789), true, TPxDate{2024, 2, 29}, -0.5, 1234.5});
    W.Add({std::string("B"), long(0), long(0), false, TPxDate{1999, 12, 31}, 0.0, 0.0});
    W.Add({std::string("C")});  // every other field blank
    ASSERT_EQ(W.Close(), "");
  }
  WriteProducts(D.Table(), Products());
  TQuery Q;
  Q.DatabaseName = "VARKOSA";
  Q.AliasFile = D.AliasFile();
  // Two tables in one statement: both are copied for the run.
  Q.SQL = {"select e.CODIGO, QTD, LOTE, ATIVO, VALIDADE, PESO, PRECO,",
           "(select count(*) from acadprod) as PRODUTOS from estoque e order by e.CODIGO"};
  for (const char* F : {"CODIGO", "VALIDADE"}) Q.AddField(F, TFieldKind::fkString, 20);
  for (const char* F : {"QTD", "LOTE", "ATIVO", "PESO", "PRECO", "PRODUTOS"}) Q.AddField(F, TFieldKind::fkFloat);
  Q.Open();
  ASSERT_EQ(Q.RecordCount(), 3);
  struct TRow {
    const char* Codigo;
    std::vector<std::string> Texts;  // VALIDADE, QTD, LOTE, ATIVO, PESO, PRECO as display texts
  };
  const TRow Want[] = {{"A", {"2024-02-29", "-7", "123456789", "1", "-0.5", "1234.5"}},
                       {"B", {"1999-12-31", "0", "0", "0", "0", "0"}},
                       {"C", {"", "", "", "", "", ""}}};
  QLocale::setDefault(QLocale::c());
  for (const TRow& R : Want) {
    ASSERT_FALSE(Q.Eof());
    SCOPED_TRACE(R.Codigo);
    EXPECT_EQ(Q.FindField("CODIGO")->AsString(), R.Codigo);
    const char* Names[] = {"VALIDADE", "QTD", "LOTE", "ATIVO", "PESO", "PRECO"};
    for (size_t I = 0; I < 6; ++I) EXPECT_EQ(Q.FindField(Names[I])->DisplayText(), R.Texts[I]) << Names[I];
    EXPECT_EQ(Q.FindField("VALIDADE")->IsNull(), R.Texts[0].empty());
    EXPECT_EQ(Q.FindField("PRODUTOS")->AsFloat(), double(Products().size()));
    Q.Next();
  }
  EXPECT_TRUE(Q.Eof());
}

// Memo fields keep their texts in the .MB file beside the table, which is not read:
// they are left out of the copy, and the fields around them keep their places.
TEST(ParadoxQuery, MemoFieldsAreLeftOut) {
  TParadoxDir D;
  {
    TPxWriter W(D.Table("notas.db"), {{"CODIGO", pxfAlpha, 10}, {"NOTA", pxfMemoBLOb, 11}, {"QTD", pxfShort, 2}});
    W.Add({std::string("A"), TPxValue(), long(7)});
    W.Add({std::string("B"), TPxValue(), long(-3)});
    ASSERT_EQ(W.Close(), "");
  }
  TQuery Q;
  Q.DatabaseName = "VARKOSA";
  Q.AliasFile = D.AliasFile();
  Q.SQL = {"select CODIGO, QTD from notas order by CODIGO"};
  Q.AddField("CODIGO", TFieldKind::fkString, 10);
  Q.AddField("QTD", TFieldKind::fkFloat);
  Q.Open();
  ASSERT_EQ(Q.RecordCount(), 2);
  EXPECT_EQ(Q.FindField("CODIGO")->AsString(), "A");
  EXPECT_EQ(Q.FindField("QTD")->AsFloat(), 7);
  Q.Next();
  EXPECT_EQ(Q.FindField("CODIGO")->AsString(), "B");
  EXPECT_EQ(Q.FindField("QTD")->AsFloat(), -3);
  Q.Close();

  TQuery Memo;
  Memo.DatabaseName = "VARKOSA";
  Memo.AliasFile = D.AliasFile();
  Memo.SQL = {"select NOTA from notas"};
  EXPECT_THAT(OpenError(Memo), HasSubstr("no such column"));

  {
    TPxWriter W(D.Table("so_notas.db"), {{"NOTA", pxfMemoBLOb, 11}});
    W.Add({TPxValue()});
    ASSERT_EQ(W.Close(), "");
  }
  TQuery Only;
  Only.DatabaseName = "VARKOSA";
  Only.AliasFile = D.AliasFile();
  Only.SQL = {"select * from so_notas"};
  EXPECT_THAT(OpenError(Only), HasSubstr("The table file " + D.Table("so_notas.db") + " has no field that can be read"));
  EXPECT_TRUE(D.Leftovers().isEmpty());
}

TEST(ParadoxQuery, DamagedTableGivesAnErrorNamingTheFile) {
  TParadoxDir D;
  const std::string Good = D.Dir() + "/good.db";
  WriteProducts(Good, ManyProducts(300));  // many data blocks
  const std::string Bytes = ReadFile(Good);
  ASSERT_GT(Bytes.size(), 20000u);
  std::string MoreRecords = Bytes;  // the header claims records that no block holds
  MoreRecords[6] = char((unsigned char)MoreRecords[6] + 20);
  struct TCase {
    const char* Name;
    std::string Content;
    const char* Says;
  };
  const TCase Cases[] = {
      {"empty file", "", "is damaged"},
      {"not a table", "CODIGO;NOME\n1;Feijão\n", "is damaged"},
      {"header cut short", Bytes.substr(0, 100), "is damaged"},
      {"data cut short", Bytes.substr(0, Bytes.size() / 2), "is cut short"},
      {"missing records", MoreRecords, "its header counts 320 records, its data blocks hold 300"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFile(D.Table(), C.Content);
    TQuery Q;
    SetUpInventoryQuery(Q, D.AliasFile());
    const std::string Msg = OpenError(Q);
    EXPECT_THAT(Msg, HasSubstr("The table file " + D.Table() + " is damaged"));
    EXPECT_THAT(Msg, HasSubstr(C.Says));
    EXPECT_TRUE(D.Leftovers().isEmpty()) << "the run's copy is removed on error";
  }
}

// Damage at random places of a real table: every run either reads or fails with an
// error, never crashes or leaks (pxlib's own error paths free some blocks twice), and
// leaves no copy behind.
TEST(ParadoxQuery, RandomlyDamagedTablesFailCleanly) {
  TParadoxDir D;
  const std::string Good = D.Dir() + "/good.db";
  WriteProducts(Good, ManyProducts(120));
  const std::string Bytes = ReadFile(Good);
  std::mt19937 Random(20240229);
  int Failed = 0;
  for (int I = 0; I < 200; ++I) {
    std::string B = Bytes;
    for (int K = 1 + int(Random() % 4); K > 0; --K) {
      // Mostly the header and the first blocks, where the structure lives.
      size_t Pos = Random() % 2 ? Random() % 0x800 : Random() % B.size();
      B[Pos] = char(Random());
    }
    if (Random() % 5 == 0) B.resize(Random() % B.size());
    WriteFile(D.Table(), B);
    TQuery Q;
    SetUpInventoryQuery(Q, D.AliasFile());
    try {
      Q.Open();
      for (; !Q.Eof(); Q.Next()) Q.FindField("NOME")->DisplayText();
    } catch (const ERLError& E) {
      ++Failed;
      // A damaged field name reads as a table without that column.
      const std::string Msg = E.what();
      EXPECT_TRUE(Msg.find(D.Table()) != std::string::npos || Msg.find("no such column") != std::string::npos)
          << "case " << I << ": " << Msg;
    }
    Q.Close();
    ASSERT_TRUE(D.Leftovers().isEmpty()) << "case " << I;
  }
  EXPECT_GT(Failed, 20);  // damage to the structure was noticed, not read as data
}

TEST(ParadoxQuery, MissingTableIsNamed) {
  TParadoxDir D;
  WriteProducts(D.Table("outra.DB"), Products());
  TQuery Q;
  SetUpInventoryQuery(Q, D.AliasFile());
  const std::string Msg = OpenError(Q);
  EXPECT_THAT(Msg, HasSubstr("Table \"acadprod\" not found in the table directory " + D.Tables()));
  EXPECT_TRUE(D.Leftovers().isEmpty());
}

// A FIFO where the table should be would block the open for ever (until some
// program writes to it): it is refused at once as no regular file.
TEST(ParadoxQuery, FifoAsTableFailsAtOnce) {
  TParadoxDir D;
  ASSERT_EQ(mkfifo(D.Table().c_str(), 0600), 0);
  TQuery Q;
  SetUpInventoryQuery(Q, D.AliasFile());
  const std::string Msg = OpenError(Q);
  EXPECT_THAT(Msg, HasSubstr(D.Table()));
  EXPECT_THAT(Msg, HasSubstr("not a regular file"));
  EXPECT_TRUE(D.Leftovers().isEmpty());
}

// Another program writing the table holds a write lock on it; a reader does not.
TEST(ParadoxQuery, TableLockedByAnotherProgram) {
  TParadoxDir D;
  WriteProducts(D.Table(), Products());
  for (short Type : {F_WRLCK, F_RDLCK}) {
    SCOPED_TRACE(Type == F_WRLCK ? "write lock" : "read lock");
    int Ready[2];
    ASSERT_EQ(pipe(Ready), 0);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {  // only async-signal-safe calls here
      int Fd = open(D.Table().c_str(), O_RDWR);
      struct flock L {};
      L.l_type = Type;
      L.l_whence = SEEK_SET;
      char Ok = (Fd >= 0 && fcntl(Fd, F_SETLK, &L) == 0) ? '1' : '0';
      if (write(Ready[1], &Ok, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(Ready[1]);
    char Ok = 0;
    ASSERT_EQ(read(Ready[0], &Ok, 1), 1);
    close(Ready[0]);
    ASSERT_EQ(Ok, '1');

    TQuery Q;
    SetUpInventoryQuery(Q, D.AliasFile());
    if (Type == F_WRLCK) {
      const std::string Msg = OpenError(Q);
      EXPECT_THAT(Msg, HasSubstr("The table file " + D.Table() + " is locked by another program (process " +
                                 std::to_string(Child) + ")"));
      EXPECT_TRUE(D.Leftovers().isEmpty());
    } else {
      Q.Open();
      EXPECT_EQ(Q.RecordCount(), int(Products().size()));
    }
    kill(Child, SIGTERM);
    waitpid(Child, nullptr, 0);
  }
  // Once the writer is gone the table reads again.
  TQuery Q;
  SetUpInventoryQuery(Q, D.AliasFile());
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), int(Products().size()));
}

TEST(ParadoxQuery, UnreadableTableSaysItIsAPermissionProblem) {
  TParadoxDir D;
  WriteProducts(D.Table(), Products());
  ASSERT_EQ(chmod(D.Table().c_str(), 0200), 0);
  if (geteuid() != 0) {
    TQuery Q;
    SetUpInventoryQuery(Q, D.AliasFile());
    EXPECT_THAT(OpenError(Q), HasSubstr("The table file " + D.Table() + " cannot be read: this user has no permission to read it"));
    return;
  }
  // Root reads everything, so run the query as an unprivileged user.
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv missing";
  for (const std::string& P : {D.Dir(), D.Tables()}) chmod(P.c_str(), 0755);
  chmod(D.TempDir().c_str(), 01777);
  chmod(D.AliasFile().c_str(), 0644);
  TRunOptions O;
  O.TimeoutMs = 60000;
  const TRunResult R = RunProgram(QStringLiteral("/usr/bin/setpriv"),
                                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups"), QStringLiteral(FOLHA_DB_STREAM),
                                   QStringLiteral("--aliases"), QString::fromStdString(D.AliasFile())},
                                  O);
  const std::string& Err = R.Err;
  if (Err.find("Permission denied") != std::string::npos && Err.find("table file") == std::string::npos)
    GTEST_SKIP() << "the build is not reachable for an unprivileged user: " << Err;
  EXPECT_EQ(R.ExitCode, 2) << Err;
  EXPECT_THAT(Err, HasSubstr("The table file " + D.Table() + " cannot be read: this user has no permission to read it"));
}

// The whole program over the table files: the native file and a PDF whose pages and
// texts show the decoded names.
TEST(ParadoxReport, CommandLineExportsTheReport) {
  if (!QFileInfo(QStringLiteral(FOLHA_INVENTARIO)).isExecutable()) GTEST_SKIP() << "the program is not built";
  TParadoxDir D;
  std::vector<TProduct> Rows = Products();
  for (const TProduct& P : ManyProducts(161)) Rows.push_back(P);  // 168 products: 3 pages
  WriteProducts(D.Table(), Rows);
  auto Run = [&](const QString& Out) {
    TRunOptions O;
    O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const TRunResult R = RunProgram(
        QStringLiteral(FOLHA_INVENTARIO),
        {QStringLiteral("--export"), Out, QStringLiteral("--aliases"), QString::fromStdString(D.AliasFile())}, O);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
  };
  const QString Rpf = QString::fromStdString(D.Dir() + "/x.rpf");
  Run(Rpf);
  QFile F(Rpf);
  ASSERT_TRUE(F.open(QIODevice::ReadOnly));
  EXPECT_EQ(F.read(18).toStdString(), std::string("RLGraphicStorage3\x1A", 18));
  EXPECT_TRUE(D.Leftovers().isEmpty());

  ASSERT_EQ(system("command -v pdfinfo >/dev/null && command -v pdftotext >/dev/null"), 0)
      << "poppler-utils missing (scripts/packages.d/test-readers.txt)";
  const QString Pdf = QString::fromStdString(D.Dir() + "/x.pdf");
  Run(Pdf);
  EXPECT_NE(RunProgram(QStringLiteral("pdfinfo"), {Pdf}).Out.find("Pages:           3"), std::string::npos);
  const std::string Page1 = RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                     QStringLiteral("-l"), QStringLiteral("1"), Pdf,
                                                                     QStringLiteral("-")})
                                .Out;
  for (const char* Name : {"Açúcar Cristal 5kg", "Feijão Carioca 1kg", "Café ?orrado ? € 500g", "Macarrão Espaguete Nº 8"})
    EXPECT_THAT(Page1, HasSubstr(Name));
}
