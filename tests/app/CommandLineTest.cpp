// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line, run as a real process without a display: exit
// statuses, messages, the file written by extension, the page range, and the
// progress line on a terminal.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "AppTestUtil.h"
#include "app/RLCommandLine.h"
#include "app/RLInventoryReport.h"
#include "db/RLQuery.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "report/RLReport.h"

namespace folha::test {
namespace {

// What one finished run left behind. The two streams are kept apart because the tests also check
// which of them a text went to.
struct TRun {
  int Status = -1;  // -1: it did not end by itself
  std::string Out, Err;
};

// Each test gets its own directory Tmp, which is the program's working directory and also holds
// its temporary files and its configuration. Databases live in the separate directory of
// TInventoryDb, so a listing of Tmp shows what the program wrote plus what the test itself put
// there.
class CommandLine : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Tmp.isValid()); }

  // Runs the program in Tmp with Portuguese settings and no display at all;
  // Adjust may change the environment further.
  TRun Run(const QStringList& Args, const std::function<void(QProcessEnvironment&)>& Adjust = {}) {
    TRunOptions O;
    O.Env = Environment(Adjust);
    O.Dir = Tmp.path();
    const TRunResult R = RunProgram(QStringLiteral(INVENTARIO), Args, O);
    return {R.ExitCode, R.Out, R.Err};
  }
  // Starts it so, for a test that drives the running process itself.
  void Start(QProcess& P, const QStringList& Args, const std::function<void(QProcessEnvironment&)>& Adjust = {}) {
    // Returns without waiting: the caller has to call waitForStarted before it uses the process
    // id, and must see the process end before P is destroyed.
    P.setProcessEnvironment(Environment(Adjust));
    P.setWorkingDirectory(Tmp.path());
    P.start(QStringLiteral(INVENTARIO), Args);
  }
  // Starts from the environment of the test process and overrides what would make results depend
  // on the machine: display, alias file, language and folders. FOLHA_ALIASES is removed so that a
  // run finds the alias file only as its arguments say.
  QProcessEnvironment Environment(const std::function<void(QProcessEnvironment&)>& Adjust) {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove(QStringLiteral("DISPLAY"));
    Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Env.remove(QStringLiteral("FOLHA_ALIASES"));
    // A platform that cannot start here: batch runs must not depend on it.
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Env.insert(QStringLiteral("LC_ALL"), QStringLiteral("pt_BR.UTF-8"));
    Env.insert(QStringLiteral("LANG"), QStringLiteral("pt_BR.UTF-8"));
    Env.insert(QStringLiteral("TMPDIR"), TempDir());
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Tmp.path() + QStringLiteral("/config"));
    // Adjust comes last so that it can replace what was set above, as the tests with another
    // TMPDIR do.
    if (Adjust) Adjust(Env);
    return Env;
  }
  // Creates the folder on each call, which does no harm if it exists, so the path returned can be
  // used at once as TMPDIR or for a listing.
  QString TempDir() {
    const QString D = Tmp.path() + QStringLiteral("/tmp");
    QDir().mkpath(D);
    return D;
  }
  QString In(const char* Name) const { return Tmp.path() + QLatin1Char('/') + QLatin1String(Name); }
  // The first N bytes, or fewer if the file is shorter. A file that cannot be opened gives an
  // empty string, so comparing the result with a non-empty signature also proves that the file
  // exists.
  static std::string Head(const QString& File, int N) {
    QFile F(File);
    if (!F.open(QIODevice::ReadOnly)) return {};
    return F.read(N).toStdString();
  }
  // Hidden files count too, since a temporary file may have a name with a leading dot. Folders are
  // not listed.
  QStringList Leftovers() {
    return QDir(TempDir()).entryList(QDir::Files | QDir::Hidden);
  }

  QTemporaryDir Tmp;
};

// The arguments of a plain export. The list is returned by value, so a test can append further
// options to it with << or +.
QStringList Export(const std::string& Aliases, const QString& File) {
  return {QStringLiteral("--aliases"), QString::fromStdString(Aliases), QStringLiteral("--export"), File};
}

