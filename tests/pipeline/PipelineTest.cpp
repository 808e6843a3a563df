// SPDX-License-Identifier: GPL-3.0-or-later
// Exports written as the report's pages are made, with one and several
// preparing threads, against the serial run (every page stored first, then
// written on one thread): the same bytes for every output, also over a page
// range and when cancelled part way; a failure on any thread ends the run with
// its error and leaves no file; the page count known before layout is the
// count made.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "AppTestUtil.h"
#include "app/RLCommandLine.h"
#include "app/untRelatorioInventario.h"
#include "db/RLQuery.h"
#include "filters/RLDataTable.h"
#include "filters/RLPDFFilter.h"
#include "filters/RLOrderedPool.h"
#include "filters/RLPipeline.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMetaObjects.h"
#include "pages/RLStream.h"
#include "report/RLReport.h"
#include "xls/RLXLSFilter.h"
#include "xls/RLXLSXFilter.h"

namespace folha::test {
namespace {

const QDateTime kInstant(QDate(2026, 1, 2), QTime(3, 4, 5));

// Shared tables: making them is most of a small export's time.
const TInventoryDb& Table(int Products) {
  static std::map<int, std::unique_ptr<TInventoryDb>> Tables;
  auto& Db = Tables[Products];
  if (!Db) Db = std::make_unique<TInventoryDb>(NumberedProducts(Products));
  return *Db;
}

std::vector<TRLCustomFilter*> FormFilters(TInventoryReport& Form) {
  return {Form.RLPDFFilter1.get(), Form.RLXLSFilter1.get(), Form.RLXLSXFilter1.get(),
          Form.RLCSVFilter1.get()};
}

struct TExport {
  int Status = -1;
  std::string Bytes;
  std::string Err;
  bool Exists = false;
};

struct TExportOptions {
  int Threads = 0;
  int From = 1, To = -1;
  int CancelAt = 0;  // > 0: the writer's progress hook cancels once this many pages are written
  std::function<void(TInventoryReport&)> Setup;
};

// Each thread of this process: its name, its state and the kernel's wait
// channel, a line each.
std::string ThreadStates() {
  std::string Out;
  const QDir Tasks(QStringLiteral("/proc/self/task"));
  for (const QString& Id : Tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    auto Read = [&](const char* Name) {
      return QString::fromStdString(ReadFile(Tasks.filePath(Id + QLatin1Char('/') + QLatin1String(Name)))).trimmed();
    };
    const QString Stat = Read("stat");  // "tid (name) S ...": the state follows the name's bracket
    const qsizetype Close = Stat.lastIndexOf(QLatin1Char(')'));
    const QString State = Close >= 0 ? Stat.mid(Close + 2, 1) : QStringLiteral("?");
    Out += (QStringLiteral("  thread %1 %2: state %3, waits in %4\n")
                .arg(Id, Read("comm"), State, Read("wchan")))
               .toStdString();
  }
  return Out;
}

// A run that hangs (a writer that swallows its error, pages taken out of
// order) fails within a minute, naming what each thread waits on, instead of
// at the test's timeout. FOLHA_TEST_WATCHDOG_SECONDS shortens the minute.
class TWatchdog {
public:
  TWatchdog() {
    const int Seconds = qEnvironmentVariableIntValue("FOLHA_TEST_WATCHDOG_SECONDS");
    const std::chrono::seconds Limit(Seconds > 0 ? Seconds : 60);
    FThread = std::thread([this, Limit] {
      std::unique_lock<std::mutex> L(FLock);
      if (FEnded.wait_for(L, Limit, [this] { return FDone; })) return;
      ADD_FAILURE() << "the export did not end within " << Limit.count() << " s; its threads:\n"
                    << ThreadStates() << "its pools:\n"
                    << LivePoolWaits();
      std::fflush(stdout);
      std::_Exit(1);  // the hung threads cannot be joined
    });
  }
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> L(FLock);
      FDone = true;
    }
    FEnded.notify_all();
    FThread.join();
  }

private:
  std::mutex FLock;
  std::condition_variable FEnded;
  bool FDone = false;
  std::thread FThread;
};

// The program's export, in this process, with the clock fixed.
TExport Export(const TInventoryDb& Db, const std::string& File, const TExportOptions& O) {
  QFile::remove(QString::fromStdString(File));
  TRLCommandLine Cmd;
  Cmd.Action = TRLCommandLine::caExport;
  Cmd.AliasFile = Db.AliasFile;
  Cmd.ExportFile = File;
  Cmd.Threads = O.Threads;
  Cmd.FromPage = O.From;
  Cmd.ToPage = O.To;
  Cmd.RangeGiven = O.From != 1 || O.To != -1;
  TExport R;
  TWatchdog Watchdog;
  TStderrCapture Capture;
  R.Status = RunBatch(Cmd, {}, [&](TInventoryReport& Form) {
    Form.RLReport1->Clock = [] { return kInstant; };
    Form.RLPDFFilter1->CreationDate = kInstant;
    if (O.CancelAt > 0)
      for (TRLCustomFilter* F : FormFilters(Form))
        F->OnProgress = [F, At = O.CancelAt](int Done, int) {
          if (Done == At) F->Canceled = true;
        };
    if (O.Setup) O.Setup(Form);
  });
  R.Err = Capture.Text();
  R.Exists = QFile::exists(QString::fromStdString(File));
  R.Bytes = ReadFile(File);
  return R;
}

