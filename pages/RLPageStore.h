// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page store: the recorded pages of one report, written to a temporary
// file as they are added and a few kept decoded in a cache, and the native
// report file (.rpf) written from it (read back by pages/RLReportFile.h).
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pages/RLMetaSurface.h"
#include "pages/RLStream.h"
#include "pages/RLTempFiles.h"

namespace folha {

// A user of a store (report, preview, filter). The store tells its remaining
// users when it is destroyed, and when a lease begins or ends (Leased() says
// which; both on the store's own thread).
class TRLStorageUser {
public:
  virtual ~TRLStorageUser() = default;
  virtual void StorageDestroyed(TRLGraphicStorage* Storage) { (void)Storage; }
  virtual void StorageLeaseChanged(TRLGraphicStorage* Storage) { (void)Storage; }
};

// Threads. A store belongs to the thread that made it: that thread alone
// changes it, reads its pages and frees it. A background run reads the pages on
// its own thread under a TRLStorageLease, taken and ended on the store's thread:
// while the lease is out, the thread that entered it alone reads pages; the
// store's thread may read the page count and the report's settings (nobody
// changes them meanwhile) but no page; any other use is refused with ERLError.
class TRLGraphicStorage {
public:
  // Owner: the object that deletes the store. A store without owner (nullptr) must be
  // created with new: it deletes itself when its last registered user leaves.
  explicit TRLGraphicStorage(const void* Owner = nullptr);
  ~TRLGraphicStorage();
  TRLGraphicStorage(const TRLGraphicStorage&) = delete;
  TRLGraphicStorage& operator=(const TRLGraphicStorage&) = delete;

  void AddReference(TRLStorageUser* User);
  // May delete this store (no owner, last user gone).
  void RemoveReference(TRLStorageUser* User);

  // Writes Surface to the temporary file and caches it. When writing fails the
  // surface is freed and ERLError is thrown.
  void Add(std::unique_ptr<TRLGraphicSurface> Surface);
  void Clear();
  int PageCount() const;
  // The pages a preparation that knew its count before layout will have made
  // when it ends, while it still fills the store on the store's thread (the
  // preview opens on its first page): pages from PageCount() on are still to
  // come, and readers show them as such. Otherwise, and after Clear, PageCount().
  int ExpectedPageCount() const;
  // Count -1 ends the expectation (the preparation ended, however it ended).
  void SetExpectedPageCount(int Count);
  // The page, or nullptr (index out of range, or the page could not be read back;
  // LastError() then says why, naming the page by its 1-based number, e.g.
  // "Page 3 could not be read back: File is corrupted!"). The store owns the page.
  TRLGraphicSurface* Pages(int Index);
  const std::string& LastError() const;

  // Whether a lease is out (a background run reads the pages).
  bool Leased() const { return FLeased.load(); }
  // Throws ERLError, saying why, unless the calling thread may read pages now.
  void CheckPageAccess() const;

  void SaveToStream(TRLStream& S);
  // Atomic: written beside the target and renamed into place; throws ERLError.
  // After WriteThrough(FileName) took effect it only completes that file.
  void SaveToFile(const std::string& FileName);
  // Asks that the next run's pages go straight into the native file FileName,
  // instead of into the page file and then copied by SaveToFile: the run's
  // first page (Clear keeps the request) takes it up when the settings are
  // held then and give the page count (LastPageNumber - FirstPageNumber + 1).
  // The page file is then FileName's file in progress, laid out as the native
  // file from its first byte, and SaveToFile(FileName) fills in the page table
  // and commits it. Otherwise, or when the pages no longer match that layout
  // (another page count, a page written again), SaveToFile copies as ever.
  // Nothing is left beside FileName unless SaveToFile commits. An empty name
  // withdraws the request. On the store's thread.
  void WriteThrough(const std::string& FileName);
  // Whether the pages are being written into a native file in progress.
  bool WritingThrough() const { return FThrough != nullptr; }
  void FlushCache();
  // Writes Surface's record at the end of the temporary file (creating it when needed).
  void StorePage(TRLGraphicSurface* Surface);
  // Appends an already encoded surface record (Size bytes, as a native file holds
  // it) to the temporary file as the next page, without decoding it. Throws
  // ERLError when writing fails; the page is then not added.
  void AppendPageRecord(const char* Data, int32_t Size);