TEST_F(CommandLine, ExportWritesTheFormatOfTheExtension) {
  TInventoryDb Db(NumberedProducts(100));
  struct TCase {
    const char* Given;
    const char* Written;
    std::string Start;
  };
  // The extension picks the format without regard to case, and an unknown one such as .txt keeps
  // its name but gets the report format. With no extension .rpf is added: "semextensao" becomes
  // "semextensao.rpf", and ".pdf" counts as a bare name and becomes ".pdf.rpf". A name that ends
  // in a dot is left as it is.
  const std::vector<TCase> Cases = {
      {"r.rpf", "r.rpf", std::string("RLGraphicStorage3\x1A", 18)},
      {"semextensao", "semextensao.rpf", std::string("RLGraphicStorage3\x1A", 18)},
      {"outra.txt", "outra.txt", std::string("RLGraphicStorage3\x1A", 18)},
      {"r.", "r.", std::string("RLGraphicStorage3\x1A", 18)},            // the save dialog's rule
      {".pdf", ".pdf.rpf", std::string("RLGraphicStorage3\x1A", 18)},
      {"r.pdf", "r.pdf", "%PDF-1.2"},
      {"R.PDF", "R.PDF", "%PDF-1.2"},
      {"r.xls", "r.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Given);
    const TRun R = Run(Export(Db.AliasFile, In(C.Given)));
    EXPECT_EQ(R.Status, ExitWritten) << R.Err;
    EXPECT_EQ(R.Out, "");
    // Reads as many bytes as the expected start has, so that signatures of different lengths go
    // through the same check.
    EXPECT_EQ(Head(In(C.Written), int(C.Start.size())), C.Start);
  }
  // Every temporary page file was removed when the runs ended.
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(QLatin1Char(' ')).toStdString();
}

// An export measures its texts with the machine's fonts and no GUI: where no
// installed font stands in for the report's, it says so and writes nothing
// (it used to end in Qt's abort for want of a GUI application).
TEST_F(CommandLine, ExportWithoutAnyFontSaysSoAndWritesNothing) {
  TInventoryDb Db(NumberedProducts(10));
  const QString Conf = In("nofonts.conf");
  {
    std::ofstream F(Conf.toStdString());
    F << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><cachedir>"
      << In("fccache").toStdString() << "</cachedir></fontconfig>\n";
  }
  for (const char* Target : {"semfonte.pdf", "semfonte.rpf"}) {
    SCOPED_TRACE(Target);
    const TRun R = Run(Export(Db.AliasFile, In(Target)),
                       [&](QProcessEnvironment& Env) { Env.insert(QStringLiteral("FONTCONFIG_FILE"), Conf); });
    EXPECT_EQ(R.Status, ExitError);
    EXPECT_NE(R.Err.find("Nenhuma fonte instalada no sistema atende a \"Verdana\""), std::string::npos) << R.Err;
    EXPECT_FALSE(QFile::exists(In(Target)));
  }
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(QLatin1Char(' ')).toStdString();
}

// Whether the process has a file open in Dir (its file in progress, named or not).
bool HasFileOpenIn(qint64 Pid, const QString& Dir) {
  // The entries of /proc/PID/fd are links to the open files, so this also finds a file without a
  // directory entry, whose link still starts with its folder. The slash at the end of Want keeps a
  // folder "out" from matching "out2/x".
  const std::string Fds = "/proc/" + std::to_string(Pid) + "/fd", Want = Dir.toStdString() + "/";
  // QDir::System is needed because such a link may point to a name that does not exist, and QDir
  // leaves broken links out without it.
  for (const QString& Fd : QDir(QString::fromStdString(Fds)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    char Target[4096];
    // readlink writes no terminating zero, so the string is built from N. A descriptor closed
    // since the listing gives -1 and is passed over.
    const ssize_t N = ::readlink((Fds + "/" + Fd.toStdString()).c_str(), Target, sizeof Target);
    if (N > 0 && std::string(Target, static_cast<size_t>(N)).rfind(Want, 0) == 0) return true;
  }
  return false;
}

// SIGKILL in the middle of an export: nothing can run on the way out, so
// nothing may be in the temporary folder or beside the target but the earlier
// file. Named files in progress (no O_TMPFILE) stay until the next run, which
// removes them.
TEST_F(CommandLine, KilledExportLeavesNothingBehind) {
  TInventoryDb Db(NumberedProducts(30000));
  const QString Out = In("out");
  ASSERT_TRUE(QDir().mkpath(Out));
  const QString Target = Out + QStringLiteral("/r.pdf");
  { std::ofstream(Target.toStdString()) << "earlier"; }
  // Files only: Qt makes its runtime folder in TMPDIR when XDG_RUNTIME_DIR is not set.
  const auto Entries = [](const QString& D) { return QDir(D).entryList(QDir::Files | QDir::Hidden | QDir::System); };
  for (const bool Named : {false, true}) {
    SCOPED_TRACE(Named ? "named" : "unnamed");
    const auto Mode = [Named](QProcessEnvironment& Env) {
      if (Named) Env.insert(QStringLiteral("FOLHA_NAMED_TEMP_FILES"), QStringLiteral("1"));
      else Env.remove(QStringLiteral("FOLHA_NAMED_TEMP_FILES"));
    };
    QProcess P;
    // The serial order: its page file is in the temporary folder too.
    Start(P, Export(Db.AliasFile, Target) << QStringLiteral("--threads") << QStringLiteral("0"), Mode);
    ASSERT_TRUE(P.waitForStarted());
    bool Writing = false;
    while (!Writing && !P.waitForFinished(0)) {  // waitForFinished also notices the end
      Writing = HasFileOpenIn(P.processId(), Out);
      if (!Writing) ::usleep(200);
    }
    ASSERT_TRUE(Writing) << "the export ended before it could be killed: " << P.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(P.processId()), SIGKILL);
    ASSERT_TRUE(P.waitForFinished(10000));
    EXPECT_EQ(P.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(Head(Target, 16), "earlier");
    if (!Named) {
      EXPECT_EQ(Entries(TempDir()), QStringList()) << Entries(TempDir()).join(QLatin1Char(' ')).toStdString();
      EXPECT_EQ(Entries(Out), QStringList{QStringLiteral("r.pdf")});
      continue;
    }
    EXPECT_FALSE(Entries(TempDir()).isEmpty());
    EXPECT_EQ(Entries(Out).size(), 2);
    const TRun Next = Run(Export(Db.AliasFile, Out + QStringLiteral("/next.xls")), Mode);
    EXPECT_EQ(Next.Status, ExitWritten) << Next.Err;
    EXPECT_EQ(Entries(TempDir()), QStringList()) << Entries(TempDir()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Entries(Out), (QStringList{QStringLiteral("next.xls"), QStringLiteral("r.pdf")}));
  }
}

// A default export makes no page file, yet it removes the page files that
// killed runs left in the temporary folder, as making one does, whether its
// own files in progress are named or not; files of live runs and of other
// namings stay.
TEST_F(CommandLine, ExportsWithoutAPageFileRemoveThoseOfGoneRuns) {
  TInventoryDb Db(NumberedProducts(100));
  const pid_t Gone = ::fork();
  if (Gone == 0) ::_exit(0);
  ::waitpid(Gone, nullptr, 0);
  const QString G = QString::number(Gone);
  const QString Stale = QStringLiteral("~fr") + G + QStringLiteral("-0123456789.tmp");
  QStringList Kept = {QStringLiteral("~fr") + G + QStringLiteral(".tmp"),  // not our naming
                      QStringLiteral("~fr1-0123456789.tmp")};               // pid 1 lives
  Kept.sort();
  for (const char* Target : {"r.xls", "r.pdf", "r.rpf"}) {
    for (const bool Named : {false, true}) {
      SCOPED_TRACE(std::string(Target) + (Named ? " named" : " unnamed"));
      for (const QString& Name : Kept + QStringList{Stale})
        std::ofstream((TempDir() + QLatin1Char('/') + Name).toStdString()) << "x";
      const TRun R = Run(Export(Db.AliasFile, In(Target)), [Named](QProcessEnvironment& Env) {
        if (Named) Env.insert(QStringLiteral("FOLHA_NAMED_TEMP_FILES"), QStringLiteral("1"));
      });
      EXPECT_EQ(R.Status, ExitWritten) << R.Err;
      QStringList Left = Leftovers();
      Left.sort();
      EXPECT_EQ(Left, Kept) << Left.join(QLatin1Char(' ')).toStdString();
    }
  }
}

TEST_F(CommandLine, OpenConvertsASavedReportWithoutADatabase) {
  {
    TInventoryDb Db(NumberedProducts(100));
    ASSERT_EQ(Run(Export(Db.AliasFile, In("salvo.rpf"))).Status, ExitWritten);
  }
  const TRun R = Run({QStringLiteral("--open"), In("salvo.rpf"), QStringLiteral("--export"), In("salvo.pdf")});
  EXPECT_EQ(R.Status, ExitWritten) << R.Err;
  EXPECT_EQ(Head(In("salvo.pdf"), 8), "%PDF-1.2");
  // The file alone is opened as with --open (a double click on it).
  const TRun Alone = Run({In("salvo.rpf"), QStringLiteral("--export"), In("sozinho.xls")});
  EXPECT_EQ(Alone.Status, ExitWritten) << Alone.Err;
  EXPECT_EQ(Head(In("sozinho.xls"), 4), "\xD0\xCF\x11\xE0");
  EXPECT_EQ(Head(In("salvo.pdf"), 1 << 20).find("/FontFile2"), std::string::npos);
  // --embed-fonts reaches the conversion too.
  const TRun E = Run({QStringLiteral("--open"), In("salvo.rpf"), QStringLiteral("--export"), In("fontes.pdf"),
                      QStringLiteral("--embed-fonts")});
  EXPECT_EQ(E.Status, ExitWritten) << E.Err;
  EXPECT_NE(Head(In("fontes.pdf"), 1 << 20).find("/FontFile2"), std::string::npos);
  const TRun Missing = Run({QStringLiteral("--open"), In("nada.rpf"), QStringLiteral("--export"), In("n.pdf")});
  EXPECT_EQ(Missing.Status, ExitError);
  EXPECT_NE(Missing.Err.find("nada.rpf"), std::string::npos) << Missing.Err;
  // Printing it names a wrong printer before reading the file.
  const TRun Printer = Run({QStringLiteral("--open"), In("nada.rpf"), QStringLiteral("--print"),
                            QStringLiteral("--printer"), QStringLiteral("nenhuma")});
  EXPECT_EQ(Printer.Status, ExitError);
  EXPECT_NE(Printer.Err.find("impressora \"nenhuma\" desconhecida"), std::string::npos) << Printer.Err;
  // Showing it needs a window: without a display that is said, not aborted on.
  const TRun Shown = Run({QStringLiteral("--open"), In("salvo.rpf")});
  EXPECT_EQ(Shown.Status, ExitError);
  EXPECT_NE(Shown.Err.find("--open mostra uma janela, e não há tela"), std::string::npos) << Shown.Err;
}

// A range that holds no page is an error on every output: status 2, the range
// and the page count in the message, and no file at all.
TEST_F(CommandLine, ARangeWithoutPagesIsAnErrorAndWritesNothing) {
  TInventoryDb Db(NumberedProducts(400));  // 5 pages
  ASSERT_EQ(Run(Export(Db.AliasFile, In("todo.rpf"))).Status, ExitWritten);
  const QString From = QStringLiteral("--from"), To = QStringLiteral("--to");
  const QStringList Open{QStringLiteral("--open"), In("todo.rpf"), QStringLiteral("--export")};
  struct TCase {
    QStringList Args;
    const char* File;
    std::string Message;
  };
  // In the settings' language (Portuguese here).
  const std::string Five = " não contém nenhuma página: o relatório tem 5 páginas";
  const std::string Six = "O intervalo de páginas da 6 à última" + Five,
                    Seven = "O intervalo de páginas da 7 à última" + Five;
  const std::vector<TCase> Cases = {
      {Export(Db.AliasFile, In("a.pdf")) << From << QStringLiteral("6"), "a.pdf", Six},
      {Export(Db.AliasFile, In("a.xls")) << From << QStringLiteral("9") << To << QStringLiteral("12"), "a.xls",
       "O intervalo de páginas 9 a 12" + Five},
      {Export(Db.AliasFile, In("a.rpf")) << From << QStringLiteral("6"), "a.rpf", Six},
      {Open + QStringList{In("b.pdf"), From, QStringLiteral("7")}, "b.pdf", Seven},
      {Open + QStringList{In("b.xls"), From, QStringLiteral("6"), To, QStringLiteral("8")}, "b.xls",
       "O intervalo de páginas 6 a 8" + Five},
      {Open + QStringList{In("b.rpf"), From, QStringLiteral("7")}, "b.rpf", Seven},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Args.join(QLatin1Char(' ')).toStdString());
    const TRun R = Run(C.Args);
    EXPECT_EQ(R.Status, ExitError);
    EXPECT_EQ(R.Err, C.Message + "\n");
    EXPECT_FALSE(QFile::exists(In(C.File)));
  }
  EXPECT_EQ(QDir(Tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("todo.rpf")});
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(QLatin1Char(' ')).toStdString();
}

// A temporary folder that cannot hold the page file is named in the error (the
// serial order keeps one; an export written as its pages are made needs none).
TEST_F(CommandLine, AnUnusableTemporaryFolderIsNamed) {
  TInventoryDb Db(NumberedProducts(10));
  std::ofstream(In("arquivo").toStdString()) << "x";
  const struct {
    QString Folder;
    std::string Says;
  } Cases[] = {{In("sumiu"), "não existe"}, {In("arquivo"), "não é uma pasta"}};
  for (const auto& C : Cases) {
    const TRun R = Run(Export(Db.AliasFile, In("t.pdf")) << QStringLiteral("--threads") << QStringLiteral("0"),
                       [&](QProcessEnvironment& Env) { Env.insert(QStringLiteral("TMPDIR"), C.Folder); });
    EXPECT_EQ(R.Status, ExitError);
    EXPECT_NE(R.Err.find("A pasta temporária \"" + C.Folder.toStdString() + "\" (TMPDIR) " + C.Says),
              std::string::npos)
        << R.Err;
    EXPECT_FALSE(QFile::exists(In("t.pdf")));
  }
}

TEST_F(CommandLine, PageRangeReachesTheFilter) {
  // A missing tool fails the test rather than skipping it, so the page range cannot go unchecked
  // unnoticed.
  ASSERT_EQ(system("command -v pdfinfo >/dev/null"), 0) << "pdfinfo missing (poppler-utils, scripts/packages.d/test-readers.txt)";
  TInventoryDb Db(NumberedProducts(400));  // 5 pages
  QStringList Args = Export(Db.AliasFile, In("faixa.pdf"));
  Args << QStringLiteral("--from") << QStringLiteral("2") << QStringLiteral("--to") << QStringLiteral("3");
  const TRun R = Run(Args);
  ASSERT_EQ(R.Status, ExitWritten) << R.Err;
  // Pages 2 to 3, both included, make a document of 2 pages. The text is matched with the column
  // spacing of pdfinfo.
  EXPECT_NE(RunProgram(QStringLiteral("pdfinfo"), {In("faixa.pdf")}).Out.find("Pages:           2"), std::string::npos);
}

TEST_F(CommandLine, EmptyTableExitsWithOneAndWritesNothing) {
  // No rows, but the table exists: the query succeeds and returns nothing, which has a status of
  // its own and is not reported as an error.
  TInventoryDb Db({});
  const TRun R = Run(Export(Db.AliasFile, In("vazio.rpf")));
  EXPECT_EQ(R.Status, ExitNoRows);
  // The text is Portuguese because Environment sets pt_BR for the run.
  EXPECT_EQ(R.Err, "Não Retornou Dados!\n");
  EXPECT_FALSE(QFile::exists(In("vazio.rpf")));
}

TEST_F(CommandLine, BadInputExitsWithTwoAndSaysWhy) {
  struct TCase {
    const char* Name;
    TInventoryDb::TSchema Schema;
    std::function<std::string(TInventoryDb&)> Aliases;
    const char* Mentions;
  };
  const std::vector<TCase> Cases = {
      {"no alias file", TInventoryDb::scNormal,
       [](TInventoryDb& Db) { return Db.Path("none.ini").toStdString(); }, "none.ini"},
      {"unknown alias", TInventoryDb::scNormal,
       [](TInventoryDb& Db) { return Db.Write("o.ini", "[OUTRO]\ndriver=sqlite\ndatabase=x.db\n"); },
       "VARKOSA"},
      {"missing database file", TInventoryDb::scNormal,
       [](TInventoryDb& Db) { return Db.Write("m.ini", "[VARKOSA]\ndriver=sqlite\ndatabase=sumiu.db\n"); },
       "sumiu.db"},
      {"missing table", TInventoryDb::scNoTable, [](TInventoryDb& Db) { return Db.AliasFile; },
       "acadprod"},
      {"no cost column", TInventoryDb::scNoCostColumn, [](TInventoryDb& Db) { return Db.AliasFile; },
       "PRECO_CUST"},
      {"corrupt database", TInventoryDb::scNormal,
       [](TInventoryDb& Db) {
         std::ofstream(Db.DbFile, std::ios::trunc) << std::string(4096, 'x');
         return Db.AliasFile;
       },
       "file is not a database"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TInventoryDb Db(NumberedProducts(3), C.Schema);
    const TRun R = Run(Export(C.Aliases(Db), In("erro.rpf")));
    EXPECT_EQ(R.Status, ExitError);
    EXPECT_NE(R.Err.find(C.Mentions), std::string::npos) << R.Err;
    EXPECT_GT(R.Err.size(), 10u) << R.Err;
    EXPECT_FALSE(QFile::exists(In("erro.rpf")));
  }
  // A directory that does not exist: the save fails and says so, and nothing of
  // Qt's about a runtime directory it cannot make (su, cron) comes before it.
  TInventoryDb Db(NumberedProducts(3));
  std::ofstream(In("arquivo").toStdString()) << "x";
  const TRun R = Run(Export(Db.AliasFile, In("naoexiste/x.rpf")), [&](QProcessEnvironment& Env) {
    Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), In("arquivo") + QStringLiteral("/run"));
  });
  EXPECT_EQ(R.Status, ExitError);
  EXPECT_EQ(R.Err.rfind("Não é possível criar o arquivo", 0), 0u) << R.Err;
  EXPECT_NE(R.Err.find("naoexiste"), std::string::npos) << R.Err;
  EXPECT_EQ(R.Err.find("QStandardPaths"), std::string::npos) << R.Err;
}

