#include "pages/RLTempFiles.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "pages/RLError.h"
#include "pages/RLMetaFile.h"

namespace folha {
namespace {

// The names live in a fixed table of C strings so that a signal handler can
// unlink them without allocating or locking.
constexpr size_t kMaxTempFiles = 4096;
struct TSlot {
  std::atomic<char*> Name{nullptr};
  std::atomic<bool> PageFile{false};
};
TSlot gTempFiles[kMaxTempFiles];

const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[3];

// Free is false in a signal handler, where free() is not allowed.
void UnlinkAll(bool Free) {
  for (auto& Slot : gTempFiles) {
    char* Name = Slot.Name.exchange(nullptr);
    if (!Name) continue;
    ::unlink(Name);
    if (Free) std::free(Name);
  }
}

void OnSignal(int Sig) {
  const int SavedErrno = errno;
  UnlinkAll(false);
  for (int I = 0; I < 3; ++I)
    if (kSignals[I] == Sig) ::sigaction(Sig, &gPrevious[I], nullptr);
  errno = SavedErrno;
  ::raise(Sig);  // delivered with the previous disposition once this handler returns
}

void OnExit() { UnlinkAll(true); }

// A forked child does not own its parent's files.
void OnForkChild() {
  for (auto& Slot : gTempFiles) Slot.Name.store(nullptr);
}

void InstallCleanup() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    std::atexit(OnExit);
    ::pthread_atfork(nullptr, nullptr, OnForkChild);
    for (int I = 0; I < 3; ++I) {
      if (::sigaction(kSignals[I], nullptr, &gPrevious[I]) != 0) continue;
      // An ignored signal stays ignored (nohup).
      if (!(gPrevious[I].sa_flags & SA_SIGINFO) && gPrevious[I].sa_handler == SIG_IGN) continue;
      struct sigaction New {};
      New.sa_handler = OnSignal;
      sigemptyset(&New.sa_mask);
      New.sa_flags = SA_RESETHAND;
      ::sigaction(kSignals[I], &New, nullptr);
    }
  });
}

// Static destructor as a second net at normal exit.
struct TTempFileReaper {
  ~TTempFileReaper() { UnlinkAll(true); }
} gReaper;

}  // namespace

std::string TempDirectory() {
  const char* Env = std::getenv("TMPDIR");
  const bool FromEnv = Env && *Env;
  std::string Dir = FromEnv ? Env : "/tmp";
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  // Said here, naming the folder: a file name made in a folder that is not
  // there only gives a puzzling "cannot create" for that name.
  const std::string What = "The temporary folder \"" + Dir + "\"" + (FromEnv ? " (TMPDIR)" : "");
  struct stat St;
  if (::stat(Dir.c_str(), &St) != 0) {
    const int Err = errno;
    throw ERLError(What + (Err == ENOENT ? std::string(" does not exist")
                                         : std::string(" cannot be used: ") + std::strerror(Err)));
  }
  if (!S_ISDIR(St.st_mode)) throw ERLError(What + " is not a folder");
  if (::access(Dir.c_str(), W_OK | X_OK) != 0)
    throw ERLError(What + " cannot be written to: " + std::strerror(errno));
  return Dir;
}

void RegisterTempFile(const std::string& Name, bool PageFile) {
  InstallCleanup();
  char* Copy = ::strdup(Name.c_str());
  if (!Copy) return;
  for (auto& Slot : gTempFiles) {
    char* Expected = nullptr;
    if (Slot.Name.compare_exchange_strong(Expected, Copy)) {
      Slot.PageFile.store(PageFile);
      return;
    }
  }
  std::free(Copy);  // table full: the owner still removes its own file
}

void UnregisterTempFile(const std::string& Name) {
  for (auto& Slot : gTempFiles) {
    char* Current = Slot.Name.load();
    if (Current && Name == Current && Slot.Name.compare_exchange_strong(Current, nullptr)) {
      std::free(Current);
      return;
    }
  }
}

std::vector<std::string> TempFileNames() {
  std::vector<std::string> R;
  for (auto& Slot : gTempFiles)
    if (char* Name = Slot.Name.load(); Name && Slot.PageFile.load()) R.emplace_back(Name);
  return R;
}

}  // namespace folha
