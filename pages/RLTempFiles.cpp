// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLTempFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <vector>

#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLPageStore.h"

namespace folha {
namespace {

// The names live in a fixed table of C strings so that a signal handler can
// unlink them without allocating or locking.
constexpr size_t kMaxTempFiles = 4096;
struct TSlot {
  std::atomic<char*> Name{nullptr};
  std::atomic<bool> PageFile{false};
  std::atomic<bool> Unnamed{false};  // listed only: it has no name to remove
};
TSlot gTempFiles[kMaxTempFiles];

const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[3];

// Free is false in a signal handler, where free() is not allowed.
void UnlinkAll(bool Free) {
  for (auto& Slot : gTempFiles) {
    char* Name = Slot.Name.exchange(nullptr);
    if (!Name) continue;
    if (!Slot.Unnamed.load()) ::unlink(Name);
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
  const std::string What = RLMsg(FromEnv ? TRLMsg::TempFolderFromVariable : TRLMsg::TempFolder, Dir);
  struct stat St;
  if (::stat(Dir.c_str(), &St) != 0) {
    const int Err = errno;
    throw ERLError(Err == ENOENT ? RLMsg(TRLMsg::TempFolderMissing, What)
                                 : RLMsg(TRLMsg::TempFolderUnusable, What, std::strerror(Err)));
  }
  if (!S_ISDIR(St.st_mode)) throw ERLError(RLMsg(TRLMsg::TempFolderNotAFolder, What));
  if (::access(Dir.c_str(), W_OK | X_OK) != 0)
    throw ERLError(RLMsg(TRLMsg::TempFolderNotWritable, What, std::strerror(errno)));
  return Dir;
}

void RegisterTempFile(const std::string& Name, bool PageFile, bool Unnamed) {
  InstallCleanup();
  char* Copy = ::strdup(Name.c_str());
  if (!Copy) return;
  for (auto& Slot : gTempFiles) {
    char* Expected = nullptr;
    if (Slot.Name.compare_exchange_strong(Expected, Copy)) {
      Slot.PageFile.store(PageFile);
      Slot.Unnamed.store(Unnamed);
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

// ---- files in progress ----------------------------------------------------

bool UnnamedTempFilesEnabled() {
  const char* Named = std::getenv("FOLHA_NAMED_TEMP_FILES");
  if (Named && *Named && std::strcmp(Named, "0") != 0) return false;
  // Linking an unnamed file needs /proc/self/fd, or CAP_DAC_READ_SEARCH for AT_EMPTY_PATH.
  return ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
}

std::string TempFileNameFor(const char* Prefix, const char* Suffix) {
  static std::atomic<uint64_t> Counter{0};
  thread_local std::mt19937_64 Rng(
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<uint64_t>(::getpid()) << 32) ^ (Counter.fetch_add(1) * 0x9E3779B97F4A7C15ull));
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string Random;
  for (uint64_t R = Rng(), I = 0; I < 10; ++I, R /= 36) Random += kDigits[R % 36];
  // Short whatever the target's name is, so that a 255-byte name still saves;
  // the pid tells a later run whose file it is.
  return std::string(Prefix) + std::to_string(::getpid()) + "-" + Random + Suffix;
}

bool CreateTempFileIn(int DirFd, const std::string& DirPath, const char* Prefix, const char* Suffix,
                      bool PageFile, TRLTempFile& Out, bool Named) {
  Out = TRLTempFile{};
  if (!Named && UnnamedTempFilesEnabled()) {
    int Fd;
    do {
      Fd = ::openat(DirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (Fd < 0 && errno == EINTR);
    if (Fd >= 0) {
      // Held while linked under a temporary name at commit, so that no sweep takes it.
      (void)::flock(Fd, LOCK_EX | LOCK_NB);
      Out.Fd = Fd;
      Out.Path = "/proc/self/fd/" + std::to_string(Fd);
      return true;
    }
    // The file system (EOPNOTSUPP) or the kernel (EISDIR) has no unnamed files:
    // named ones below. Any other error is the directory's and is reported.
    if (errno != EOPNOTSUPP && errno != EISDIR) return false;
  }
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    const std::string Name = TempFileNameFor(Prefix, Suffix);
    int Fd;
    do {
      Fd = ::openat(DirFd, Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The lock tells a later run's sweep that the owner still lives.
    (void)::flock(Fd, LOCK_EX | LOCK_NB);
    RegisterTempFile(DirPath + Name, PageFile);
    Out.Fd = Fd;
    Out.Name = Name;
    Out.Path = DirPath + Name;
    return true;
  }
  errno = EEXIST;
  return false;
}

namespace {

// Folder ending in '/', "./" for the current one.
std::string FolderPath(const std::string& Folder) {
  std::string Dir = Folder.empty() ? std::string("./") : Folder;
  if (Dir.back() != '/') Dir += '/';
  return Dir;
}

// Each folder and naming is swept once a process: its own files of that
// naming are not stale, and later runs' leftovers are the next run's to remove.
void SweepOnce(int DirFd, const std::string& Dir, const char* Prefix, const char* Suffix) {
  static std::mutex Lock;
  static std::set<std::string> Swept;
  std::lock_guard<std::mutex> Guard(Lock);
  if (Swept.insert(Dir + Prefix + "*" + Suffix).second) RemoveStaleTempFiles(DirFd, Prefix, Suffix);
}

}  // namespace

void RemoveStalePageFiles() {
  std::string Dir;
  try {
    Dir = FolderPath(TempDirectory());
  } catch (const ERLError&) {
    return;
  }
  const int DirFd = ::open(Dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (DirFd < 0) return;
  SweepOnce(DirFd, Dir, kPageFilePrefix, kPageFileSuffix);
  ::close(DirFd);
}

TRLTempFile CreateScratchFile(const std::string& Folder, const char* Prefix, const char* Suffix, bool PageFile,
                              bool Named, TRLMsg What) {
  const std::string Dir = FolderPath(Folder);
  const int DirFd = ::open(Dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (DirFd < 0) throw ERLError(RLMsg(What, Dir, std::strerror(errno)));
  SweepOnce(DirFd, Dir, Prefix, Suffix);
  TRLTempFile File;
  const bool Made = CreateTempFileIn(DirFd, Dir, Prefix, Suffix, PageFile, File, Named);
  const int Err = errno;
  ::close(DirFd);
  if (!Made) throw ERLError(RLMsg(What, Dir, std::strerror(Err)));
  // An unnamed one is listed as in use too, with nothing to remove.
  if (File.Name.empty()) RegisterTempFile(File.Path, PageFile, true);
  return File;
}

void RemoveScratchFile(const TRLTempFile& File) {
  if (File.Path.empty()) return;
  if (!File.Name.empty()) ::unlink(File.Path.c_str());
  UnregisterTempFile(File.Path);
}

int LinkUnnamedFile(int Fd, int DirFd, const char* Name) {
  if (::linkat(Fd, "", DirFd, Name, AT_EMPTY_PATH) == 0) return 0;
  // Without CAP_DAC_READ_SEARCH AT_EMPTY_PATH fails with ENOENT: link the /proc name instead.
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
  char Proc[40];
  std::snprintf(Proc, sizeof Proc, "/proc/self/fd/%d", Fd);
  return ::linkat(AT_FDCWD, Proc, DirFd, Name, AT_SYMLINK_FOLLOW);
}

namespace {

// The pid in Prefix<pid>-<random>Suffix, or 0 when Name is not of that naming.
pid_t OwnerOf(const char* Name, const char* Prefix, const char* Suffix) {
  const size_t N = std::strlen(Name), P = std::strlen(Prefix), S = std::strlen(Suffix);
  if (N <= P + S || std::strncmp(Name, Prefix, P) != 0 || std::strcmp(Name + N - S, Suffix) != 0) return 0;
  const std::string Middle(Name + P, N - P - S);
  const size_t Dash = Middle.find('-');
  if (Dash == 0 || Dash == std::string::npos || Dash > 9 || Dash + 1 == Middle.size()) return 0;
  if (Middle.find_first_not_of("0123456789") != Dash) return 0;
  if (Middle.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", Dash + 1) != std::string::npos) return 0;
  return static_cast<pid_t>(std::stol(Middle.substr(0, Dash)));
}

}  // namespace

void RemoveStaleTempFiles(int DirFd, const char* Prefix, const char* Suffix) {
  const int ListFd = ::openat(DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (ListFd < 0) return;
  DIR* Dir = ::fdopendir(ListFd);
  if (!Dir) {
    ::close(ListFd);
    return;
  }
  const pid_t Self = ::getpid();
  const uid_t User = ::geteuid();
  while (struct dirent* E = ::readdir(Dir)) {
    const pid_t Owner = OwnerOf(E->d_name, Prefix, Suffix);
    if (Owner <= 0) continue;
    // A live owner keeps its files (ours too: a lock would not tell, as on NFS
    // flock becomes a per-process lock; an earlier boot's file of our pid goes next run).
    if (Owner == Self || ::kill(Owner, 0) == 0 || errno != ESRCH) continue;
    const int Fd = ::openat(::dirfd(Dir), E->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) continue;
    struct stat Open, Named;
    // Only this user's regular files, and only while the name is still that file.
    if (::fstat(Fd, &Open) == 0 && S_ISREG(Open.st_mode) && Open.st_uid == User &&
        ::flock(Fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(::dirfd(Dir), E->d_name, &Named, AT_SYMLINK_NOFOLLOW) == 0 &&
        Named.st_dev == Open.st_dev && Named.st_ino == Open.st_ino)
      ::unlinkat(::dirfd(Dir), E->d_name, 0);
    ::close(Fd);
  }
  ::closedir(Dir);
}

std::vector<std::string> TempFileNames() {
  std::vector<std::string> R;
  for (auto& Slot : gTempFiles)
    if (char* Name = Slot.Name.load(); Name && Slot.PageFile.load()) R.emplace_back(Name);
  return R;
}

}  // namespace folha