TEST_F(CommandLine, ArgumentsHelpAndVersion) {
  struct TCase {
    QStringList Args;
    int Status;
    bool UsageOnStdout, UsageOnStderr;
  };
  const std::vector<TCase> Cases = {
      {{QStringLiteral("--help")}, ExitWritten, true, false},
      {{QStringLiteral("--bogus")}, ExitError, false, true},
      {{QStringLiteral("--export")}, ExitError, false, true},
      {{QStringLiteral("--export"), QStringLiteral("x.pdf"), QStringLiteral("--from"), QStringLiteral("dois")},
       ExitError, false, true},
      {{QStringLiteral("--export"), QStringLiteral("x.pdf"), QStringLiteral("--copies"), QStringLiteral("2")},
       ExitError, false, true},
      {{QStringLiteral("--print"), QStringLiteral("--copies"), QStringLiteral("0")}, ExitError, false, true},
      {{QStringLiteral("--from"), QStringLiteral("2")}, ExitError, false, true},
      {{QStringLiteral("--export"), QStringLiteral("x.pdf"), QStringLiteral("--from"), QStringLiteral("3"),
        QStringLiteral("--to"), QStringLiteral("2")},
       ExitError, false, true},
      {{QStringLiteral("--open"), QStringLiteral("r.rpf"), QStringLiteral("--print"), QStringLiteral("--export"),
        QStringLiteral("x.pdf")},
       ExitError, false, true},
      {{QStringLiteral("a.rpf"), QStringLiteral("b.rpf")}, ExitError, false, true},
      {{QStringLiteral("--open"), QStringLiteral("a.rpf"), QStringLiteral("b.rpf")}, ExitError, false, true},
      {{QStringLiteral("--copies"), QStringLiteral("2"), QStringLiteral("a.rpf")}, ExitError, false, true},
      // A second value would silently replace the first.
      {{QStringLiteral("--export"), QStringLiteral("a.pdf"), QStringLiteral("--export"), QStringLiteral("b.pdf")},
       ExitError, false, true},
      {{QStringLiteral("--open"), QStringLiteral("a.rpf"), QStringLiteral("--open"), QStringLiteral("b.rpf")},
       ExitError, false, true},
      {{QStringLiteral("--print"), QStringLiteral("--printer"), QStringLiteral("A"), QStringLiteral("--printer"),
        QStringLiteral("B")},
       ExitError, false, true},
      // Fonts are embedded in PDF documents only.
      {{QStringLiteral("--export"), QStringLiteral("x.xls"), QStringLiteral("--embed-fonts")}, ExitError, false, true},
      {{QStringLiteral("--print"), QStringLiteral("--embed-fonts")}, ExitError, false, true},
      {{QStringLiteral("--embed-fonts")}, ExitError, false, true},
      // The value option is the Excel writer's.
      {{QStringLiteral("--export"), QStringLiteral("x.pdf"), QStringLiteral("--xls-values")}, ExitError, false, true},
      {{QStringLiteral("--xls-values")}, ExitError, false, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Args.join(QLatin1Char(' ')).toStdString());
    const TRun R = Run(C.Args);
    EXPECT_EQ(R.Status, C.Status);
    EXPECT_EQ(R.Out.find("Usage:") != std::string::npos, C.UsageOnStdout) << R.Out;
    EXPECT_EQ(R.Err.find("Usage:") != std::string::npos, C.UsageOnStderr) << R.Err;
  }
  // An unknown printer is refused before the database is even asked.
  const TRun Printer = Run({QStringLiteral("--print"), QStringLiteral("--printer"), QStringLiteral("nada"),
                            QStringLiteral("--aliases"), In("nenhum.ini")});
  EXPECT_EQ(Printer.Status, ExitError);
  EXPECT_NE(Printer.Err.find("impressora \"nada\" desconhecida"), std::string::npos) << Printer.Err;

  const TRun V = Run({QStringLiteral("--version")});
  EXPECT_EQ(V.Status, ExitWritten);
  EXPECT_EQ(V.Out.rfind("inventario (Folha) ", 0), 0u) << V.Out;
}