// Equal bytes, or where they first differ (the files are too large to print).
::testing::AssertionResult SameBytes(const std::string& Expected, const std::string& Actual) {
  if (Expected == Actual) return ::testing::AssertionSuccess();
  size_t At = 0;
  while (At < Expected.size() && At < Actual.size() && Expected[At] == Actual[At]) ++At;
  return ::testing::AssertionFailure() << "sizes " << Expected.size() << " and " << Actual.size()
                                       << ", first difference at byte " << At;
}

class Pipeline : public ::testing::Test {
protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    SetRLLanguage(TRLLanguage::Portuguese);
    ASSERT_TRUE(Dir.isValid());
  }
  std::string In(const std::string& Name) const { return (Dir.path() + QLatin1Char('/')).toStdString() + Name; }
  QStringList FilesLeft() const { return QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
  QTemporaryDir Dir;
};

// ---- the same bytes as the serial run ----------------------------------------

// A data workbook's entries and their bytes, but for the one that holds the
// clock (docProps/core.xml: when it was made); the archive's own entry times
// follow the clock too.
std::string ZipEntries(const std::string& File) {
  static const char* Script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for n in z.namelist():\n"
      "    if n != 'docProps/core.xml': sys.stdout.write(n + ' ' + z.read(n).hex() + '\\n')\n";
  const TRunResult R = RunProgram(QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-c"), QString::fromLatin1(Script), QString::fromStdString(File)});
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  return R.Out;
}

class PipelineOutput : public Pipeline, public ::testing::WithParamInterface<const char*> {};

TEST_P(PipelineOutput, WritesTheSerialRunsBytes) {
  const std::string Ext = GetParam();
  struct TCase {
    int Products;
    int From, To, CancelAt;
  };
  const TCase Cases[] = {{1, 1, -1, 0},    {85, 1, -1, 0},   {3000, 1, -1, 0}, {3000, 2, 3, 0},
                         {3000, 30, -1, 0}, {3000, 1, -1, 5}, {3000, 3, -1, 1}};
  // Workbooks are unpacked by another program once every export is done.
  std::vector<std::pair<std::string, std::string>> Workbooks;  // serial, pipelined
  int N = 0;
  for (const TCase& C : Cases) {
    const std::string Case = std::to_string(C.Products) + " products, pages " + std::to_string(C.From) + " to " +
                             std::to_string(C.To) + ", cancelled at " + std::to_string(C.CancelAt);
    SCOPED_TRACE(Case);
    const TInventoryDb& Db = Table(C.Products);
    const std::string SerialFile = In("serial" + std::to_string(++N) + Ext);
    const TExport Serial = Export(Db, SerialFile, {0, C.From, C.To, C.CancelAt, {}});
    ASSERT_EQ(Serial.Status, ExitWritten) << Serial.Err;
    ASSERT_FALSE(Serial.Bytes.empty());
    for (int Threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(Threads) + " threads");
      const std::string PipedFile = In("piped" + std::to_string(N) + "-" + std::to_string(Threads) + Ext);
      const TExport Piped = Export(Db, PipedFile, {Threads, C.From, C.To, C.CancelAt, {}});
      EXPECT_EQ(Piped.Status, ExitWritten) << Piped.Err;
      if (Ext == ".xlsx")
        Workbooks.emplace_back(SerialFile, PipedFile);
      else
        EXPECT_TRUE(SameBytes(Serial.Bytes, Piped.Bytes));
    }
  }
  for (const auto& [SerialFile, PipedFile] : Workbooks)
    EXPECT_TRUE(SameBytes(ZipEntries(SerialFile), ZipEntries(PipedFile))) << PipedFile;
}

INSTANTIATE_TEST_SUITE_P(Outputs, PipelineOutput, ::testing::Values(".pdf", ".xls", ".xlsx", ".csv"),
                         [](const auto& Info) { return std::string(Info.param + 1); });

// The native file, which always holds every page, from the program itself: the
// objects' group numbers run on through a process, so each export gets a fresh
// one. The clock texts (date and time on every page) are masked.
std::string MaskedClock(std::string Bytes) {
  static const QRegularExpression Clock(QStringLiteral("\\d{1,2}/\\d{1,2}/\\d{2,4}|\\d{1,2}:\\d\\d:\\d\\d"));
  QByteArray B = QByteArray::fromStdString(Bytes);
  const QString Latin = QString::fromLatin1(B);
  auto It = Clock.globalMatch(Latin);
  while (It.hasNext()) {
    const auto M = It.next();
    for (qsizetype I = M.capturedStart(); I < M.capturedEnd(); ++I)
      if (B[I] >= '0' && B[I] <= '9') B[I] = '#';
  }
  return B.toStdString();
}

