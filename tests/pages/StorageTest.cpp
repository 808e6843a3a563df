// SPDX-License-Identifier: GPL-3.0-or-later
// The page store: temporary file, cache, macros, users, and saving.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "PagesTestUtil.h"
#include "TestSupport.h"
#include "pages/RLError.h"
#include "pages/RLPageStore.h"

namespace folha {
namespace {

using test::Listing;

bool Exists(const std::string& Name) {
  struct stat St;
  return ::lstat(Name.c_str(), &St) == 0;
}

using test::ReadFile;

// A page whose content tells which page it is.
std::unique_ptr<TRLGraphicSurface> NumberedPage(int N) {
  auto S = std::make_unique<TRLGraphicSurface>();
  S->FWidth = 794;
  S->FHeight = 1123;
  S->TextRectEx(Rect(0, 0, 100, 14), 0, 0, "page " + std::to_string(N), 1, 1, 5);
  return S;
}

std::string FirstText(TRLGraphicSurface* S) { return static_cast<TRLTextObject*>(S->Objects(0))->FText; }

TEST(Storage, TemporaryFile) {
  QTemporaryDir Tmp;
  test::TScopedEnv TmpDir("TMPDIR", Tmp.path().toLocal8Bit().constData());
  const std::string Dir = Tmp.path().toStdString() + "/";
  for (const bool Named : {false, true}) {
    SCOPED_TRACE(Named ? "named" : "unnamed");
    test::TScopedEnv Mode("FOLHA_NAMED_TEMP_FILES", test::NamedTempFiles(Named));
    std::string Name;
    struct stat Made {};
    {
      TRLGraphicStorage A, B;
      EXPECT_TRUE(A.TempFileName().empty());  // made with the first page
      A.Add(NumberedPage(0));
      B.Add(NumberedPage(0));
      Name = A.TempFileName();
      EXPECT_NE(Name, B.TempFileName());
      ASSERT_EQ(::stat(Name.c_str(), &Made), 0) << Name;
      EXPECT_EQ(Made.st_mode & 0777, 0600u);
      const auto Names = TempFileNames();
      EXPECT_NE(std::find(Names.begin(), Names.end(), Name), Names.end());  // in use
      if (Named) {
        // ~fr<pid>-<random>.tmp: a later run can tell whose it is.
        EXPECT_EQ(Name.rfind(Dir + "~fr" + std::to_string(::getpid()) + "-", 0), 0u) << Name;
        EXPECT_EQ(Name.substr(Name.size() - 4), ".tmp");
        EXPECT_EQ(Listing(Tmp.path()).size(), 2u);
      } else {
        // Nothing in the folder: nothing a kill could leave there.
        EXPECT_EQ(Name.rfind("/proc/self/fd/", 0), 0u) << Name;
        EXPECT_TRUE(Listing(Tmp.path()).empty());
      }

      A.Clear();  // emptied, not removed
      EXPECT_EQ(ReadFile(Name).size(), 0u);
      EXPECT_EQ(A.PageCount(), 0);
      // The emptied file takes the next run's pages from its start.
      for (int I = 0; I < 7; ++I) A.Add(NumberedPage(10 + I));
      EXPECT_EQ(A.TempFileName(), Name);
      EXPECT_EQ(FirstText(A.Pages(0)), "page 10");
      EXPECT_EQ(FirstText(A.Pages(1)), "page 11");
    }
    struct stat After {};
    EXPECT_TRUE(::stat(Name.c_str(), &After) != 0 || After.st_ino != Made.st_ino) << Name;
    EXPECT_TRUE(Listing(Tmp.path()).empty());
    const auto Names = TempFileNames();
    EXPECT_EQ(std::find(Names.begin(), Names.end(), Name), Names.end());
  }
}

TEST(Storage, TemporaryFileThatCannotBeCreated) {
  const QByteArray Saved = qgetenv("TMPDIR");
  // Qt falls back to /tmp for a missing directory, so name a plain file instead.
  QTemporaryFile NotADirectory;
  ASSERT_TRUE(NotADirectory.open());
  qputenv("TMPDIR", NotADirectory.fileName().toLocal8Bit());
  TRLGraphicStorage Store;
  EXPECT_THROW(Store.Add(NumberedPage(0)), ERLError);  // the surface is freed, not leaked
  EXPECT_EQ(Store.PageCount(), 0);
  EXPECT_EQ(Store.Pages(0), nullptr);
  if (Saved.isNull()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", Saved);
}

TEST(Storage, CacheOfFivePagesFirstInFirstOut) {
  TRLGraphicStorage Store;
  std::vector<TRLGraphicSurface*> Added;
  for (int I = 0; I < 6; ++I) {
    auto Page = NumberedPage(I);
    Added.push_back(Page.get());
    Store.Add(std::move(Page));
  }
  EXPECT_EQ(Store.PageCount(), 6);
  EXPECT_EQ(Added[5]->FPageIndex, 5);
  // Mark the cached surfaces in memory only (not modified): a page read back
  // from the temporary file has its stored width again.
  for (int I = 1; I < 6; ++I) Added[I]->FWidth = 1;  // page 0 is already gone
  auto Cached = [&](int I) { return Store.Pages(I)->FWidth == 1; };
  EXPECT_TRUE(Cached(1));  // still cached; page 0 was pushed out
  TRLGraphicSurface* P0 = Store.Pages(0);
  ASSERT_NE(P0, nullptr);
  EXPECT_EQ(P0->FWidth, 794);
  EXPECT_EQ(FirstText(P0), "page 0");
  EXPECT_FALSE(P0->FModified);
  EXPECT_EQ(P0->FStorage, &Store);
  EXPECT_EQ(Store.Pages(0), P0);  // now cached
  EXPECT_TRUE(Cached(2));  // fetching page 1 did not move it: 1 left first
  EXPECT_FALSE(Cached(1));
  EXPECT_EQ(FirstText(Store.Pages(1)), "page 1");

  EXPECT_EQ(Store.Pages(-1), nullptr);
  EXPECT_EQ(Store.Pages(6), nullptr);
  EXPECT_NE(Store.LastError().find("Page 7"), std::string::npos) << Store.LastError();
}

TEST(Storage, ModifiedPagesAreWrittenBack) {
  TRLGraphicStorage Store;
  for (int I = 0; I < 7; ++I) Store.Add(NumberedPage(I));
  TRLGraphicSurface* P = Store.Pages(0);  // loaded: pushes out page 2
  P->FillRect(Rect(0, 0, 5, 5));
  EXPECT_TRUE(P->FModified);

  // Saving in between includes the change, which flushing writes to the temporary file.
  TRLMemoryStream First;
  Store.SaveToStream(First);
  EXPECT_FALSE(P->FModified);
  P->FillRect(Rect(0, 0, 6, 6));

  for (int I = 1; I <= 5; ++I) ASSERT_NE(Store.Pages(I), nullptr);  // page 0 is evicted
  TRLGraphicSurface* Again = Store.Pages(0);
  ASSERT_NE(Again, nullptr);
  ASSERT_EQ(Again->ObjectCount(), 3);
  EXPECT_EQ(Again->Objects(2)->FBoundsRect, Rect(0, 0, 6, 6));

  // The native file has the changed page, read from the page table.
  const std::string& F = First.Data();
  int32_t Pos;
  std::memcpy(&Pos, F.data() + 18 + 4 + 4, 4);
  TRLMemoryStream Rec(F.substr(static_cast<size_t>(Pos) + 4));
  TRLGraphicSurface Loaded;
  Loaded.LoadFromStream(Rec);
  EXPECT_EQ(Loaded.ObjectCount(), 2);
}

TEST(Storage, MacrosAndOrientedSizes) {
  TRLGraphicStorage Store;
  EXPECT_EQ(Store.FirstPageNumber(), 0);
  EXPECT_EQ(Store.Orientation(), 1);
  Store.SetFirstPageNumber(5);
  for (int I = 0; I < 12; ++I) Store.Add(NumberedPage(I));
  Store.SetLastPageNumber(Store.PageCount() + Store.FirstPageNumber() - 1);
  EXPECT_EQ(Store.LastPageNumber(), 16);
  Store.SetTitle("Relat\xf3rio");
  Store.SetPaperWidth(210);
  Store.SetPaperHeight(297);
  EXPECT_EQ(Store.OrientedPixelWidth(), 794);
  EXPECT_EQ(Store.OrientedPixelHeight(), 1123);
  Store.SetOrientation(MetaOrientationLandscape);
  EXPECT_DOUBLE_EQ(Store.OrientedWidth(), 297);
  EXPECT_EQ(Store.OrientedPixelWidth(), 1123);
  EXPECT_EQ(Store.OrientedPixelHeight(), 794);
  Store.SetPaperWidth(215.9);
  EXPECT_EQ(Store.Macros().Value("PAPERWIDTH"), "215.9000");
  EXPECT_DOUBLE_EQ(Store.PaperWidth(), 215.9);
  Store.Macros().SetValue("FirstPageNumber", "x");
  EXPECT_EQ(Store.FirstPageNumber(), 0);
  Store.SetTitle("");
  TRLMemoryStream M;
  Store.SaveToStream(M);
  EXPECT_EQ(M.Data().find("Title"), std::string::npos);
  EXPECT_NE(M.Data().find("LastPageNumber=16"), std::string::npos);
  Store.Clear();
  EXPECT_TRUE(Store.Macros().Lines().empty());
}

struct TUser : TRLStorageUser {
  TRLGraphicStorage* Destroyed = nullptr;
  void StorageDestroyed(TRLGraphicStorage* S) override { Destroyed = S; }
};

TEST(Storage, UsersShareAStoreWithoutOwner) {
  TUser Report, Preview;
  auto* Store = new TRLGraphicStorage;
  Store->AddReference(&Report);
  Store->AddReference(&Preview);
  Store->AddReference(&Preview);  // once only
  Store->Add(NumberedPage(0));
  const std::string Name = Store->TempFileName();
  Store->RemoveReference(&Report);
  EXPECT_TRUE(Exists(Name));
  Store->RemoveReference(&Report);  // not registered any more: nothing
  Store->RemoveReference(&Preview); // last one: the store goes with its file
  EXPECT_FALSE(Exists(Name));

  // An owned store outlives its users and tells those still registered when it goes.
  int Owner = 0;
  auto* Owned = new TRLGraphicStorage(&Owner);
  Owned->AddReference(&Report);
  Owned->AddReference(&Preview);
  Owned->RemoveReference(&Report);
  EXPECT_EQ(Report.Destroyed, nullptr);
  delete Owned;
  EXPECT_EQ(Preview.Destroyed, Owned);
  EXPECT_EQ(Report.Destroyed, nullptr);
}

// What another thread may do with a store: nothing without a lease; under a
// lease, the thread that entered it reads pages while the store's own thread
// may read only the count and settings. A refusal is an error, never a read.
TEST(Storage, ALeaseGivesThePagesToOneOtherThread) {
  struct TWatcher : TRLStorageUser {
    std::vector<bool> Seen;  // Leased() at each notice
    std::vector<std::thread::id> Threads;
    void StorageLeaseChanged(TRLGraphicStorage* S) override {
      Seen.push_back(S->Leased());
      Threads.push_back(std::this_thread::get_id());
    }
  } Watcher;
  const int Owner = 0;
  TRLGraphicStorage Store(&Owner);
  for (int I = 0; I < 8; ++I) Store.Add(NumberedPage(I));  // more than the cache holds
  Store.SetTitle("Inventario");
  Store.AddReference(&Watcher);

  // On another thread, Op's error text (empty: it was allowed).
  auto Elsewhere = [](const std::function<void()>& Op) {
    std::string Error;
    std::thread([&] {
      try {
        Op();
      } catch (const ERLError& E) {
        Error = E.what();
      }
    }).join();
    return Error;
  };
  auto Here = [](const std::function<void()>& Op) {
    try {
      Op();
    } catch (const ERLError& E) {
      return std::string(E.what());
    }
    return std::string();
  };
  // A use from a thread the store does not belong to is the program's fault.
  const std::string Other = "Internal error, please report: The report's pages belong to another thread";
  const std::string Busy = "The report's pages are being read by a background run; they cannot be used until it ends";
  auto Read = [&Store](int Index) { return [&Store, Index] { ASSERT_NE(Store.Pages(Index), nullptr); }; };

  EXPECT_EQ(Elsewhere(Read(1)), Other);
  EXPECT_EQ(Elsewhere([&] { Store.PageCount(); }), Other);
  EXPECT_EQ(Elsewhere([&] { TRLStorageLease L(Store); }), Other);
  EXPECT_FALSE(Store.Leased());

  {
    TRLStorageLease Lease(Store);
    EXPECT_TRUE(Store.Leased());
    EXPECT_EQ(Here([&] { TRLStorageLease Second(Store); }), Busy);
    // Before the run's thread has entered, nobody reads pages.
    EXPECT_EQ(Here(Read(0)), Busy);
    EXPECT_EQ(Elsewhere(Read(0)), Other);

    std::string RunError, RunTitle;
    int RunCount = 0, PagesRead = 0;
    std::string PageText;
    std::promise<void> Done, Checked;
    // The run's thread stays alive while the others try: a thread id may be
    // given again once its thread has ended.
    std::thread Run([&] {
      Lease.Enter();
      try {
        RunCount = Store.PageCount();
        RunTitle = Store.Title();
        for (int I = 0; I < Store.PageCount(); ++I) PagesRead += Store.Pages(I) != nullptr;
        PageText = static_cast<TRLTextObject*>(Store.Pages(2)->Objects(0))->FText;
      } catch (const ERLError& E) {
        RunError = E.what();
      }
      Done.set_value();
      Checked.get_future().wait();
    });
    Done.get_future().wait();
    EXPECT_EQ(RunError, "");
    EXPECT_EQ(PagesRead, 8);
    EXPECT_EQ(RunCount, 8);
    EXPECT_EQ(RunTitle, "Inventario");
    EXPECT_EQ(PageText, "page 2");

    // The store's own thread: the count and settings, but no page, no change.
    EXPECT_EQ(Store.PageCount(), 8);
    EXPECT_EQ(Store.Title(), "Inventario");
    EXPECT_EQ(Here(Read(0)), Busy);
    EXPECT_EQ(Here([&] { Store.Add(NumberedPage(9)); }), Busy);
    EXPECT_EQ(Here([&] { Store.SetTitle("x"); }), Busy);
    EXPECT_EQ(Here([&] { TRLMemoryStream M; Store.SaveToStream(M); }), Busy);
    // A third thread: nothing.
    EXPECT_EQ(Elsewhere(Read(0)), Other);
    EXPECT_EQ(Elsewhere([&] { Store.Title(); }), Other);
    Checked.set_value();
    Run.join();
  }

  EXPECT_FALSE(Store.Leased());
  EXPECT_EQ(Here(Read(0)), "");
  EXPECT_EQ(Store.PageCount(), 8);
  EXPECT_EQ(Watcher.Seen, (std::vector<bool>{true, false}));
  EXPECT_EQ(Watcher.Threads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
  Store.RemoveReference(&Watcher);
}

TEST(Storage, ASettingsHoldLetsAnyThreadReadTheMacrosAndRefusesChanges) {
  const int Owner = 0;
  TRLGraphicStorage Store(&Owner);
  Store.Add(NumberedPage(0));
  Store.SetTitle("Inventario");
  Store.SetLastPageNumber(7);
  auto Elsewhere = [](const std::function<std::string()>& Op) {
    std::string Result;
    std::thread([&] {
      try {
        Result = Op();
      } catch (const ERLError& E) {
        Result = std::string("error: ") + E.what();
      }
    }).join();
    return Result;
  };
  const std::string Other = "error: Internal error, please report: The report's pages belong to another thread";
  const TRLGraphicStorage& Fixed = Store;
  auto LastPage = [&] { std::string V; Fixed.Macros().Find("LastPageNumber", V); return V; };
  EXPECT_EQ(Elsewhere(LastPage), Other);
  {
    EXPECT_EQ(Elsewhere([&] { TRLSettingsHold H(Store); return std::string(); }), Other);
    TRLSettingsHold Hold(Store);
    TRLSettingsHold Nested(Store);
    EXPECT_TRUE(Store.SettingsHeld());
    EXPECT_EQ(Elsewhere(LastPage), "7");
    EXPECT_EQ(Elsewhere([&] { return Store.Title(); }), "Inventario");
    // Settings, but not pages: those keep their own rule.
    EXPECT_EQ(Elsewhere([&] { Store.Pages(0); return std::string(); }), Other);
    for (const std::function<void()>& Change : std::vector<std::function<void()>>{
             [&] { Store.SetTitle("x"); }, [&] { Store.Macros(); }, [&] { Store.Clear(); }}) {
      EXPECT_THROW(Change(), ERLError);
    }
    Store.Add(NumberedPage(1));  // pages may still be added
    EXPECT_EQ(Store.Title(), "Inventario");
  }
  EXPECT_FALSE(Store.SettingsHeld());
  EXPECT_EQ(Elsewhere(LastPage), Other);
  Store.SetTitle("y");
  EXPECT_EQ(Store.PageCount(), 2);
}

TEST(Storage, SaveToFileIsAtomic) {
  QTemporaryDir Dir;
  const std::string Target = Dir.path().toStdString() + "/r.rpf";
  TRLGraphicStorage Store;
  // Over a megabyte, so that the page table is patched after earlier bytes reached the file.
  for (int I = 0; I < 60; ++I) {
    auto P = NumberedPage(I);
    for (int J = 0; J < 200; ++J) P->TextRectEx(Rect(0, J, 9, J + 9), 0, J, std::string(60, 'x'), 1, 1, 5);
    Store.Add(std::move(P));
  }
  Store.SaveToFile(Target);
  TRLMemoryStream M;
  Store.SaveToStream(M);
  EXPECT_EQ(ReadFile(Target), M.Data());
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(), 1);

  // A directory that does not exist: a clear error, nothing written.
  try {
    Store.SaveToFile(Dir.path().toStdString() + "/missing/r.rpf");
    ADD_FAILURE() << "no error";
  } catch (const ERLError& E) {
    EXPECT_NE(std::string(E.what()).find("missing/r.rpf"), std::string::npos) << E.what();
  }
}

// A run that says its page count first, as the report does when its layout
// cannot depend on the rows: settings set and held before the first page.
struct TPredictedRun {
  explicit TPredictedRun(TRLGraphicStorage& Store, int Pages, const std::string& Title = "Inventario") {
    Store.SetFirstPageNumber(1);
    Store.SetLastPageNumber(Pages);
    Store.SetTitle(Title);
    Store.SetOrientation(MetaOrientationPortrait);
    Store.SetPaperWidth(210);
    Store.SetPaperHeight(297);
    Hold = std::make_unique<TRLSettingsHold>(Store);
  }
  std::unique_ptr<TRLSettingsHold> Hold;
};

// Big enough (over a megabyte in all) that earlier records reach the file
// before the page table is filled in.
std::unique_ptr<TRLGraphicSurface> FullPage(int N) {
  auto P = NumberedPage(N);
  for (int J = 0; J < 200; ++J) P->TextRectEx(Rect(0, J, 9, J + 9), 0, J, std::string(60, 'x'), 1, 1, 5);
  return P;
}

std::string Saved(TRLGraphicStorage& Store) {
  TRLMemoryStream M;
  Store.SaveToStream(M);
  return M.Data();
}

TEST(Storage, WritingThroughSavesTheBytesACopyWould) {
  for (const bool Named : {false, true}) {
    SCOPED_TRACE(Named ? "named" : "unnamed");
    test::TScopedEnv Mode("FOLHA_NAMED_TEMP_FILES", test::NamedTempFiles(Named));
    QTemporaryDir Dir;
    const std::string Target = Dir.path().toStdString() + "/r.rpf";
    ASSERT_TRUE(test::WriteFile(Target, "an earlier report"));
    ASSERT_EQ(::chmod(Target.c_str(), 0640), 0);
    TRLGraphicStorage Store, Copied;
    Store.WriteThrough(Target);
    Store.Clear();  // the run starts by clearing; the request stays
    {
      TPredictedRun Run(Store, 60), Same(Copied, 60);
      for (int I = 0; I < 60; ++I) {
        Store.Add(FullPage(I));
        Copied.Add(FullPage(I));
      }
      EXPECT_TRUE(Store.WritingThrough());
      EXPECT_FALSE(Copied.WritingThrough());
    }
    // In progress beside the target, named only where unnamed files are not to be had.
    EXPECT_EQ(Listing(Dir.path()).size(), Named ? 2u : 1u);
    EXPECT_EQ(ReadFile(Target), "an earlier report");
    const std::string Expected = Saved(Copied);
    Store.SaveToFile(Target);
    EXPECT_FALSE(Store.WritingThrough());
    EXPECT_EQ(ReadFile(Target), Expected);
    EXPECT_EQ(Listing(Dir.path()), std::vector<std::string>{"r.rpf"});
    struct stat St {};
    ASSERT_EQ(::stat(Target.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0640u);  // the earlier file's, as a copied save keeps it

    // The store goes on from the saved file, and what it writes later stays out of it.
    EXPECT_EQ(FirstText(Store.Pages(0)), "page 0");
    Store.Pages(1)->FillRect(Rect(0, 0, 5, 5));
    Store.Add(NumberedPage(60));
    for (int I = 2; I < 8; ++I) ASSERT_NE(Store.Pages(I), nullptr);  // page 1 is written back
    EXPECT_EQ(ReadFile(Target), Expected);
    EXPECT_EQ(Store.Pages(1)->ObjectCount(), 202);
    EXPECT_EQ(FirstText(Store.Pages(60)), "page 60");
    Store.Clear();  // lets the saved file go without emptying it
    Store.Add(NumberedPage(0));
    EXPECT_EQ(ReadFile(Target), Expected);
  }
}

TEST(Storage, WritingThroughFallsBackToCopying) {
  struct TCase {
    const char* Why;
    std::function<void(TRLGraphicStorage&)> Run;
    bool Through;  // the pages went into the target's file in progress
    bool SaveOther = false;
  };
  auto Pages = [](TRLGraphicStorage& S, int From, int To) {
    for (int I = From; I < To; ++I) S.Add(FullPage(I));
  };
  const TCase Cases[] = {
      {"settings not held", [&](TRLGraphicStorage& S) {
         S.SetLastPageNumber(8);
         Pages(S, 0, 8);
       }, false},
      {"no page count", [&](TRLGraphicStorage& S) {
         TRLSettingsHold Hold(S);
         Pages(S, 0, 8);
       }, false},
      {"more pages than said", [&](TRLGraphicStorage& S) {
         TPredictedRun Run(S, 7);
         Pages(S, 0, 8);
       }, true},
      {"fewer pages than said", [&](TRLGraphicStorage& S) {
         TPredictedRun Run(S, 9);
         Pages(S, 0, 8);
       }, true},
      {"a page changed after it was written", [&](TRLGraphicStorage& S) {
         TPredictedRun Run(S, 8);
         Pages(S, 0, 8);
         S.Pages(7)->FillRect(Rect(0, 0, 5, 5));
       }, true},
      {"a page written again", [&](TRLGraphicStorage& S) {
         TPredictedRun Run(S, 8);
         Pages(S, 0, 7);
         S.Pages(6)->FillRect(Rect(0, 0, 5, 5));
         for (int I = 0; I < 5; ++I) S.Pages(I);
         Pages(S, 7, 8);
       }, true},
      {"settings that changed length", [&](TRLGraphicStorage& S) {
         { TPredictedRun Run(S, 8); Pages(S, 0, 8); }
         S.SetTitle("Inventario geral");
       }, true},
      {"settings that kept their length", [&](TRLGraphicStorage& S) {
         { TPredictedRun Run(S, 8); Pages(S, 0, 8); }
         S.SetTitle("Relatorio!");
       }, true},
      {"a save under another name", [&](TRLGraphicStorage& S) {
         TPredictedRun Run(S, 8);
         Pages(S, 0, 8);
       }, true, true},
      {"a second run", [&](TRLGraphicStorage& S) {
         { TPredictedRun Run(S, 3); Pages(S, 0, 3); }
         S.Clear();
         TPredictedRun Run(S, 8);
         Pages(S, 0, 8);
       }, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    QTemporaryDir Dir;
    const std::string Target = Dir.path().toStdString() + "/r.rpf", Other = Dir.path().toStdString() + "/o.rpf";
    std::string Expected;
    {
      TRLGraphicStorage Store;
      Store.WriteThrough(Target);
      C.Run(Store);
      EXPECT_EQ(Store.WritingThrough(), C.Through);
      Expected = Saved(Store);
      Store.SaveToFile(C.SaveOther ? Other : Target);
      EXPECT_EQ(ReadFile(C.SaveOther ? Other : Target), Expected);
      EXPECT_EQ(FirstText(Store.Pages(3)), "page 3");
    }
    // The file in progress is gone with its store.
    EXPECT_EQ(Listing(Dir.path()), std::vector<std::string>{C.SaveOther ? "o.rpf" : "r.rpf"});
  }
}

TEST(Storage, AFailedOrAbandonedRunWritingThroughLeavesNoFile) {
  for (const bool Named : {false, true}) {
    SCOPED_TRACE(Named ? "named" : "unnamed");
    test::TScopedEnv Mode("FOLHA_NAMED_TEMP_FILES", test::NamedTempFiles(Named));
    QTemporaryDir Dir;
    const QString Sub = Dir.path() + "/sub";
    ASSERT_TRUE(QDir().mkdir(Sub));
    const std::string Target = Sub.toStdString() + "/r.rpf";
    ASSERT_TRUE(test::WriteFile(Target, "an earlier report"));
    auto Untouched = [&] {
      EXPECT_EQ(ReadFile(Target), "an earlier report");
      EXPECT_EQ(Listing(Sub), std::vector<std::string>{"r.rpf"});
    };
    {
      SCOPED_TRACE("full disk");
      TRLGraphicStorage Store;
      Store.WriteThrough(Target);
      TPredictedRun Run(Store, 60);
      {
        test::TFileSizeLimit Limit(400000);
        ASSERT_TRUE(Limit.Ok());
        try {
          for (int I = 0; I < 60; ++I) Store.Add(FullPage(I));
          ADD_FAILURE() << "no error";
        } catch (const ERLError& E) {
          EXPECT_NE(std::string(E.what()).find(Target), std::string::npos) << E.what();
        }
      }
      Run.Hold.reset();
      EXPECT_GT(Store.PageCount(), 0);
      EXPECT_LT(Store.PageCount(), 60);
      Store.Clear();  // the next run's start, as after a cancelled one
      Untouched();
    }
    {
      SCOPED_TRACE("folder that cannot be written");
      TRLGraphicStorage Store;
      Store.WriteThrough(Dir.path().toStdString() + "/missing/r.rpf");
      TPredictedRun Run(Store, 2);
      EXPECT_THROW(Store.Add(NumberedPage(0)), ERLError);
      EXPECT_EQ(Store.PageCount(), 0);
    }
    {
      SCOPED_TRACE("folder gone before the save");
      TRLGraphicStorage Store;
      Store.WriteThrough(Target);
      {
        TPredictedRun Run(Store, 3);
        for (int I = 0; I < 3; ++I) Store.Add(NumberedPage(I));
      }
      ASSERT_TRUE(QDir(Sub).removeRecursively());
      EXPECT_THROW(Store.SaveToFile(Target), ERLError);
      EXPECT_FALSE(QFileInfo::exists(Sub));
      EXPECT_EQ(FirstText(Store.Pages(0)), "page 0");  // the pages are still there
    }
  }
}

using TEnv = std::vector<std::pair<std::string, std::string>>;

// Runs this test program in a child mode (see main.cpp); returns its stdout.
// Env entries are set in the child (an empty value clears the variable).
std::string RunSelf(const std::vector<std::string>& Args, int& Status, pid_t* ChildPid = nullptr,
                    bool ReadOneLine = false, const TEnv& Env = {}) {
  int Pipe[2];
  if (::pipe(Pipe) != 0) return {};
  pid_t Pid = ::fork();
  if (Pid == 0) {
    for (const auto& [Name, Value] : Env) {
      if (Value.empty()) ::unsetenv(Name.c_str()); else ::setenv(Name.c_str(), Value.c_str(), 1);
    }
    ::dup2(Pipe[1], 1);
    ::close(Pipe[0]);
    std::vector<char*> Argv;
    static char Self[] = "/proc/self/exe";
    Argv.push_back(Self);
    for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    ::execv("/proc/self/exe", Argv.data());
    ::_exit(127);
  }
  ::close(Pipe[1]);
  std::string Out;
  char C;
  while (::read(Pipe[0], &C, 1) == 1) {
    if (ReadOneLine && C == '\n') break;
    Out += C;
  }
  ::close(Pipe[0]);
  if (ChildPid) {
    *ChildPid = Pid;
    return Out;
  }
  ::waitpid(Pid, &Status, 0);
  return Out;
}

std::string TrimNewline(std::string S) {
  while (!S.empty() && (S.back() == '\n' || S.back() == '\r')) S.pop_back();
  return S;
}

// Not run by the ThreadSanitizer preset (CMakePresets.json): its deferred
// handler can lose the signal that the handler sends itself again, and the
// child then waits in pause() for ever. The plain and ASan passes run it.
TEST(Storage, TemporaryFilesGoneAfterExitAndSignals) {
  for (const bool Named : {false, true}) {
    SCOPED_TRACE(Named ? "named" : "unnamed");
    QTemporaryDir Tmp, Out, Runtime;  // Qt would make its runtime folder in TMPDIR
    const TEnv Env = {{"TMPDIR", Tmp.path().toStdString()},
                      {"XDG_RUNTIME_DIR", Runtime.path().toStdString()},
                      {"FOLHA_NAMED_TEMP_FILES", Named ? "1" : ""}};
    int Status = -1;
    const std::string Name = TrimNewline(RunSelf({"--child-exit"}, Status, nullptr, false, Env));
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    ASSERT_FALSE(Name.empty());
    EXPECT_TRUE(Listing(Tmp.path()).empty());

    for (int Sig : {SIGTERM, SIGINT, SIGHUP}) {
      pid_t Pid = 0;
      const std::string Waiting = TrimNewline(RunSelf({"--child-wait-signal"}, Status, &Pid, true, Env));
      ASSERT_FALSE(Waiting.empty());
      EXPECT_EQ(Listing(Tmp.path()).size(), Named ? 1u : 0u);
      ::kill(Pid, Sig);
      ::waitpid(Pid, &Status, 0);
      EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == Sig) << Status;  // still ends by the signal
      EXPECT_TRUE(Listing(Tmp.path()).empty()) << Sig;
    }

    // SIGKILL in the middle of a save, or of a run writing its pages into the
    // native file: nothing can run on the way out.
    for (const char* Child : {"--child-save-wait", "--child-through-wait"}) {
      SCOPED_TRACE(Child);
      const bool Through = std::string(Child) == "--child-through-wait";
      const std::string Target = Out.path().toStdString() + "/r.rpf";
      { std::ofstream(Target, std::ios::binary) << "an earlier report"; }
      pid_t Pid = 0;
      ASSERT_EQ(TrimNewline(RunSelf({Child, Target}, Status, &Pid, true, Env)), "saving");
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, &Status, 0);
      ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL) << Status;
      EXPECT_EQ(ReadFile(Target), "an earlier report");
      if (!Named) {
        EXPECT_TRUE(Listing(Tmp.path()).empty());
        EXPECT_EQ(Listing(Out.path()), std::vector<std::string>{"r.rpf"});
        continue;
      }
      // Named files stay until the next run, which removes those whose owner has gone.
      EXPECT_EQ(Listing(Tmp.path()).size(), Through ? 0u : 1u);
      EXPECT_EQ(Listing(Out.path()).size(), 2u);
      RunSelf({"--child-save-ok", Out.path().toStdString() + "/other.rpf"}, Status, nullptr, false, Env);
      EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
      EXPECT_TRUE(Listing(Tmp.path()).empty());
      EXPECT_EQ(Listing(Out.path()), (std::vector<std::string>{"other.rpf", "r.rpf"}));
      EXPECT_EQ(ReadFile(Target), "an earlier report");
      QFile::remove(Out.path() + "/other.rpf");
    }
  }
}

TEST(Storage, FailedSaveLeavesTheEarlierFileUntouched) {
  QTemporaryDir Dir;
  ASSERT_EQ(::chmod(Dir.path().toLocal8Bit().constData(), 0755), 0);
  const std::string Target = Dir.path().toStdString() + "/r.rpf";
  const std::string Old = "an earlier report";
  { std::ofstream(Target, std::ios::binary) << Old; }

  struct TCase { const char* Why; std::string Limit; };
  // As root, permissions do not stop writing: the child drops to nobody.
  // A file size limit stands in for a full disk (writes fail with EFBIG).
  const TCase Cases[] = {{"unwritable directory", ::geteuid() == 0 ? "nobody" : ""}, {"short write", "20000"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Why);
    if (C.Limit.empty()) {
      ASSERT_EQ(::chmod(Dir.path().toLocal8Bit().constData(), 0555), 0);
      TRLGraphicStorage Store;
      Store.Add(NumberedPage(0));
      EXPECT_THROW(Store.SaveToFile(Target), ERLError);
      ::chmod(Dir.path().toLocal8Bit().constData(), 0755);
    } else {
      int Status = -1;
      const std::string Message = RunSelf({"--child-save", Target, C.Limit}, Status);
      ASSERT_TRUE(WIFEXITED(Status)) << Status;
      EXPECT_EQ(WEXITSTATUS(Status), 0) << Message;
      EXPECT_NE(Message.find("\"" + Target + "\""), std::string::npos) << Message;
    }
    EXPECT_EQ(ReadFile(Target), Old);
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(), 1);
  }
}

TEST(Storage, UnreadablePageNamesThePage) {
  TRLGraphicStorage Store;
  for (int I = 0; I < 8; ++I) Store.Add(NumberedPage(I));
  ASSERT_NE(Store.Pages(0), nullptr);  // a read: pending page writes reach the file
  // Damage page 1's record in the temporary file (it is no longer cached).
  {
    TRLFileStream F(Store.TempFileName(), TRLFileStream::fmOpenReadWrite);
    TRLMemoryStream One;
    std::unique_ptr<TRLGraphicSurface>(NumberedPage(0))->SaveToStream(One);
    const int64_t RecordSize = 4 + static_cast<int64_t>(One.Data().size());
    F.Seek(RecordSize + 4 + 3);  // inside the signature of page 1
    F.WriteByte('X');
    F.Close();
  }
  EXPECT_EQ(Store.Pages(1), nullptr);
  EXPECT_NE(Store.LastError().find("Page 2"), std::string::npos) << Store.LastError();
  EXPECT_NE(Store.LastError().find("File is corrupted!"), std::string::npos) << Store.LastError();
  EXPECT_NE(Store.Pages(2), nullptr);
  EXPECT_TRUE(Store.LastError().empty());
}

}  // namespace
}  // namespace folha