// The pack's texts follow the system's language, read from the environment as
// the program starts: Portuguese, Spanish, French, English for anything else.
TEST_F(CommandLine, ProgressLineOnATerminalInTheSystemLanguage) {
  if (system("command -v script >/dev/null") != 0) GTEST_SKIP() << "script missing";
  // 200 rows fill three pages, which is where "3 (200/200)" in the last progress text comes from.
  TInventoryDb Db(NumberedProducts(200));
  struct TCase {
    const char* Locale;
    const char* Preparing;  // caption, page word, page, rows
    const char* Saving;
  };
  // The German entry stands for a language without texts of its own and must give the same lines
  // as the English one.
  const TCase Cases[] = {
      {"pt_BR.UTF-8", "Preparando o relatório... Página 3 (200/200)", "Salvando o relatório..."},
      {"es_ES.UTF-8", "Preparación del informe... Página 3 (200/200)", "Guardando el informe..."},
      {"fr_FR.UTF-8", "Préparation du rapport... Page 3 (200/200)", "Sauver le rapport..."},
      {"en_US.UTF-8", "Preparing report... Page 3 (200/200)", "Saving report..."},
      {"de_DE.UTF-8", "Preparing report... Page 3 (200/200)", "Saving report..."},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Locale);
    // Removes the file of the round before, so that its existence at the end proves that this
    // round wrote it.
    QFile::remove(In("tty.rpf"));
    // script(1) gives the program a terminal; its output is what that terminal saw.
    const QString Cmd = QStringLiteral("'%1' --aliases '%2' --export '%3'")
                            .arg(QStringLiteral(INVENTARIO), QString::fromStdString(Db.AliasFile),
                                 In("tty.rpf"));
    TRunOptions O;
    QProcessEnvironment& Env = O.Env;
    // LANGUAGE and LC_MESSAGES are removed so that LC_ALL and LANG alone decide the language.
    Env.remove(QStringLiteral("DISPLAY"));
    Env.remove(QStringLiteral("LANGUAGE"));
    Env.remove(QStringLiteral("LC_MESSAGES"));
    Env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(C.Locale));
    Env.insert(QStringLiteral("LANG"), QString::fromLatin1(C.Locale));
    Env.insert(QStringLiteral("TMPDIR"), TempDir());
    // The option -q suppresses script's own messages, -e passes on the exit status of the program
    // and -c gives the command; the recording itself goes to /dev/null. Both streams of the
    // program arrive on the one terminal, so the progress line is looked for in R.Out.
    const TRunResult R = RunProgram(QStringLiteral("script"), {QStringLiteral("-qec"), Cmd, QStringLiteral("/dev/null")}, O);
    const std::string& Seen = R.Out;
    EXPECT_EQ(R.ExitCode, ExitWritten) << Seen;
    // The carriage return before the caption shows that the line is drawn over the one before it
    // instead of starting a new line.
    EXPECT_NE(Seen.find(std::string("\r") + C.Preparing), std::string::npos) << Seen;
    EXPECT_NE(Seen.find(std::string("\r") + C.Saving), std::string::npos) << Seen;
    EXPECT_TRUE(QFile::exists(In("tty.rpf")));
  }
}