TEST_F(Pipeline, NativeFileHasTheSerialRunsBytes) {
  for (int Products : {1, 85, 3000}) {
    SCOPED_TRACE(std::to_string(Products) + " products");
    const TInventoryDb& Db = Table(Products);
    auto Run = [&](int Threads) {
      const std::string File = In("t" + std::to_string(Threads) + ".rpf");
      const TRunResult R = RunProgram(QStringLiteral(INVENTARIO),
                                      {QStringLiteral("--aliases"), QString::fromStdString(Db.AliasFile),
                                       QStringLiteral("--export"), QString::fromStdString(File),
                                       QStringLiteral("--threads"), QString::number(Threads)});
      EXPECT_EQ(R.ExitCode, ExitWritten) << R.Err;
      return MaskedClock(ReadFile(File));
    };
    const std::string Serial = Run(0);
    ASSERT_GT(Serial.size(), 100u);
    for (int Threads : {1, 4}) EXPECT_TRUE(SameBytes(Serial, Run(Threads))) << Threads << " threads";
  }
}

// ---- a writer that fails where it is told -------------------------------------

struct TTestPrepared : TRLPreparedPage {
  std::string Line;
};

// Writes one line a page into an atomic file; prepares pages apart when
// Preparing, taking a while on some so that they finish out of order.
class TLineFilter final : public TRLCustomSaveFilter {
public:
  explicit TLineFilter(bool Preparing) : FPreparing(Preparing) { DefaultExt = ".linhas"; }
  ~TLineFilter() override { WaitForBackgroundRun(); }
  int FailPrepareOn = 0, FailWriteOn = 0;
  int HangOnWrite = 0;  // the writer never comes back from this page
  bool FailOpen = false, FailClose = false;
  std::atomic<int> Aborts{0};

