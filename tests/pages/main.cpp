// SPDX-License-Identifier: GPL-3.0-or-later
// Test main: a QGuiApplication for fonts and the palette, plus child modes that
// the temporary-file and save-failure tests run in a separate process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstring>

#include "pages/RLError.h"
#include "pages/RLPageStore.h"

using namespace folha;

namespace {

TRLGraphicStorage* StoreWithPages(int Count) {
  auto* Store = new TRLGraphicStorage(reinterpret_cast<const void*>(1));  // owned: never self-deletes
  for (int I = 0; I < Count; ++I) {
    auto S = std::make_unique<TRLGraphicSurface>();
    S->FWidth = 794;
    S->FHeight = 1123;
    for (int J = 0; J < 50; ++J) S->TextRectEx(Rect(0, J * 20, 700, J * 20 + 14), 0, J * 20, std::string(80, 'x'), 1, 1, 5);
    Store->Add(std::move(S));
  }
  return Store;
}

void Tell(const std::string& Line) {
  std::printf("%s\n", Line.c_str());
  std::fflush(stdout);
}

// Returns an exit status, or -1 when Argv names no child mode.
int RunChild(int Argc, char** Argv) {
  if (Argc < 2) return -1;
  const std::string Mode = Argv[1];
  if (Mode == "--child-exit") {
    // The store is never freed: only the exit-time cleanup can remove its file.
    static TRLGraphicStorage* Left = StoreWithPages(1);
    Tell(Left->TempFileName());
    return 0;
  }
  if (Mode == "--child-wait-signal") {
    TRLGraphicStorage* Store = StoreWithPages(1);
    Tell(Store->TempFileName());
    for (;;) pause();
  }
  if (Mode == "--child-save-wait" && Argc >= 3) {
    // Killed by the test in the middle of a save: the pages are in the file in progress.
    TRLGraphicStorage* Store = StoreWithPages(20);
    auto* File = new TRLAtomicFile(Argv[2]);
    Store->SaveToStream(File->Stream());
    File->Stream().Flush();
    Tell("saving");
    for (;;) pause();
  }
  if (Mode == "--child-through-wait" && Argc >= 3) {
    // Killed by the test in the middle of a run whose pages go straight into the native file.
    auto* Store = new TRLGraphicStorage(reinterpret_cast<const void*>(1));
    Store->WriteThrough(Argv[2]);
    Store->SetFirstPageNumber(1);
    Store->SetLastPageNumber(40);
    new TRLSettingsHold(*Store);
    for (int I = 0; I < 20; ++I) {
      auto S = std::make_unique<TRLGraphicSurface>();
      S->TextRectEx(Rect(0, 0, 700, 14), 0, 0, std::string(80, 'x'), 1, 1, 5);
      Store->Add(std::move(S));
    }
    Tell(Store->WritingThrough() ? "saving" : "not writing through");
    for (;;) pause();
  }
  if (Mode == "--child-save-ok" && Argc >= 3) {
    TRLGraphicStorage* Store = StoreWithPages(2);
    try {
      Store->SaveToFile(Argv[2]);
    } catch (const ERLError& E) {
      Tell(E.what());
      return 1;
    }
    delete Store;
    return 0;
  }
  if (Mode == "--child-save" && Argc >= 4) {
    // argv: mode, target file, "nobody" or a file size limit in bytes
    const bool Nobody = std::strcmp(Argv[3], "nobody") == 0;
    // As nobody the store is made after dropping rights, so that it can remove its own file.
    if (Nobody && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
    TRLGraphicStorage* Store = StoreWithPages(20);
    if (!Nobody) {
      TRLMemoryStream Warm;
      Store->SaveToStream(Warm);  // pending page writes reach the temporary file first
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit L;
      L.rlim_cur = L.rlim_max = std::strtoul(Argv[3], nullptr, 10);
      if (setrlimit(RLIMIT_FSIZE, &L) != 0) return 3;
    }
    try {
      Store->SaveToFile(Argv[2]);
    } catch (const ERLError& E) {
      Tell(E.what());
      delete Store;
      return 0;
    }
    delete Store;
    return 1;  // the save should have failed
  }
  return -1;
}

}  // namespace

int main(int Argc, char** Argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(Argc, Argv);
  int Child = RunChild(Argc, Argv);
  if (Child >= 0) return Child;
  ::testing::InitGoogleTest(&Argc, Argv);
  return RUN_ALL_TESTS();
}