// The program's own messages, an argument error and a database error among them,
// follow the same choice.
TEST_F(CommandLine, OwnMessagesInTheSystemLanguage) {
  TInventoryDb Db(NumberedProducts(3));
  const std::string Ini = Db.Write("m.ini", "[VARKOSA]\ndriver=sqlite\ndatabase=sumiu.db\n");
  const std::string Missing = Db.Path("sumiu.db").toStdString();
  struct TCase {
    const char* Locale;
    std::string Usage, Alias;
  };
  const TCase Cases[] = {
      {"pt_BR.UTF-8", "inventario: --copies precisa de um número inteiro de pelo menos 1, não \"x\"\n",
       "Alias \"VARKOSA\" em " + Ini + ": arquivo de banco de dados não encontrado: " + Missing + "\n"},
      {"es_ES.UTF-8", "inventario: --copies necesita un número entero de al menos 1, no \"x\"\n",
       "Alias \"VARKOSA\" en " + Ini + ": archivo de base de datos no encontrado: " + Missing + "\n"},
      {"fr_FR.UTF-8", "inventario: --copies demande un nombre entier d'au moins 1, pas \"x\"\n",
       "Alias \"VARKOSA\" dans " + Ini + " : fichier de base de données introuvable : " + Missing + "\n"},
      {"de_DE.UTF-8", "inventario: --copies needs a whole number of at least 1, not \"x\"\n",
       "Alias \"VARKOSA\" in " + Ini + ": database file not found: " + Missing + "\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Locale);
    auto Locale = [&](QProcessEnvironment& Env) {
      Env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(C.Locale));
      Env.insert(QStringLiteral("LANG"), QString::fromLatin1(C.Locale));
    };
    const TRun Usage = Run({QStringLiteral("--print"), QStringLiteral("--copies"), QStringLiteral("x")}, Locale);
    EXPECT_EQ(Usage.Status, ExitError);
    EXPECT_EQ(Usage.Err.substr(0, Usage.Err.find('\n') + 1), C.Usage);
    const TRun Alias = Run(Export(Ini, In("erro.pdf")), Locale);
    EXPECT_EQ(Alias.Status, ExitError);
    EXPECT_EQ(Alias.Err, C.Alias);
  }
}