  int32_t FirstPageNumber() const;
  void SetFirstPageNumber(int32_t V);
  int32_t LastPageNumber() const;
  void SetLastPageNumber(int32_t V);
  TRLMetaOrientation Orientation() const;
  void SetOrientation(TRLMetaOrientation V);
  double PaperWidth() const;
  void SetPaperWidth(double Millimetres);
  double PaperHeight() const;
  void SetPaperHeight(double Millimetres);
  std::string Title() const;
  void SetTitle(const std::string& V);
  double OrientedWidth() const;
  double OrientedHeight() const;
  int32_t OrientedPixelWidth() const;
  int32_t OrientedPixelHeight() const;
  // Changed through only on the store's thread while no lease and no settings
  // hold is out.
  TRLMacroList& Macros();
  const TRLMacroList& Macros() const;
  // While a TRLSettingsHold is out the settings above and the macros are fixed:
  // any thread may read them (workers preparing pages expand their texts'
  // macros), and changing them is refused.
  bool SettingsHeld() const { return FSettingsHolds.load() > 0; }
  // The page file's name; for an unnamed one its /proc/self/fd name (valid in
  // this process while the store lives). While writing through, and after
  // such a save, the native file's.
  const std::string& TempFileName() const { return FPagesName; }

private:
  friend class TRLStorageLease;
  friend class TRLSettingsHold;
  void CheckChange() const;    // the store's thread, no lease out
  void CheckSettingsChange() const;  // as CheckChange, and no settings hold out
  void CheckSettings() const;  // the store's thread, or the lease's
  void TellLeaseChanged();

  void AddToCache(std::unique_ptr<TRLGraphicSurface> Surface);
  void FreeCache();  // frees the cached pages, written or not
  std::unique_ptr<TRLGraphicSurface> LoadPage(int Index);
  void RetrievePage(TRLGraphicSurface* Surface);
  TRLFileStream& WritablePages();  // the page file to append to, made when needed
  void UsePages(TRLFileStream* Pages, const std::string& Name);
  bool BeginWriteThrough(const std::string& FileName);
  bool CommitWriteThrough();
  void MovePagesToScratch();
  void ReadFromSaved(std::unique_ptr<TRLFileStream> Saved);  // the pages, from the saved report
  std::string NativeHeader(int32_t PageCount) const;  // signature, macros, count, zero table

  const void* FOwner;
  std::vector<std::unique_ptr<TRLGraphicSurface>> FCache;  // at most 5, first in first out
  std::vector<int64_t> FPageOffsets;
  int FExpectedPages = -1;  // SetExpectedPageCount's
  std::unique_ptr<TRLFileStream> FTempStream;  // the scratch page file, or a saved native file read back
  TRLTempFile FTempFile;
  TRLFileStream* FPages = nullptr;  // the page file in use: FTempStream's or FThrough's
  std::string FPagesName;
  bool FPagesSaved = false;  // FTempStream is a committed native file: read, never written
  // Writing through: the native file in progress, the name it was asked under,
  // the page count and header size its layout was made for, and where the next
  // record must start for that layout to hold (a record anywhere else, a page
  // written again, leaves the file longer than this: then the save copies).
  std::string FThroughRequest;
  std::unique_ptr<TRLAtomicFile> FThrough;
  std::string FThroughTarget;
  int32_t FThroughPages = 0;
  int64_t FThroughHeader = 0;
  int64_t FThroughEnd = 0;
  TRLMacroList FMacros;
  std::vector<TRLStorageUser*> FReferences;
  std::string FLastError;
  bool FDestroying = false;
  TRLByteBuffer FPageBuffer;  // one page record, serialised before its single write
  const std::thread::id FThread;              // the thread that made the store
  std::atomic<bool> FLeased{false};
  std::atomic<std::thread::id> FLeaseThread{};  // the thread that entered the lease
  std::atomic<int> FSettingsHolds{0};
};

// Fixes a store's settings and macros for as long as it lives, so that other
// threads may read them; taken and ended on the store's thread. Holds nest.
class TRLSettingsHold {
public:
  explicit TRLSettingsHold(TRLGraphicStorage& Store);
  ~TRLSettingsHold();
  TRLSettingsHold(const TRLSettingsHold&) = delete;
  TRLSettingsHold& operator=(const TRLSettingsHold&) = delete;

private:
  TRLGraphicStorage& FStore;
};

// A background run's hold on a store: the right of one other thread to read its
// pages until the lease ends. One lease at a time.
class TRLStorageLease {
public:
  // On Store's thread; throws ERLError when a lease is out already. Tells the
  // store's users.
  explicit TRLStorageLease(TRLGraphicStorage& Store);
  // On Store's thread, once the reading thread is done with the store: the
  // pages are the store thread's again. Tells the store's users.
  ~TRLStorageLease();
  TRLStorageLease(const TRLStorageLease&) = delete;
  TRLStorageLease& operator=(const TRLStorageLease&) = delete;
  // On the thread that reads the pages, before it reads any.
  void Enter();
  TRLGraphicStorage& Store() const { return FStore; }

private:
  TRLGraphicStorage& FStore;
};

// Temporary page files still in use by this process (named ones are removed at exit and on
// SIGINT, SIGTERM, SIGHUP).
std::vector<std::string> TempFileNames();

}  // namespace folha