  bool PreparesPages() const override { return FPreparing; }
  void OpenDocument() override {
    if (FailOpen) throw ERLError("the document cannot be opened");
    FPages = 0;
    FFile = std::make_unique<TRLAtomicFile>(FileName);
  }
  void CloseDocument() override {
    if (FailClose) throw ERLError("the document cannot be closed");
    FFile->Commit();
    FFile.reset();
  }
  void AbortDocument() override {
    ++Aborts;
    FFile.reset();
  }
  void AdvancePage() override { Write("--\n"); }
  void WritePage(TRLGraphicSurface* Page) override {
    const int No = FirstPageNo + FPages++;
    if (No == FailWriteOn) throw ERLError("page " + std::to_string(No) + " cannot be written");
    Write(LineOf(*Page, No));
  }
  std::unique_ptr<TRLPreparedPage> PreparePage(const TRLGraphicSurface& Page, int PageNo) override {
    if (PageNo == FailPrepareOn) throw ERLError("page " + std::to_string(PageNo) + " cannot be prepared");
    if (PageNo % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto P = std::make_unique<TTestPrepared>();
    P->PageNo = PageNo;
    P->Line = LineOf(Page, PageNo);
    return P;
  }
  void WritePrepared(std::unique_ptr<TRLPreparedPage> Page) override {
    const int No = Page->PageNo;
    if (No == HangOnWrite) {
      std::promise<void> Never;
      Never.get_future().wait();
    }
    if (No == FailWriteOn) throw ERLError("page " + std::to_string(No) + " cannot be written");
    Write(static_cast<TTestPrepared&>(*Page).Line);
  }

private:
  // The page's number, its objects, its texts as displayed (through the store's
  // macros) and the report's last page number.
  static std::string LineOf(const TRLGraphicSurface& Page, int PageNo) {
    std::string Line = std::to_string(PageNo) + " " + std::to_string(Page.ObjectCount());
    for (int I = 0; I < Page.ObjectCount(); ++I)
      if (const auto* T = ObjectAs<TRLTextObject>(Page.Objects(I))) Line += " " + T->GetDisplayText();
    return Line + " / " + std::to_string(Page.FStorage ? Page.FStorage->LastPageNumber() : -1) + "\n";
  }
  void Write(const std::string& S) { FFile->Stream().Write(S.data(), S.size()); }
  bool FPreparing;
  int FPages = 0;  // written by WritePage
  std::unique_ptr<TRLAtomicFile> FFile;
};

// Pages prepared out of order on several threads are written in page order,
// each as the serial run writes it, and expand their macros through the store.
TEST_F(Pipeline, PreparedPagesAreWrittenInPageOrder) {
  const TInventoryDb& Db = Table(3000);
  for (bool Preparing : {true, false}) {
    SCOPED_TRACE(Preparing ? "preparing writer" : "page writer");
    TLineFilter Filter(Preparing);
    const TExport Serial = Export(Db, In("serial.linhas"), {0, 1, -1, 0, {}});
    ASSERT_EQ(Serial.Status, ExitWritten) << Serial.Err;
    EXPECT_NE(Serial.Bytes.find("\n36 "), std::string::npos);
    EXPECT_NE(Serial.Bytes.find(" / 36\n"), std::string::npos);
    for (int Threads : {1, 3, 8}) {
      const TExport Piped = Export(Db, In("piped.linhas"), {Threads, 1, -1, 0, {}});
      EXPECT_EQ(Piped.Status, ExitWritten) << Piped.Err;
      EXPECT_TRUE(SameBytes(Serial.Bytes, Piped.Bytes)) << Threads << " threads";
    }
  }
}

// A failure anywhere (a preparing worker, the writer, the document's opening
// or closing, the engine, a full disk) ends the run with that error: exit 2, the message,
// the document aborted, no file.
TEST_F(Pipeline, AFailureOnAnyThreadEndsTheRunWithItsErrorAndNoFile) {
  const TInventoryDb& Db = Table(3000);
  struct TCase {
    const char* Name;
    bool Preparing;
    int FailPrepareOn, FailWriteOn;
    bool FailOpen;
    int EngineFailsOnRow;
    const char* Message;
    int LayoutFailsOnPage = 0;  // the cost's event, run apart, fails on this page
    bool FailClose = false;
  };
  const TCase Cases[] = {
      {"a worker", true, 3, 0, false, 0, "page 3 cannot be prepared"},
      {"the first page's worker", true, 1, 0, false, 0, "page 1 cannot be prepared"},
      {"the writer of prepared pages", true, 0, 7, false, 0, "page 7 cannot be written"},
      {"the page writer", false, 0, 7, false, 0, "page 7 cannot be written"},
      {"the last page", false, 0, 36, false, 0, "page 36 cannot be written"},
      {"opening", true, 0, 0, true, 0, "the document cannot be opened"},
      {"closing", true, 0, 0, false, 0, "the document cannot be closed", 0, true},
      {"the engine", true, 0, 0, false, 200, "row 200 cannot be printed"},
      {"a page laid out apart", true, 0, 0, false, 0, "page 5 cannot be laid out", 5},
      {"a page laid out apart for the writer", false, 0, 0, false, 0, "page 2 cannot be laid out", 2},
  };
  for (const TCase& C : Cases) {
    for (int Threads : {1, 4}) {
      SCOPED_TRACE(std::string(C.Name) + ", " + std::to_string(Threads) + " threads");
      TLineFilter Filter(C.Preparing);
      Filter.FailPrepareOn = C.FailPrepareOn;
      Filter.FailWriteOn = C.FailWriteOn;
      Filter.FailOpen = C.FailOpen;
      Filter.FailClose = C.FailClose;
      TExportOptions O{Threads, 1, -1, 0, {}};
      if (C.EngineFailsOnRow)
        O.Setup = [&](TInventoryReport& Form) {
          // A label with an event keeps the layout on the report's thread.
          auto* Mark = new TRLLabel(Form.RLBand2, "Marca");
          Mark->SetBounds(700, 0, 10, 12);
          auto Rows = std::make_shared<int>(0);
          Mark->BeforePrint = [Rows, At = C.EngineFailsOnRow](const TRLPrintContext&, std::string&, bool&) {
            if (++*Rows == At) throw ERLError("row " + std::to_string(At) + " cannot be printed");
          };
        };
      if (C.LayoutFailsOnPage)
        O.Setup = [&](TInventoryReport& Form) {
          Form.rldbtxtcusto->BeforePrint = [At = C.LayoutFailsOnPage](const TRLPrintContext& Print, std::string&,
                                                                       bool&) {
            if (Print.PageNumber == At) throw ERLError("page " + std::to_string(At) + " cannot be laid out");
          };
        };
      const TExport R = Export(Db, In("falha.linhas"), O);
      EXPECT_EQ(R.Status, ExitError);
      EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
      EXPECT_FALSE(R.Exists);
      EXPECT_EQ(Filter.Aborts, C.FailOpen ? 0 : 1);
      EXPECT_TRUE(FilesLeft().isEmpty()) << FilesLeft().join(QLatin1Char(' ')).toStdString();
    }
  }
}

TEST_F(Pipeline, AFullDiskEndsTheRunWithItsErrorAndNoFile) {
  const TInventoryDb& Db = Table(3000);
  for (const char* Ext : {".pdf", ".xls", ".csv"}) {
    for (int Threads : {1, 4}) {
      SCOPED_TRACE(std::string(Ext) + ", " + std::to_string(Threads) + " threads");
      TExport R;
      {
        TFileSizeLimit Limit(20000);
        ASSERT_TRUE(Limit.Ok());
        R = Export(Db, In(std::string("cheio") + Ext), {Threads, 1, -1, 0, {}});
      }
      EXPECT_EQ(R.Status, ExitError);
      EXPECT_FALSE(R.Err.empty());
      EXPECT_FALSE(R.Exists);
      EXPECT_TRUE(FilesLeft().isEmpty()) << FilesLeft().join(QLatin1Char(' ')).toStdString();
    }
  }
}

// A range that holds no page fails before anything is written, with the
// serial run's message.
TEST_F(Pipeline, ARangeWithoutPagesIsRefusedAsTheSerialRunRefusesIt) {
  const TInventoryDb& Db = Table(85);
  const TExport Serial = Export(Db, In("fora.pdf"), {0, 5, -1, 0, {}});
  const TExport Piped = Export(Db, In("fora.pdf"), {4, 5, -1, 0, {}});
  EXPECT_EQ(Serial.Status, ExitError);
  EXPECT_EQ(Piped.Status, ExitError);
  EXPECT_EQ(Piped.Err, Serial.Err);
  EXPECT_NE(Piped.Err.find("não contém nenhuma página"), std::string::npos) << Piped.Err;
  EXPECT_FALSE(Piped.Exists);
}

// The watchdog of Export, on a run whose writer never comes back from page 3
// (run by the next test, in a process of its own).
TEST_F(Pipeline, DISABLED_HangingWriter) {
  TLineFilter Filter(true);
  Filter.HangOnWrite = 3;
  Export(Table(3000), In("parado.linhas"), {4, 1, -1, 0, {}});
}

TEST_F(Pipeline, AHungRunFailsNamingWhatEachThreadWaitsOn) {
  TRunOptions O;
  O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // The hang is for ever, so the limit only has to outlast the run's start on
  // a loaded machine under ThreadSanitizer (2 s did not: no page was in yet).
  O.Env.insert(QStringLiteral("FOLHA_TEST_WATCHDOG_SECONDS"), QStringLiteral("20"));
  O.TimeoutMs = 60000;
  const TRunResult R = RunProgram(QCoreApplication::applicationFilePath(),
                                  {QStringLiteral("--gtest_also_run_disabled_tests"),
                                   QStringLiteral("--gtest_filter=Pipeline.DISABLED_HangingWriter")},
                                  O);
  EXPECT_EQ(R.ExitCode, 1) << R.Out << R.Err;
  for (const char* Said : {"the export did not end within 20 s", "folha-writer", "folha-prepare",
                           "the producer waits for room", "workers wait for a job"})
    EXPECT_NE(R.Out.find(Said), std::string::npos) << Said << " in:\n" << R.Out;
}

// With threads asked for, a run that lays its pages out on one thread says
// why in one line, in the pack's language; one that lays them out apart says
// nothing.
TEST_F(Pipeline, ARunThatGoesSerialSaysWhy) {
  const TInventoryDb& Db = Table(300);
  struct TCase {
    const char* Name;
    TExportOptions Options;
    const char* Why;  // nullptr: no line
  };
  const TCase Cases[] = {
      {"the inventory", {4, 1, -1, 0, {}}, nullptr},
      {"the serial order asked for", {0, 1, -1, 0, {}}, nullptr},
      {"a page range", {4, 2, 3, 0, {}},
       "páginas montadas numa só linha de execução: uma parte do relatório é montada na linha de execução do "
       "relatório\n"},
      {"a label with an event",
       {4, 1, -1, 0,
        [](TInventoryReport& F) {
          auto* Mark = new TRLLabel(F.RLBand2, "Marca");
          Mark->BeforePrint = [](const TRLPrintContext&, std::string&, bool&) {};
        }},
       "páginas montadas numa só linha de execução: o evento do rótulo Marca recebe o texto que ele imprimiu por "
       "último\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TExport R = Export(Db, In("motivo.pdf"), C.Options);
    ASSERT_EQ(R.Status, ExitWritten) << R.Err;
    if (!C.Why) {
      EXPECT_EQ(R.Err.find("linha de execução"), std::string::npos) << R.Err;
    } else {
      EXPECT_NE(R.Err.find(C.Why), std::string::npos) << R.Err;
      EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
    }
  }
}

// ---- the page count known before layout ---------------------------------------

class TPrepared {
public:
  explicit TPrepared(int Products) : Db(Table(Products)) {
    Form = std::make_unique<TInventoryReport>();
    Form->qryRelatorio->AliasFile = Db.AliasFile;
    Form->RLReport1->Clock = [] { return kInstant; };
    Form->RLReport1->Batch = true;
    Form->qryRelatorio->Open();
  }
  const TInventoryDb& Db;
  std::unique_ptr<TInventoryReport> Form;
};

TEST_F(Pipeline, PredictedPageCountIsTheCountMadeAroundPageBoundaries) {
  // 84 lines a page; the summary band needs room after the last line.
  for (const auto& [Products, Pages] : {std::pair{1, 1}, {83, 1}, {84, 2}, {85, 2}, {167, 2}, {168, 3}, {169, 3}}) {
    SCOPED_TRACE(std::to_string(Products) + " products");
    TPrepared P(Products);
    TRLReport& R = *P.Form->RLReport1;
    R.SettingsFirst = true;
    ASSERT_TRUE(R.Prepare()) << R.LastError();
    EXPECT_EQ(R.PageCount(), Pages);
    EXPECT_EQ(R.PredictedPageCount(), Pages);
    EXPECT_EQ(R.Storage()->LastPageNumber(), Pages);
  }
}

// Other layouts: every band kind; two details, so that a row's second band
// may begin the next page; details and summaries taller than the room left.
struct TBandLayout {
  const char* Name;
  std::vector<std::pair<TRLBandType, int>> Bands;  // type, height
};
const TBandLayout kLayouts[] = {
    {"all kinds", {{btHeader, 30}, {btTitle, 100}, {btColumnHeader, 20}, {btDetail, 40}, {btColumnFooter, 15},
                   {btFooter, 25}, {btSummary, 300}}},
    {"two details", {{btColumnHeader, 20}, {btDetail, 13}, {btDetail, 29}, {btColumnFooter, 14}, {btFooter, 60},
                     {btSummary, 40}, {btSummary, 900}}},
    {"detail taller than a page", {{btTitle, 50}, {btDetail, 1200}, {btSummary, 10}}},
    {"no bands but details", {{btDetail, 12}}},
};

// L's bands, top to bottom, in R; Fill adds each band's controls.
void AddBands(TRLReport& R, const TBandLayout& L, const std::function<void(TRLBand&, int N)>& Fill = {}) {
  int Top = 0, N = 0;
  for (const auto& [Type, Height] : L.Bands) {
    auto* B = new TRLBand(&R, "B" + std::to_string(++N), Type);
    B->SetBounds(19, Top, 756, Height);
    Top += Height;
    if (Fill) Fill(*B, N);
  }
}

TEST_F(Pipeline, PredictedPageCountFollowsEveryBandKind) {
  for (const TBandLayout& L : kLayouts)
    for (int Products : {1, 20, 21, 22, 57}) {
      SCOPED_TRACE(std::string(L.Name) + ", " + std::to_string(Products) + " products");
      TPrepared P(Products);
      TRLReport R("Other");
      R.Batch = true;
      R.DataSource = P.Form->qryRelatorio.get();
      AddBands(R, L);
      const std::optional<int> Predicted = R.PredictPageCount(Products);
      ASSERT_TRUE(R.Prepare()) << R.LastError();
      ASSERT_TRUE(Predicted.has_value());
      EXPECT_EQ(*Predicted, R.PageCount());
    }
}

// Bands that fill a page exactly: the last one that fits ends on the limit,
// and only the next begins a page. Details of 100 below a 85 column header
// fill the 1000 between the header's end (104) and the bottom margin (1104)
// ten at a time; the summary fills what nine leave.
TEST_F(Pipeline, BandsThatFillAPageExactlyStayOnIt) {
  const TBandLayout Details{"details", {{btColumnHeader, 85}, {btDetail, 100}}};
  const TBandLayout WithSummary{"and a summary", {{btColumnHeader, 85}, {btDetail, 100}, {btSummary, 100}}};
  struct TCase {
    const TBandLayout* Layout;
    int Products, Pages;
  };
  for (const TCase& C : {TCase{&Details, 9, 1}, {&Details, 10, 1}, {&Details, 11, 2}, {&Details, 20, 2},
                         {&Details, 21, 3}, {&WithSummary, 8, 1}, {&WithSummary, 9, 1}, {&WithSummary, 10, 2},
                         {&WithSummary, 19, 2}, {&WithSummary, 20, 3}}) {
    SCOPED_TRACE(std::string(C.Layout->Name) + ", " + std::to_string(C.Products) + " products");
    TPrepared P(C.Products);
    TRLReport R("Exato");
    R.Batch = true;
    R.DataSource = P.Form->qryRelatorio.get();
    AddBands(R, *C.Layout);
    EXPECT_EQ(R.PredictPageCount(C.Products), std::optional<int>(C.Pages));
    ASSERT_TRUE(R.Prepare()) << R.LastError();
    EXPECT_EQ(R.PageCount(), C.Pages);
  }
}

// A layout that changes while it is laid out makes another count than the one
// given to the writer: the run fails, no file. (Pages laid out apart are laid
// out on copies made when the run begins, which such a change does not reach:
// a run of part of the report lays out on the report's thread.)
TEST_F(Pipeline, ACountOtherThanPredictedFailsTheRun) {
  TPrepared P(300);
  TRLReport& R = *P.Form->RLReport1;
  TRLPDFFilter& Pdf = *P.Form->RLPDFFilter1;
  Pdf.FileName = In("contagem.pdf");
  Pdf.ShowProgress = false;
  TRLBand* Detail = P.Form->RLBand2;
  R.OnProgress = [Detail](int Row, int, int) {
    if (Row == 10) Detail->FHeight = 24;
  };
  TRLPipelineRun Run(Pdf, 1, 3, 2);
  R.PageSink = &Run;
  EXPECT_FALSE(R.Prepare());
  EXPECT_NE(R.LastError().find("Erro interno, por favor comunique-o: the report made"), std::string::npos)
      << R.LastError();
  EXPECT_TRUE(R.LastErrorInternal());
  ASSERT_TRUE(Run.Begun());
  Run.Fail(std::make_exception_ptr(ERLError(R.LastError())));
  EXPECT_THROW(Run.Finish(), ERLError);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Pdf.FileName)));
}

