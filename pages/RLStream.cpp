// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLTempFiles.h"

namespace folha {
namespace {

// Pending bytes beyond this are written out; large enough that a page record
// costs one system call.
constexpr size_t kWriteBehind = 1 << 20;
// How much an atomic file grows before its write-back is started.
constexpr int64_t kAtomicWriteBack = 8 << 20;

std::string SysError(TRLMsg What, const std::string& FileName, int Err) {
  return RLMsg(What, FileName, std::strerror(Err));
}

}  // namespace

// ---- TRLStream -------------------------------------------------------------

void TRLStream::ReadExact(void* Buffer, size_t Count) {
  auto* P = static_cast<char*>(Buffer);
  while (Count > 0) {
    size_t N = Read(P, Count);
    if (N == 0) throw ERLError(kRLFileCorrupted);
    P += N;
    Count -= N;
  }
}

int32_t TRLStream::ReadInt32() {
  char B[4];
  ReadExact(B, 4);
  return GetI32LE(B);
}

uint16_t TRLStream::ReadUInt16() {
  char B[2];
  ReadExact(B, 2);
  return GetU16LE(B);
}

uint8_t TRLStream::ReadByte() {
  uint8_t B;
  ReadExact(&B, 1);
  return B;
}

std::string TRLStream::ReadString() {
  int32_t Len = ReadInt32();
  // A length beyond the rest of the stream is damage, not a reason to allocate.
  if (Len < 0 || Len > Size() - Position()) throw ERLError(kRLFileCorrupted);
  std::string R(static_cast<size_t>(Len), '\0');
  ReadExact(R.data(), R.size());
  return R;
}

std::vector<std::string> TRLStream::ReadStrings() {
  int32_t Count = ReadInt32();
  if (Count < 0 || static_cast<int64_t>(Count) * 4 > Size() - Position()) throw ERLError(kRLFileCorrupted);
  std::vector<std::string> R;
  R.reserve(static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) R.push_back(ReadString());
  return R;
}

void TRLStream::WriteInt32(int32_t V) {
  char B[4];
  PutI32LE(B, V);
  Write(B, 4);
}

void TRLStream::WriteUInt16(uint16_t V) {
  char B[2];
  PutU16LE(B, V);
  Write(B, 2);
}

void TRLStream::WriteByte(uint8_t V) { Write(&V, 1); }

void TRLStream::WriteString(const std::string& S) {
  if (S.size() > static_cast<size_t>(INT32_MAX)) throw ERLError(RLMsg(TRLMsg::StringTooLong));
  WriteInt32(static_cast<int32_t>(S.size()));
  Write(S.data(), S.size());
}

void TRLStream::WriteStrings(const std::vector<std::string>& L) {
  if (L.size() > static_cast<size_t>(INT32_MAX)) throw ERLError(RLMsg(TRLMsg::ListTooLong));
  WriteInt32(static_cast<int32_t>(L.size()));
  for (const auto& S : L) WriteString(S);
}

// ---- TRLMemoryStream -------------------------------------------------------

size_t TRLMemoryStream::Read(void* Buffer, size_t Count) {
  if (FPos >= FData.size()) return 0;
  size_t N = std::min(Count, FData.size() - FPos);
  std::memcpy(Buffer, FData.data() + FPos, N);
  FPos += N;
  return N;
}

void TRLMemoryStream::Write(const void* Buffer, size_t Count) {
  if (Count == 0) return;
  if (FPos == FData.size()) {
    FData.append(static_cast<const char*>(Buffer), Count);
  } else {
    if (FPos + Count > FData.size()) FData.resize(FPos + Count);
    std::memcpy(FData.data() + FPos, Buffer, Count);
  }
  FPos += Count;
}

// ---- TRLFileStream ---------------------------------------------------------

TRLFileStream::TRLFileStream(const std::string& FileName, TMode Mode) : FFileName(FileName) {
  int Flags = O_CLOEXEC;
  mode_t Perm = 0666;
  switch (Mode) {
    // Without blocking: opening a FIFO for reading waits for a writer.
    case fmOpenRead: Flags |= O_RDONLY | O_NONBLOCK; break;
    case fmCreate: Flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case fmCreateExclusive: Flags |= O_RDWR | O_CREAT | O_EXCL; Perm = 0600; break;
    case fmOpenReadWrite: Flags |= O_RDWR; break;
    case fmCreateNew: Flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  do {
    FFd = ::open(FileName.c_str(), Flags, Perm);
  } while (FFd < 0 && errno == EINTR);
  if (FFd < 0) {
    int Err = errno;
    throw ERLError(SysError(Mode == fmOpenRead || Mode == fmOpenReadWrite ? TRLMsg::FileCannotOpen
                                                                          : TRLMsg::FileCannotCreate,
                            FileName, Err));
  }
  struct stat St;
  const bool Stated = ::fstat(FFd, &St) == 0;
  if (Stated) FFileSize = St.st_size;
  if (Mode == fmOpenRead) {
    // Files read are regular files: a FIFO or a device would block or never end.
    const int Err = errno;
    if (!Stated || !S_ISREG(St.st_mode)) {
      ::close(FFd);
      FFd = -1;
      throw ERLError(Stated ? RLMsg(TRLMsg::FileCannotOpen, FileName, RLMsg(TRLMsg::NotARegularFile))
                            : SysError(TRLMsg::FileCannotOpen, FileName, Err));
    }
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
  }
}

TRLFileStream::TRLFileStream(int Fd, const std::string& FileName) : FFileName(FileName), FFd(Fd) {
  struct stat St;
  if (::fstat(FFd, &St) == 0) FFileSize = St.st_size;
}

TRLFileStream::~TRLFileStream() {
  if (FFd >= 0) {
    try {
      Flush();
    } catch (...) {
      // Close() is the checked path; a destructor cannot report.
    }
    ::close(FFd);
  }
}

size_t TRLFileStream::Read(void* Buffer, size_t Count) {
  if (FFd < 0) throw ERLError(SysError(TRLMsg::FileCannotRead, FFileName, EBADF));
  if (!FBuf.empty()) Flush();
  auto* P = static_cast<char*>(Buffer);
  size_t Done = 0;
  while (Done < Count) {
    ssize_t N = ::pread(FFd, P + Done, Count - Done, FPos);
    if (N < 0) {
      if (errno == EINTR) continue;
      throw ERLError(SysError(TRLMsg::FileCannotRead, FFileName, errno));
    }
    if (N == 0) break;
    Done += static_cast<size_t>(N);
    FPos += N;
  }
  return Done;
}

void TRLFileStream::Write(const void* Buffer, size_t Count) {
  if (Count == 0) return;
  if (FFd < 0) throw ERLError(SysError(TRLMsg::FileCannotWrite, FFileName, EBADF));
  const int64_t BufEnd = FBufStart + static_cast<int64_t>(FBuf.size());
  if (FBuf.empty()) {
    FBufStart = FPos;
  } else if (FPos < FBufStart || FPos > BufEnd) {
    Flush();
    FBufStart = FPos;
  }
  size_t Offset = static_cast<size_t>(FPos - FBufStart);
  if (Offset + Count > FBuf.size()) FBuf.resize(Offset + Count);
  std::memcpy(FBuf.data() + Offset, Buffer, Count);
  FPos += static_cast<int64_t>(Count);
  if (FBuf.size() >= kWriteBehind) Flush();
}

void TRLFileStream::Flush() {
  if (FBuf.empty()) return;
  const char* P = FBuf.data();
  size_t Left = FBuf.size();
  int64_t At = FBufStart;
  while (Left > 0) {
    ssize_t N = ::pwrite(FFd, P, Left, At);
    if (N < 0) {
      if (errno == EINTR) continue;
      int Err = errno;
      // Keep nothing pending: the failure is reported once, and the file is
      // known to be incomplete.
      FBuf.clear();
      throw ERLError(SysError(TRLMsg::FileCannotWrite, FFileName, Err));
    }
    if (N == 0) {
      FBuf.clear();
      throw ERLError(SysError(TRLMsg::FileCannotWrite, FFileName, ENOSPC));
    }
    P += N;
    Left -= static_cast<size_t>(N);
    At += N;
  }
  FFileSize = std::max(FFileSize, At);
  FBuf.clear();
  if (FWriteBackEvery > 0 && FFileSize - FWrittenBack >= FWriteBackEvery) {
    // The kernel starts writing what came so far, while the rest is made; it
    // does not wait for the disk, and a failure here is the closing fsync's
    // to tell, which stays the one guarantee.
    ::sync_file_range(FFd, FWrittenBack, FFileSize - FWrittenBack, SYNC_FILE_RANGE_WRITE);
    FWrittenBack = FFileSize;
  }
}

void TRLFileStream::Seek(int64_t Position) { FPos = Position < 0 ? 0 : Position; }

int64_t TRLFileStream::Size() const {
  return std::max(FFileSize, FBufStart + static_cast<int64_t>(FBuf.size()));
}

void TRLFileStream::Truncate(int64_t Length) {
  Flush();
  if (::ftruncate(FFd, Length) != 0) throw ERLError(SysError(TRLMsg::FileCannotWrite, FFileName, errno));
  FFileSize = Length;
  if (FPos > Length) FPos = Length;
}

void TRLFileStream::Sync() {
  if (FFd < 0) throw ERLError(SysError(TRLMsg::FileCannotWrite, FFileName, EBADF));
  Flush();
  if (::fsync(FFd) != 0 && errno != EINVAL && errno != EROFS)
    throw ERLError(SysError(TRLMsg::FileCannotWrite, FFileName, errno));
}

void TRLFileStream::Close() {
  if (FFd < 0) return;
  try {
    Sync();
  } catch (...) {
    ::close(FFd);
    FFd = -1;
    throw;
  }
  const int Fd = FFd;
  FFd = -1;
  if (::close(Fd) != 0 && errno != EINTR) throw ERLError(SysError(TRLMsg::FileCannotWrite, FFileName, errno));
}

// ---- TRLAtomicFile ---------------------------------------------------------

namespace {

constexpr const char* kPartPrefix = ".folha-";
constexpr const char* kPartSuffix = ".part";

// The folder that FileName's file is (or is to be) in, opened, and the file's
// name there, found as the kernel walks a path: one component at a time from an
// open folder, each folder opened from the one before without following a link,
// so that a path changed meanwhile cannot lead elsewhere, and every symbolic
// link on the way (40 at most) followed by reading it. In a shared sticky folder
// such as /tmp, a link is followed only when it is the user's or the folder
// owner's, whichever component it is, as the kernel's protected_symlinks rule
// does: otherwise another user could point a planted link (sticky/sub -> /root)
// at any folder or file this user may write. DirPath names the folder through
// the links' targets, for the names of files made there.
struct TWalkedPath {
  int DirFd = -1;  // O_PATH; the caller closes it
  std::string DirPath, Base;
};

TWalkedPath WalkPath(const std::string& FileName) {
  auto Error = [&](int Err) { return ERLError(SysError(TRLMsg::FileCannotCreate, FileName, Err)); };
  std::vector<std::string> Pending;  // the components still to walk, the next one last
  auto Prepend = [&](const std::string& Path) {
    std::vector<std::string> Parts;
    size_t From = 0;
    while (From <= Path.size()) {
      const size_t Slash = std::min(Path.find('/', From), Path.size());
      Parts.push_back(Path.substr(From, Slash - From));
      From = Slash + 1;
    }
    Pending.insert(Pending.end(), Parts.rbegin(), Parts.rend());
  };
  TWalkedPath W;
  auto StartAt = [&](bool Root) {
    const int Fd = ::open(Root ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0) throw Error(errno);
    if (W.DirFd >= 0) ::close(W.DirFd);
    W.DirFd = Fd;
    W.DirPath = Root ? "/" : "";
  };
  try {
    StartAt(!FileName.empty() && FileName[0] == '/');
    Prepend(FileName);
    for (int Links = 0;;) {
      const std::string Name = std::move(Pending.back());
      Pending.pop_back();
      const bool Last = Pending.empty();
      // "dir/", "dir/." and "dir/.." name no file.
      if (Last && (Name.empty() || Name == "." || Name == "..")) throw Error(EISDIR);
      if (Name.empty() || Name == ".") continue;
      struct stat Entry;
      if (::fstatat(W.DirFd, Name.c_str(), &Entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (Last && errno == ENOENT) {  // a new file
          W.Base = Name;
          return W;
        }
        throw Error(errno);
      }
      if (S_ISLNK(Entry.st_mode)) {
        if (++Links > 40) throw Error(ELOOP);
        struct stat Folder;
        if (::fstat(W.DirFd, &Folder) != 0) throw Error(errno);
        if ((Folder.st_mode & S_ISVTX) && (Folder.st_mode & S_IWOTH) && Entry.st_uid != ::geteuid() &&
            Entry.st_uid != Folder.st_uid)
          throw ERLError(RLMsg(TRLMsg::SharedFolderLink, SysError(TRLMsg::FileCannotCreate, FileName, EACCES)));
        std::string Target(PATH_MAX, '\0');
        const ssize_t N = ::readlinkat(W.DirFd, Name.c_str(), Target.data(), Target.size());
        if (N < 0) throw Error(errno);
        if (N == 0 || static_cast<size_t>(N) >= Target.size()) throw Error(N == 0 ? ENOENT : ENAMETOOLONG);
        Target.resize(static_cast<size_t>(N));
        if (Target[0] == '/') StartAt(true);
        Prepend(Target);
        continue;
      }
      if (Last) {
        W.Base = Name;
        return W;
      }
      const int Next = ::openat(W.DirFd, Name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (Next < 0) throw Error(errno);
      ::close(W.DirFd);
      W.DirFd = Next;
      W.DirPath += Name + "/";
    }
  } catch (...) {
    if (W.DirFd >= 0) ::close(W.DirFd);
    throw;
  }
}

// The process's umask, read without changing it (umask() would race other threads).
mode_t CurrentUmask() {
  if (FILE* F = std::fopen("/proc/self/status", "re")) {
    char Line[256];
    unsigned Mask = 0;
    bool Found = false;
    while (!Found && std::fgets(Line, sizeof Line, F)) Found = std::sscanf(Line, "Umask: %o", &Mask) == 1;
    std::fclose(F);
    if (Found) return static_cast<mode_t>(Mask);
  }
  const mode_t Mask = ::umask(022);
  ::umask(Mask);
  return Mask;
}

}  // namespace

void TRLAtomicFile::Fail(TRLMsg What, int Err) const { throw ERLError(SysError(What, FFileName, Err)); }

TRLAtomicFile::TRLAtomicFile(const std::string& FileName) : FFileName(FileName) {
  // The file in progress sits in the target's folder, so that the final rename
  // cannot cross file systems; the folder is opened once and everything after
  // is relative to it, so that a renamed or replaced path cannot redirect the save.
  TWalkedPath Walked = WalkPath(FileName);
  FDirPath = std::move(Walked.DirPath);
  FBase = std::move(Walked.Base);
  FDirFd = ::openat(Walked.DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FDirSyncable = FDirFd >= 0;
  // A folder that may be written but not listed: no sweep and no folder sync.
  if (FDirFd < 0 && errno == EACCES) {
    FDirFd = Walked.DirFd;
    Walked.DirFd = -1;
  }
  const int Err = errno;
  if (Walked.DirFd >= 0) ::close(Walked.DirFd);
  if (FDirFd < 0) Fail(TRLMsg::FileCannotCreate, Err);
  try {
    struct stat Earlier;
    if (::fstatat(FDirFd, FBase.c_str(), &Earlier, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(Earlier.st_mode)) Fail(TRLMsg::FileCannotCreate, EISDIR);
      // A device or pipe of that name is not a report to replace.
      if (!S_ISREG(Earlier.st_mode) && !S_ISLNK(Earlier.st_mode))
        throw ERLError(RLMsg(TRLMsg::FileCannotCreate, FFileName, RLMsg(TRLMsg::NotARegularFile)));
      FHadEarlier = S_ISREG(Earlier.st_mode);
      FEarlierMode = Earlier.st_mode & 07777;
      FEarlierUid = Earlier.st_uid;
      FEarlierGid = Earlier.st_gid;
    }
    if (FDirSyncable) RemoveStaleTempFiles(FDirFd, kPartPrefix, kPartSuffix);
    TRLTempFile Temp;
    if (!CreateTempFileIn(FDirFd, FDirPath, kPartPrefix, kPartSuffix, false, Temp))
      Fail(TRLMsg::FileCannotCreate, errno);
    FTempName = Temp.Name;
    FStream = new TRLFileStream(Temp.Fd, FileName);
    // A long file is synced at its end: its write-back starts as it grows, so
    // that the closing fsync has little left to wait for.
    FStream->WriteBackEvery(kAtomicWriteBack);
  } catch (...) {
    ::close(FDirFd);
    throw;
  }
}

TRLAtomicFile::~TRLAtomicFile() {
  delete FStream;  // an unnamed file ends with its descriptor
  if (!FCommitted && !FTempName.empty()) {
    ::unlinkat(FDirFd, FTempName.c_str(), 0);
    UnregisterTempFile(FDirPath + FTempName);
  }
  ::close(FDirFd);
}

void TRLAtomicFile::Commit() {
  if (FCommitted) return;
  const int Fd = FStream->Handle();
  // The final owner and mode before the file gets its name: until now it was
  // private. The owner goes first (a chown clears set-id bits); another user's
  // file keeps its owner only for root, its group where the user is a member.
  mode_t Mode = 0666 & ~CurrentUmask();
  if (FHadEarlier) {
    Mode = FEarlierMode;
    struct stat Own;
    if (::fstat(Fd, &Own) == 0 && (Own.st_uid != FEarlierUid || Own.st_gid != FEarlierGid) &&
        ::fchown(Fd, FEarlierUid, FEarlierGid) != 0)
      (void)::fchown(Fd, static_cast<uid_t>(-1), FEarlierGid);
  }
  if (::fchmod(Fd, Mode) != 0) Fail(TRLMsg::FileCannotWrite, errno);
  FStream->Sync();
  if (FTempName.empty()) {
    // A new name takes the file at once; otherwise it is linked under a
    // temporary name and renamed over the earlier file, which is replaced in one step.
    bool Placed = false;
    if (!FHadEarlier) {
      if (LinkUnnamedFile(Fd, FDirFd, FBase.c_str()) == 0) Placed = true;
      else if (errno != EEXIST) Fail(TRLMsg::FileCannotCreate, errno);
    }
    if (!Placed) {
      std::string Link;
      for (int Attempt = 0;; ++Attempt) {
        Link = TempFileNameFor(kPartPrefix, kPartSuffix);
        if (LinkUnnamedFile(Fd, FDirFd, Link.c_str()) == 0) break;
        if (errno != EEXIST || Attempt == 100) Fail(TRLMsg::FileCannotCreate, errno);
      }
      if (::renameat(FDirFd, Link.c_str(), FDirFd, FBase.c_str()) != 0) {
        const int Err = errno;
        ::unlinkat(FDirFd, Link.c_str(), 0);
        Fail(TRLMsg::FileCannotCreate, Err);
      }
    }
  } else {
    if (::renameat(FDirFd, FTempName.c_str(), FDirFd, FBase.c_str()) != 0) Fail(TRLMsg::FileCannotCreate, errno);
    UnregisterTempFile(FDirPath + FTempName);
  }
  FCommitted = true;
  // The new name is durable only once the folder is: otherwise a power cut
  // after a reported success can bring the earlier file back.
  if (FDirSyncable && ::fsync(FDirFd) != 0 && errno != EINVAL && errno != EROFS) Fail(TRLMsg::FileCannotWrite, errno);
  FStream->Close();
}

}  // namespace folha
