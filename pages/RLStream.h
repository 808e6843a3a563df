// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte streams for the page records. All integers little-endian; every write is
// checked (a short write throws ERLError, never a silently shorter file).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/RLBytes.h"

namespace folha {

enum class TRLMsg;  // pages/RLMessages.h

class TRLStream {
public:
  virtual ~TRLStream() = default;
  // Reads up to Count bytes; returns how many were read (0 at the end).
  virtual size_t Read(void* Buffer, size_t Count) = 0;
  // Writes all Count bytes or throws.
  virtual void Write(const void* Buffer, size_t Count) = 0;
  virtual int64_t Position() const = 0;
  virtual void Seek(int64_t Position) = 0;
  virtual int64_t Size() const = 0;

  // Exact reads: throw ERLError("File is corrupted!") when the stream ends early.
  void ReadExact(void* Buffer, size_t Count);
  int32_t ReadInt32();
  uint16_t ReadUInt16();
  uint8_t ReadByte();
  std::string ReadString();                 // int32 length + bytes
  std::vector<std::string> ReadStrings();   // int32 count + counted strings

  void WriteInt32(int32_t V);
  void WriteUInt16(uint16_t V);
  void WriteByte(uint8_t V);
  void WriteString(const std::string& S);
  void WriteStrings(const std::vector<std::string>& L);
};

// Growable in-memory stream.
class TRLMemoryStream final : public TRLStream {
public:
  TRLMemoryStream() = default;
  explicit TRLMemoryStream(std::string Data) : FData(std::move(Data)) {}
  size_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  int64_t Position() const override { return FPos; }
  void Seek(int64_t Position) override { FPos = static_cast<size_t>(Position); }
  int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
  const std::string& Data() const { return FData; }
  std::string& Data() { return FData; }
  void Clear() { FData.clear(); FPos = 0; }

private:
  std::string FData;
  size_t FPos = 0;
};

// Buffered stream over a file descriptor (pread/pwrite at the stream position).
class TRLFileStream final : public TRLStream {
public:
  enum TMode { fmOpenRead, fmCreate, fmCreateExclusive, fmOpenReadWrite, fmCreateNew };
  // fmCreateExclusive: O_CREAT|O_EXCL, mode 0600. fmCreateNew: O_CREAT|O_EXCL, mode
  // 0666 less the umask (files the user keeps). Throws ERLError naming the file.
  TRLFileStream(const std::string& FileName, TMode Mode);
  // Takes over the open descriptor Fd; FileName names it in errors.
  TRLFileStream(int Fd, const std::string& FileName);
  ~TRLFileStream() override;
  TRLFileStream(const TRLFileStream&) = delete;
  TRLFileStream& operator=(const TRLFileStream&) = delete;

  size_t Read(void* Buffer, size_t Count) override;
  void Write(const void* Buffer, size_t Count) override;
  int64_t Position() const override { return FPos; }
  void Seek(int64_t Position) override;
  int64_t Size() const override;
  void Truncate(int64_t Length);
  // Writes pending bytes to the file; throws on failure (full disk).
  void Flush();
  // Flush and fsync; throws on failure.
  void Sync();
  // Once Bytes more are written, their write-back is started (sync_file_range),
  // so that a closing Sync finds little left; 0 (the default): never.
  void WriteBackEvery(int64_t Bytes) { FWriteBackEvery = Bytes; }
  // Sync and close; throws on failure. The destructor closes silently.
  void Close();
  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FFd; }

private:
  friend class TRLAtomicFile;  // names the target, not its temporary, in errors
  std::string FFileName;
  int FFd = -1;
  int64_t FPos = 0;
  // write-behind buffer: bytes for [FBufStart, FBufStart + FBuf.size())
  std::string FBuf;
  int64_t FBufStart = 0;
  int64_t FFileSize = 0;
  int64_t FWriteBackEvery = 0;
  int64_t FWrittenBack = 0;  // where the write-back started last ends
};

// Writes a file atomically: bytes go to a private (0600) file in progress in the
// target's folder (unnamed where Linux allows, else a short temporary name) and
// Commit() gives it the earlier file's owner and mode (or the umask's), syncs
// it, puts it in place with one rename and syncs the folder. Without Commit()
// nothing is left and an earlier file of the target name is untouched. A
// symbolic link as the target is followed once, here: its target is written.
class TRLAtomicFile {
public:
  explicit TRLAtomicFile(const std::string& FileName);
  ~TRLAtomicFile();
  TRLAtomicFile(const TRLAtomicFile&) = delete;
  TRLAtomicFile& operator=(const TRLAtomicFile&) = delete;
  TRLFileStream& Stream() { return *FStream; }
  void Commit();
  // The name in progress beside the target; empty for an unnamed file.
  const std::string& TempName() const { return FTempName; }

private:
  void Fail(TRLMsg What, int Err) const;
  std::string FFileName;       // as given: errors name what the user chose
  std::string FDirPath, FBase; // the resolved target: its folder ("" or ending in '/') and name
  std::string FTempName;
  int FDirFd = -1;
  bool FDirSyncable = false;   // FDirFd is a real descriptor (not O_PATH)
  bool FHadEarlier = false;
  unsigned FEarlierMode = 0;
  unsigned FEarlierUid = 0, FEarlierGid = 0;
  TRLFileStream* FStream = nullptr;
  bool FCommitted = false;
};

}  // namespace folha