// ---- pages laid out apart --------------------------------------------------------

// The store's settings and pages as the native file holds them: the objects'
// group numbers included.
std::string StoredBytes(TRLGraphicStorage& Store) {
  TRLMemoryStream S;
  Store.SaveToStream(S);
  return S.Data();
}

// The threads a text's event ran on.
struct TEventThreads {
  std::mutex Lock;
  std::set<std::thread::id> Ids;
  void Saw() {
    std::lock_guard<std::mutex> L(Lock);
    Ids.insert(std::this_thread::get_id());
  }
  bool OnlyThis() {
    std::lock_guard<std::mutex> L(Lock);
    return Ids.size() == 1 && *Ids.begin() == std::this_thread::get_id();
  }
  bool OthersToo() {
    std::lock_guard<std::mutex> L(Lock);
    return Ids.size() > 1 || (Ids.size() == 1 && *Ids.begin() != std::this_thread::get_id());
  }
};

// The report's pages made by one thread (stored as made), and by a store run
// laying them out on Slots threads, from the same group number on: the same
// stored bytes, and the group counter ends where it ends after one thread.
// Laid out on the report's thread, the run says why: Why is part of its reason.
void ExpectSamePagesApart(TRLReport& R, int Slots, TEventThreads* Threads = nullptr, const char* Why = nullptr) {
  const bool Apart = Why == nullptr;
  SetCurrentGroupId(500);
  ASSERT_TRUE(R.Prepare()) << R.LastError();
  const std::string One = StoredBytes(*R.Storage());
  const int32_t Groups = CurrentGroupId();
  const int Pages = R.PageCount();
  if (Threads) Threads->Ids.clear();

  SetCurrentGroupId(500);
  TRLStoreRun Run(Slots);
  R.PageSink = &Run;
  const bool Prepared = R.Prepare();
  R.PageSink = nullptr;
  EXPECT_NO_THROW(Run.Finish());
  ASSERT_TRUE(Prepared) << R.LastError();
  EXPECT_EQ(R.PageCount(), Pages);
  EXPECT_TRUE(SameBytes(One, StoredBytes(*R.Storage())));
  EXPECT_EQ(CurrentGroupId(), Groups);
  if (Threads) {
    EXPECT_TRUE(Apart ? Threads->OthersToo() : Threads->OnlyThis());
  }
  if (Apart) {
    EXPECT_EQ(R.SerialReason(), "");
  } else {
    EXPECT_NE(R.SerialReason().find(Why), std::string::npos) << R.SerialReason();
  }
}