TEST_F(CommandLine, UnreadablePageEndsTheExportWithTheFiltersError) {
  SetRLLanguage(TRLLanguage::Portuguese);
  TInventoryDb Db(NumberedProducts(700));  // 9 pages: the first ones leave the cache
  TRLCommandLine Cmd;
  Cmd.Action = TRLCommandLine::caExport;
  Cmd.AliasFile = Db.AliasFile;
  Cmd.ExportFile = In("quebrado.pdf").toStdString();
  TStderrCapture Capture;
  const int Status = RunBatch(Cmd, [](TRLReport& Report) {
    // The page file loses everything after its first bytes.
    ASSERT_EQ(truncate(Report.Storage()->TempFileName().c_str(), 64), 0);
  });
  const std::string Err = Capture.Text();
  EXPECT_EQ(Status, ExitError);
  EXPECT_NE(Err.find("A página 1 não pôde ser lida"), std::string::npos) << Err;
  EXPECT_FALSE(QFile::exists(In("quebrado.pdf")));
}

// --threads bounds the connections the table is read on too; the serial
// order reads on one, no option leaves it to the query.
TEST_F(CommandLine, ThreadsBoundTheReadConnections) {
  TInventoryDb Db(NumberedProducts(3));
  TRLCommandLine Cmd;
  Cmd.Action = TRLCommandLine::caExport;
  Cmd.AliasFile = Db.AliasFile;
  Cmd.ExportFile = In("ligacoes.csv").toStdString();
  const struct {
    int Threads;
    int Ranges;
  } Cases[] = {{-1, -1}, {0, 1}, {1, 1}, {2, 2}, {8, 8}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Threads);
    Cmd.Threads = C.Threads;
    int Ranges = 0;
    TStderrCapture Capture;
    EXPECT_EQ(RunBatch(Cmd, {},
                       [&](TInventoryReport& Form) {
                         TQuery* Q = Form.qryRelatorio.get();
                         Q->AfterCount = [&Ranges, Q] { Ranges = Q->ReadRanges; };
                       }),
              ExitWritten)
        << Capture.Text();
    EXPECT_EQ(Ranges, C.Ranges);
  }
}

