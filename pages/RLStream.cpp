#include "pages/RLStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "pages/RLError.h"
#include "pages/RLTempFiles.h"

namespace folha {
namespace {

// Pending bytes beyond this are written out; large enough that a page record
// costs one system call.
constexpr size_t kWriteBehind = 1 << 20;

std::string SysError(const char* What, const std::string& FileName, int Err) {
  return std::string(What) + " \"" + FileName + "\": " + std::strerror(Err);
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
  unsigned char B[4];
  ReadExact(B, 4);
  return GetInt32LE(B);
}

uint16_t TRLStream::ReadUInt16() {
  unsigned char B[2];
  ReadExact(B, 2);
  return static_cast<uint16_t>(B[0] | B[1] << 8);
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
  unsigned char B[4];
  PutInt32LE(B, V);
  Write(B, 4);
}

void TRLStream::WriteUInt16(uint16_t V) {
  unsigned char B[2] = {static_cast<unsigned char>(V), static_cast<unsigned char>(V >> 8)};
  Write(B, 2);
}

void TRLStream::WriteByte(uint8_t V) { Write(&V, 1); }

void TRLStream::WriteString(const std::string& S) {
  if (S.size() > static_cast<size_t>(INT32_MAX)) throw ERLError("String too long to be written");
  WriteInt32(static_cast<int32_t>(S.size()));
  Write(S.data(), S.size());
}

void TRLStream::WriteStrings(const std::vector<std::string>& L) {
  if (L.size() > static_cast<size_t>(INT32_MAX)) throw ERLError("List too long to be written");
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
    throw ERLError(SysError(Mode == fmOpenRead || Mode == fmOpenReadWrite ? "Cannot open file"
                                                                          : "Cannot create file",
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
      throw ERLError(Stated ? "Cannot open file \"" + FileName + "\": not a regular file"
                            : SysError("Cannot open file", FileName, Err));
    }
    ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) & ~O_NONBLOCK);
  }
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
  if (FFd < 0) throw ERLError(SysError("Cannot read file", FFileName, EBADF));
  if (!FBuf.empty()) Flush();
  auto* P = static_cast<char*>(Buffer);
  size_t Done = 0;
  while (Done < Count) {
    ssize_t N = ::pread(FFd, P + Done, Count - Done, FPos);
    if (N < 0) {
      if (errno == EINTR) continue;
      throw ERLError(SysError("Cannot read file", FFileName, errno));
    }
    if (N == 0) break;
    Done += static_cast<size_t>(N);
    FPos += N;
  }
  return Done;
}

void TRLFileStream::Write(const void* Buffer, size_t Count) {
  if (Count == 0) return;
  if (FFd < 0) throw ERLError(SysError("Cannot write file", FFileName, EBADF));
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
      throw ERLError(SysError("Cannot write file", FFileName, Err));
    }
    if (N == 0) {
      FBuf.clear();
      throw ERLError(SysError("Cannot write file", FFileName, ENOSPC));
    }
    P += N;
    Left -= static_cast<size_t>(N);
    At += N;
  }
  FFileSize = std::max(FFileSize, At);
  FBuf.clear();
}

void TRLFileStream::Seek(int64_t Position) { FPos = Position < 0 ? 0 : Position; }

int64_t TRLFileStream::Size() const {
  return std::max(FFileSize, FBufStart + static_cast<int64_t>(FBuf.size()));
}

void TRLFileStream::Truncate(int64_t Length) {
  Flush();
  if (::ftruncate(FFd, Length) != 0) throw ERLError(SysError("Cannot write file", FFileName, errno));
  FFileSize = Length;
  if (FPos > Length) FPos = Length;
}

void TRLFileStream::Close() {
  if (FFd < 0) return;
  try {
    Flush();
  } catch (...) {
    ::close(FFd);
    FFd = -1;
    throw;
  }
  int Err = 0;
  if (::fsync(FFd) != 0 && errno != EINVAL && errno != EROFS) Err = errno;
  if (::close(FFd) != 0 && Err == 0 && errno != EINTR) Err = errno;
  FFd = -1;
  if (Err != 0) throw ERLError(SysError("Cannot write file", FFileName, Err));
}

// ---- TRLAtomicFile ---------------------------------------------------------

TRLAtomicFile::TRLAtomicFile(const std::string& FileName) : FFileName(FileName) {
  // The temporary name sits in the target's directory so that the final rename
  // cannot cross file systems.
  std::string Dir, Base = FileName;
  size_t Slash = FileName.rfind('/');
  if (Slash != std::string::npos) {
    Dir = FileName.substr(0, Slash + 1);
    Base = FileName.substr(Slash + 1);
  }
  std::mt19937 Rng(static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ (::getpid() << 16)));
  for (int Attempt = 0;; ++Attempt) {
    FTempName = Dir + "." + Base + "." + std::to_string(Rng() % 1000000000u) + ".part";
    try {
      FStream = new TRLFileStream(FTempName, TRLFileStream::fmCreateNew);
      break;
    } catch (const ERLError&) {
      int Err = errno;  // set by the failed open; nothing since touches it on success paths
      struct stat St;
      if (Err == EEXIST && Attempt < 100 && ::lstat(FTempName.c_str(), &St) == 0) continue;
      // Name the target, which is what the user chose.
      throw ERLError(SysError("Cannot create file", FileName, Err != 0 ? Err : EIO));
    }
  }
  RegisterTempFile(FTempName, false);  // an interrupted save leaves no partial file
  FStream->FFileName = FileName;
  // A replaced file keeps its permissions.
  struct stat Target;
  if (::stat(FileName.c_str(), &Target) == 0) (void)::fchmod(FStream->FFd, Target.st_mode & 07777);
}

TRLAtomicFile::~TRLAtomicFile() {
  delete FStream;
  if (!FCommitted) {
    ::unlink(FTempName.c_str());
    UnregisterTempFile(FTempName);
  }
}

void TRLAtomicFile::Commit() {
  if (FCommitted) return;
  FStream->Close();
  if (::rename(FTempName.c_str(), FFileName.c_str()) != 0)
    throw ERLError(SysError("Cannot create file", FFileName, errno));
  UnregisterTempFile(FTempName);
  FCommitted = true;
}

}  // namespace folha