// The layouts above, each band with a data text, the page number and a frame,
// the details with an event that reads the page number: a column footer shows
// the row the query stands on when its page closes (the first of the next).
TEST_F(Pipeline, PagesLaidOutApartAreThePagesOfOneThread) {
  for (const TBandLayout& L : kLayouts)
    for (int Products : {1, 21, 57})
      for (int Slots : {1, 3}) {
        SCOPED_TRACE(std::string(L.Name) + ", " + std::to_string(Products) + " products, " +
                     std::to_string(Slots) + " threads");
        TPrepared P(Products);
        TRLReport R("Other");
        R.Batch = true;
        R.Clock = [] { return kInstant; };
        R.Title = "Bandas";
        R.DataSource = P.Form->qryRelatorio.get();
        TEventThreads Threads;
        AddBands(R, L, [&Threads](TRLBand& B, int N) {
          auto* Code = new TRLDBText(&B, "Code" + std::to_string(N));
          Code->SetBounds(0, 0, 120, 12);
          Code->DataField = "CODIGO";
          auto* Page = new TRLSystemInfo(&B, "Page" + std::to_string(N));
          Page->SetBounds(600, 0, 60, 12);
          Page->Info = itPageNumber;
          auto* Frame = new TRLDraw(&B, "Frame" + std::to_string(N));
          Frame->SetBounds(0, 0, 756, B.FHeight);
          if (B.BandType != btDetail) return;
          auto* Name = new TRLDBText(&B, "Name" + std::to_string(N));
          Name->SetBounds(130, 0, 300, 12);
          Name->DataField = "NOME";
          Name->BeforePrint = [&Threads](const TRLPrintContext& Print, std::string& Text, bool& PrintIt) {
            Threads.Saw();
            Text += " p" + std::to_string(Print.PageNumber);
            PrintIt = Text.size() % 7 != 0;  // now and then a text that does not print
          };
        });
        ExpectSamePagesApart(R, Slots, &Threads);
      }
}