// The program's own fault is told apart from the user's input: its own words
// and exit status, whatever the run was doing when it was found.
TEST_F(CommandLine, AnInternalFaultIsReportedAsSuch) {
  SetRLLanguage(TRLLanguage::Portuguese);
  TInventoryDb Db(NumberedProducts(3));
  TRLCommandLine Cmd;
  Cmd.Action = TRLCommandLine::caExport;
  Cmd.AliasFile = Db.AliasFile;
  Cmd.ExportFile = In("falha.pdf").toStdString();
  const struct {
    std::function<void()> Throw;
    int Status;
    const char* Err;
  } Cases[] = {
      {[] { throw ERLInternalError("page 2 printed nothing"); }, ExitInternalError,
       "Erro interno, por favor comunique-o: page 2 printed nothing\n"},
      {[] { throw ERLError("Tabela vazia"); }, ExitError, "Tabela vazia\n"},
  };
  for (const auto& C : Cases) {
    TStderrCapture Capture;
    EXPECT_EQ(RunBatch(Cmd, [&](TRLReport&) { C.Throw(); }), C.Status);
    EXPECT_EQ(Capture.Text(), C.Err);
    EXPECT_FALSE(QFile::exists(In("falha.pdf")));
  }
}

}  // namespace
}  // namespace folha::test