// A report with a control that cannot print apart lays out on its own thread,
// the same pages as ever.
TEST_F(Pipeline, ControlsThatCannotPrintApartKeepTheLayoutOnTheReportsThread) {
  struct TCase {
    const char* Name;
    std::function<void(TInventoryReport&, TQuery& Other)> Add;
    const char* Why;  // nullptr: laid out apart
  };
  // A control of a kind of its own, which says it cannot print apart.
  class TStamp final : public TRLCustomControl {
  public:
    using TRLCustomControl::TRLCustomControl;
    void Draw(TRLGraphicSurface&) override {}
    TRLCustomControl* CopyInto(TRLBand*, const TQuery*, TQuery*, std::string& WhyNot) const override {
      WhyNot = "the stamp keeps a count of its own";
      return nullptr;
    }
  };
  const TCase Cases[] = {
      {"the inventory as it is", [](TInventoryReport&, TQuery&) {}, nullptr},
      {"a label with an event",
       [](TInventoryReport& F, TQuery&) {
         auto* Label = new TRLLabel(F.RLBand2, "Marca");
         Label->Caption = "*";
         Label->SetBounds(700, 0, 10, 12);
         Label->BeforePrint = [](const TRLPrintContext&, std::string&, bool&) {};  // handed its last text
       },
       "o evento do rótulo Marca recebe o texto que ele imprimiu por último"},
      {"a data text on another query",
       [](TInventoryReport& F, TQuery& Other) {
         auto* Text = new TRLDBText(F.RLBand2, "Outra");
         Text->SetBounds(700, 0, 40, 12);
         Text->DataField = "CODIGO";
         Text->DataSource = &Other;
       },
       "o texto de dados Outra lê outra consulta"},
      {"a control that cannot copy itself",
       [](TInventoryReport& F, TQuery&) { new TStamp(F.RLBand5, "Carimbo"); }, "the stamp keeps a count of its own"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPrepared P(300);
    TQuery Other;
    TEventThreads Threads;
    TRLCustomText& Cost = *P.Form->rldbtxtcusto;
    auto Own = Cost.BeforePrint;
    Cost.BeforePrint = [Own, &Threads](const TRLPrintContext& Print, std::string& Text, bool& PrintIt) {
      Threads.Saw();
      Own(Print, Text, PrintIt);
    };
    C.Add(*P.Form, Other);
    ExpectSamePagesApart(*P.Form->RLReport1, 3, &Threads, C.Why);
  }
}

// ---- the command line ----------------------------------------------------------

TEST(PipelineCommandLine, ThreadsOption) {
  struct TCase {
    std::vector<std::string> Args;
    int Threads;  // -2: refused
  };
  const TCase Cases[] = {
      {{"--export", "x.pdf"}, -1},
      {{"--export", "x.pdf", "--threads", "0"}, 0},
      {{"--threads", "8", "--export", "x.xls"}, 8},
      {{"--open", "a.rpf", "--export", "x.pdf", "--threads", "2"}, 2},
      {{"--export", "x.pdf", "--threads", "-1"}, -2},
      {{"--export", "x.pdf", "--threads", "quatro"}, -2},
      {{"--export", "x.pdf", "--threads", ""}, -2},
      {{"--export", "x.pdf", "--threads", "1", "--threads", "2"}, -2},
      {{"--print", "--threads", "2"}, -2},
      {{"--threads", "2"}, -2},
  };
  for (const TCase& C : Cases) {
    std::string Joined;
    for (const auto& A : C.Args) Joined += A + " ";
    SCOPED_TRACE(Joined);
    TRLCommandLine Out;
    std::string Error;
    const bool Ok = ParseCommandLine(C.Args, Out, Error);
    EXPECT_EQ(Ok, C.Threads != -2) << Error;
    if (Ok) {
      EXPECT_EQ(Out.Threads, C.Threads);
    }
  }
  EXPECT_NE(CommandLineUsage().find("--threads N"), std::string::npos);
}

// The default worker count follows the cores the process may run on (not the
// machine's) and the run's length; measured on a thread pinned to a few of
// the cores this test may use.
TEST(PipelineWorkers, DefaultBySchedulerAffinityAndPageCount) {
  cpu_set_t Allowed;
  CPU_ZERO(&Allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof Allowed, &Allowed), 0);
  std::vector<int> Cpus;
  for (int C = 0; C < CPU_SETSIZE; ++C)
    if (CPU_ISSET(C, &Allowed)) Cpus.push_back(C);
  auto WorkersOn = [&](int CoreCount, int Pages) {
    int Workers = -1;
    std::thread Probe([&] {
      cpu_set_t Set;
      CPU_ZERO(&Set);
      for (int I = 0; I < CoreCount; ++I) CPU_SET(Cpus[I], &Set);
      if (pthread_setaffinity_np(pthread_self(), sizeof Set, &Set) == 0) Workers = DefaultPipelineWorkers(Pages);
    });
    Probe.join();
    return Workers;
  };
  struct TCase {
    int Cores, Pages, Workers;
  };
  const TCase Cases[] = {
      {2, 0, 4},  {2, 100000, 4}, {1, 100000, 4}, {2, 2, 1},     {2, 36, 2},
      {6, 0, 4},  {6, 100, 4},    {7, 100000, 5}, {12, 100000, 8}, {12, 100, 5},
  };
  for (const TCase& C : Cases) {
    if (C.Cores > int(Cpus.size())) continue;
    SCOPED_TRACE(std::to_string(C.Cores) + " cores, " + std::to_string(C.Pages) + " pages");
    EXPECT_EQ(WorkersOn(C.Cores, C.Pages), C.Workers);
  }
}

}  // namespace
}  // namespace folha::test
