// SPDX-License-Identifier: GPL-3.0-or-later
// The page store: pages written to a temporary file as they are added, a few
// kept decoded in a cache, and the native report file written from the file.
#include "pages/RLPageStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLPageCoding.h"
#include "pages/RLTempFiles.h"

namespace folha {
namespace {

// The page file: unnamed in the temporary folder where Linux allows, else a
// named one removed at exit or, when a kill left it, by the next run.
std::unique_ptr<TRLFileStream> CreateTempFile(TRLTempFile& File) {
  const std::string Dir = TempDirectory();
  File = CreateScratchFile(Dir, kPageFilePrefix, kPageFileSuffix, true);
  return std::make_unique<TRLFileStream>(File.Fd, File.Name.empty() ? "the temporary page file in " + Dir : File.Path);
}

}  // namespace

// ---- page store ------------------------------------------------------------

namespace {
// Pages leave in the order they entered, and a cache hit does not move a page back. With pages 0
// to 4 loaded in that order, loading page 5 frees page 0 even if it was used a moment ago, so a
// pointer from Pages() may be dead after the next call that loads a page.
constexpr size_t kMaxCache = 5;

// Copies the record of page Index (0-based) at Offset in From to To, its size
// first, unchanged and never decoded, a megabyte at a time.
void CopyPageRecord(TRLFileStream& From, int64_t Offset, size_t Index, TRLStream& To, std::string& Chunk) {
  From.Seek(Offset);
  const int32_t Size = From.ReadInt32();
  if (Size < 0 || Size > From.Size() - From.Position())
    throw ERLError(RLMsg(TRLMsg::PageNotReadBack, Index + 1, kRLFileCorrupted));
  To.WriteInt32(Size);
  int64_t Left = Size;
  while (Left > 0) {
    const size_t Step = static_cast<size_t>(std::min<int64_t>(Left, 1 << 20));
    Chunk.resize(Step);
    From.ReadExact(Chunk.data(), Step);
    To.Write(Chunk.data(), Step);
    Left -= static_cast<int64_t>(Step);
  }
}

// A store freed by another thread than its own, or while a run reads it, would
// be freed under a reader's hands: stop at the fault instead.
[[noreturn]] void StoreMisuse(const char* What) {
  std::fprintf(stderr, "folha: %s\n", RLMsg(TRLMsg::InternalError, std::string("page store ") + What).c_str());
  std::abort();
}

int32_t CheckedPosition(int64_t P) {
  if (P > INT32_MAX) throw ERLError(RLMsg(TRLMsg::ReportTooLargeForNativeFile));
  return static_cast<int32_t>(P);
}
}  // namespace

TRLGraphicStorage::TRLGraphicStorage(const void* Owner)
    : FOwner(Owner), FThread(std::this_thread::get_id()) {}

TRLGraphicStorage::~TRLGraphicStorage() {
  if (std::this_thread::get_id() != FThread) StoreMisuse("freed by a thread other than the one that made it");
  if (FLeased) StoreMisuse("freed while a background run reads it");
  FDestroying = true;
  std::vector<TRLStorageUser*> Users;
  Users.swap(FReferences);
  for (TRLStorageUser* U : Users) U->StorageDestroyed(this);
  FreeCache();
  FThrough.reset();  // never committed: nothing is left of it
  if (FTempStream) {
    FTempStream.reset();  // an unnamed file ends here
    RemoveScratchFile(FTempFile);
  }
}

void TRLGraphicStorage::AddReference(TRLStorageUser* User) {
  // The owner is left out because it deletes the store itself; counting it as a user would tell it
  // of a destruction it started. Raw addresses are compared, so the constructor must have been
  // given the same address that User has here.
  if (User == nullptr || static_cast<const void*>(User) == FOwner) return;
  // Registering twice counts once, so a single RemoveReference ends it.
  if (std::find(FReferences.begin(), FReferences.end(), User) == FReferences.end())
    FReferences.push_back(User);
}

void TRLGraphicStorage::RemoveReference(TRLStorageUser* User) {
  if (FDestroying) return;
  auto It = std::find(FReferences.begin(), FReferences.end(), User);
  // An unknown user changes nothing. In particular it does not delete a new store without owner
  // that nobody has registered with yet.
  if (It == FReferences.end()) return;
  FReferences.erase(It);
  // Must stay the last statement, as no member exists after it.
  if (FOwner == nullptr && FReferences.empty()) delete this;
}

// ---- threads ---------------------------------------------------------------

namespace {
const char kOtherThreadText[] = "The report's pages belong to another thread";
const char kHeldText[] = "The report's settings are fixed while its pages are being written";
}  // namespace

void TRLGraphicStorage::CheckPageAccess() const {
  const std::thread::id Here = std::this_thread::get_id();
  if (FLeased) {
    if (Here != FLeaseThread.load()) {
      if (Here == FThread) throw ERLError(RLMsg(TRLMsg::PagesLeased));
      throw ERLInternalError(kOtherThreadText);
    }
  } else if (Here != FThread) {
    throw ERLInternalError(kOtherThreadText);
  }
}

void TRLGraphicStorage::CheckChange() const {
  if (std::this_thread::get_id() != FThread) throw ERLInternalError(kOtherThreadText);
  if (FLeased) throw ERLError(RLMsg(TRLMsg::PagesLeased));
}

void TRLGraphicStorage::CheckSettingsChange() const {
  CheckChange();
  if (SettingsHeld()) throw ERLInternalError(kHeldText);
}

void TRLGraphicStorage::CheckSettings() const {
  if (SettingsHeld()) return;  // fixed: safe to read from any thread
  const std::thread::id Here = std::this_thread::get_id();
  if (Here != FThread && !(FLeased && Here == FLeaseThread.load())) throw ERLInternalError(kOtherThreadText);
}

void TRLGraphicStorage::TellLeaseChanged() {
  const std::vector<TRLStorageUser*> Users = FReferences;  // a user may leave meanwhile
  // Each user is looked up again in the live list before the call, because an earlier callback may
  // have removed it and the copied pointer may then be dead.
  for (TRLStorageUser* U : Users)
    if (std::find(FReferences.begin(), FReferences.end(), U) != FReferences.end()) U->StorageLeaseChanged(this);
}

TRLSettingsHold::TRLSettingsHold(TRLGraphicStorage& Store) : FStore(Store) {
  if (std::this_thread::get_id() != Store.FThread) throw ERLInternalError(kOtherThreadText);
  ++Store.FSettingsHolds;
}

TRLSettingsHold::~TRLSettingsHold() { --FStore.FSettingsHolds; }

TRLStorageLease::TRLStorageLease(TRLGraphicStorage& Store) : FStore(Store) {
  if (std::this_thread::get_id() != Store.FThread) throw ERLInternalError(kOtherThreadText);
  if (Store.FLeased) throw ERLError(RLMsg(TRLMsg::PagesLeased));
  Store.FLeaseThread = std::thread::id();
  Store.FLeased = true;
  Store.TellLeaseChanged();
}

TRLStorageLease::~TRLStorageLease() {
  if (std::this_thread::get_id() != FStore.FThread) StoreMisuse("lease ended by a thread other than the store's");
  FStore.FLeased = false;
  FStore.FLeaseThread = std::thread::id();
  FStore.TellLeaseChanged();
}

void TRLStorageLease::Enter() { FStore.FLeaseThread = std::this_thread::get_id(); }

int TRLGraphicStorage::PageCount() const {
  CheckSettings();
  return static_cast<int>(FPageOffsets.size());
}

int TRLGraphicStorage::ExpectedPageCount() const {
  CheckSettings();
  return FExpectedPages >= 0 ? FExpectedPages : static_cast<int>(FPageOffsets.size());
}

void TRLGraphicStorage::SetExpectedPageCount(int Count) {
  CheckChange();
  FExpectedPages = Count < 0 ? -1 : Count;
}

const std::string& TRLGraphicStorage::LastError() const {
  CheckPageAccess();
  return FLastError;
}

TRLMacroList& TRLGraphicStorage::Macros() {
  CheckSettings();
  if (SettingsHeld()) throw ERLInternalError(kHeldText);
  return FMacros;
}

const TRLMacroList& TRLGraphicStorage::Macros() const {
  CheckSettings();
  return FMacros;
}

// ---- pages -----------------------------------------------------------------

void TRLGraphicStorage::Add(std::unique_ptr<TRLGraphicSurface> Surface) {
  CheckChange();
  Surface->FStorage = this;
  // Stored before it is cached, so the page has its index and a clean flag by the time Pages() can
  // find it. A surface whose index is already in the table would replace that page instead of
  // adding one.
  StorePage(Surface.get());
  AddToCache(std::move(Surface));
}

void TRLGraphicStorage::Clear() {
  CheckSettingsChange();
  FThrough.reset();  // the run it was for is over; the request stays for the next
  if (FPagesSaved) {
    FTempStream.reset();  // a saved report: let go, never emptied
    FPagesSaved = false;
  }
  if (FTempStream) {
    FTempStream->Truncate(0);
    FTempStream->Seek(0);
  }
  UsePages(FTempStream.get(), FTempFile.Path);
  FPageOffsets.clear();
  FExpectedPages = -1;
  FreeCache();
  FMacros.Clear();
}

TRLGraphicSurface* TRLGraphicStorage::Pages(int Index) {
  CheckPageAccess();
  FLastError.clear();
  for (const auto& S : FCache)
    if (S->FPageIndex == Index) return S.get();
  std::unique_ptr<TRLGraphicSurface> S = LoadPage(Index);
  if (S == nullptr) return nullptr;
  TRLGraphicSurface* Page = S.get();
  try {
    AddToCache(std::move(S));  // frees the page when it throws
  } catch (const std::exception& E) {
    FLastError = RLMsg(TRLMsg::PageNotKept, Index + 1, E.what());
    return nullptr;
  }
  return Page;
}

std::unique_ptr<TRLGraphicSurface> TRLGraphicStorage::LoadPage(int Index) {
  if (Index < 0 || Index >= PageCount()) {
    FLastError = RLMsg(TRLMsg::PageMissing, Index + 1, PageCount());
    return nullptr;
  }
  auto S = std::make_unique<TRLGraphicSurface>();
  S->FStorage = this;
  S->FPageIndex = Index;
  try {
    RetrievePage(S.get());
  } catch (const std::exception& E) {
    FLastError = RLMsg(TRLMsg::PageNotReadBack, Index + 1, E.what());
    return nullptr;
  }
  return S;
}

void TRLGraphicStorage::RetrievePage(TRLGraphicSurface* Surface) {
  if (!FPages) throw ERLInternalError("No temporary file");
  const int64_t Offset = FPageOffsets.at(static_cast<size_t>(Surface->FPageIndex));
  FPages->Seek(Offset);
  const int32_t Size = FPages->ReadInt32();
  if (Size < 0 || Size > FPages->Size() - FPages->Position()) throw ERLError(kRLFileCorrupted);
  // One read for the whole record; the surface is decoded from memory.
  FPageBuffer.Clear();
  char* Bytes = FPageBuffer.Grow(static_cast<size_t>(Size));
  FPages->ReadExact(Bytes, static_cast<size_t>(Size));
  TRLByteReader In(Bytes, Bytes + Size);
  DecodeSurfaceRecord(In, *Surface);
}

void TRLGraphicStorage::AddToCache(std::unique_ptr<TRLGraphicSurface> Surface) {
  if (FCache.size() >= kMaxCache) {
    TRLGraphicSurface* First = FCache.front().get();
    if (First->FModified) StorePage(First);  // before it leaves: a failure keeps it cached
    FCache.erase(FCache.begin());
  }
  FCache.push_back(std::move(Surface));
}

void TRLGraphicStorage::FreeCache() { FCache.clear(); }

void TRLGraphicStorage::FlushCache() {
  CheckPageAccess();
  for (const auto& S : FCache)
    if (S->FModified) StorePage(S.get());
}

void TRLGraphicStorage::StorePage(TRLGraphicSurface* Surface) {
  CheckPageAccess();
  TRLFileStream& Out = WritablePages();
  // Serialise into memory first: one append per page, and a failed write leaves
  // the page table untouched.
  FPageBuffer.Clear();
  FPageBuffer.I32(0);  // the record's size, filled in below
  EncodeSurfaceRecord(FPageBuffer, *Surface);
  const size_t RecordSize = FPageBuffer.Size() - 4;
  if (RecordSize > INT32_MAX) throw ERLError(RLMsg(TRLMsg::PageTooLarge));
  FPageBuffer.PatchI32(0, static_cast<int32_t>(RecordSize));
  const int64_t P = Out.Size();
  const bool NewPage = Surface->FPageIndex < 0 || static_cast<size_t>(Surface->FPageIndex) >= FPageOffsets.size();
  // The native layout holds while each page's one record follows the last.
  const bool InLayout = FThrough && NewPage && P == FThroughEnd;
  Out.Seek(P);
  Out.Write(FPageBuffer.Data(), FPageBuffer.Size());
  // Written out now, so that a full disk fails this Add and not some later read.
  Out.Flush();
  if (InLayout) FThroughEnd = P + static_cast<int64_t>(FPageBuffer.Size());
  if (NewPage) {
    FPageOffsets.push_back(P);
    Surface->FPageIndex = static_cast<int32_t>(FPageOffsets.size() - 1);
  } else {
    FPageOffsets[static_cast<size_t>(Surface->FPageIndex)] = P;
  }
  Surface->FModified = false;
}

void TRLGraphicStorage::AppendPageRecord(const char* Data, int32_t Size) {
  CheckChange();
  if (Size < 0) throw ERLError(kRLFileCorrupted);
  TRLFileStream& Out = WritablePages();
  const int64_t P = Out.Size();
  const bool InLayout = FThrough && P == FThroughEnd;
  Out.Seek(P);
  Out.WriteInt32(Size);
  Out.Write(Data, static_cast<size_t>(Size));
  Out.Flush();  // as StorePage: a full disk fails this page, not a later read
  if (InLayout) FThroughEnd = P + 4 + Size;
  FPageOffsets.push_back(P);
}

// ---- the page file and writing through -------------------------------------

void TRLGraphicStorage::UsePages(TRLFileStream* Pages, const std::string& Name) {
  FPages = Pages;
  FPagesName = Pages ? Name : std::string();
}

TRLFileStream& TRLGraphicStorage::WritablePages() {
  if (FPageOffsets.empty() && !FThroughRequest.empty()) {
    // The run's first page decides, once: the request is for this run only.
    std::string Name;
    Name.swap(FThroughRequest);
    if (BeginWriteThrough(Name)) return *FPages;
  }
  if (FPagesSaved) MovePagesToScratch();
  if (!FPages) {
    if (!FTempStream) FTempStream = CreateTempFile(FTempFile);
    UsePages(FTempStream.get(), FTempFile.Path);
  }
  return *FPages;
}

void TRLGraphicStorage::WriteThrough(const std::string& FileName) {
  CheckChange();
  FThroughRequest = FileName;
}

std::string TRLGraphicStorage::NativeHeader(int32_t PageCount) const {
  TRLMemoryStream H;
  H.Write(kRLStorageSignature, kRLSignatureLength);
  H.WriteStrings(FMacros.Lines());
  H.WriteInt32(PageCount);
  H.Data().append(static_cast<size_t>(PageCount) * 4, '\0');
  return std::move(H.Data());
}

bool TRLGraphicStorage::BeginWriteThrough(const std::string& FileName) {
  // Held settings are the run's final ones, the header's bytes; the count they
  // give sizes the page table that the records follow.
  if (!SettingsHeld() || FMacros.Value("LastPageNumber").empty()) return false;
  const int64_t Count = static_cast<int64_t>(LastPageNumber()) - FirstPageNumber() + 1;
  if (Count < 1 || Count > INT32_MAX / 8) return false;
  auto File = std::make_unique<TRLAtomicFile>(FileName);  // an error fails this first page, as the page file's would
  const std::string Header = NativeHeader(static_cast<int32_t>(Count));
  File->Stream().Write(Header.data(), Header.size());
  File->Stream().Flush();
  FThrough = std::move(File);
  FThroughTarget = FileName;
  FThroughPages = static_cast<int32_t>(Count);
  FThroughHeader = FThroughEnd = static_cast<int64_t>(Header.size());
  UsePages(&FThrough->Stream(), "/proc/self/fd/" + std::to_string(FThrough->Stream().Handle()));
  return true;
}

bool TRLGraphicStorage::CommitWriteThrough() {
  FlushCache();  // a page changed since it was written breaks the layout: then it is copied
  const int32_t N = PageCount();
  std::string Header = NativeHeader(N);
  if (N != FThroughPages || static_cast<int64_t>(Header.size()) != FThroughHeader ||
      FPages->Size() != FThroughEnd)
    return false;
  CheckedPosition(FThroughEnd);
  char* Table = Header.data() + Header.size() - static_cast<size_t>(N) * 4;
  for (int32_t I = 0; I < N; ++I) PutI32LE(Table + static_cast<size_t>(I) * 4, CheckedPosition(FPageOffsets[static_cast<size_t>(I)]));
  FPages->Seek(0);
  FPages->Write(Header.data(), Header.size());
  // The pages stay readable from the saved file; Commit closes the writing descriptor.
  const int Fd = ::fcntl(FPages->Handle(), F_DUPFD_CLOEXEC, 0);
  if (Fd < 0) throw ERLError(RLMsg(TRLMsg::FileCannotWrite, FThroughTarget, std::strerror(errno)));
  auto Reader = std::make_unique<TRLFileStream>(Fd, FThroughTarget);
  FThrough->Commit();  // on failure all stays as it was: the pages are still in the file in progress
  ReadFromSaved(std::move(Reader));
  FThrough.reset();
  return true;
}

void TRLGraphicStorage::ReadFromSaved(std::unique_ptr<TRLFileStream> Saved) {
  if (FTempStream) {
    FTempStream.reset();
    RemoveScratchFile(FTempFile);
    FTempFile = TRLTempFile{};
  }
  FTempStream = std::move(Saved);
  FPagesSaved = true;
  UsePages(FTempStream.get(), "/proc/self/fd/" + std::to_string(FTempStream->Handle()));
}

void TRLGraphicStorage::MovePagesToScratch() {
  // The saved report is the user's now: the pages move to a page file of their own before one is written.
  std::unique_ptr<TRLFileStream> Saved = std::move(FTempStream);
  FPagesSaved = false;
  UsePages(nullptr, {});
  try {
    FTempStream = CreateTempFile(FTempFile);
    std::vector<int64_t> Offsets(FPageOffsets.size());
    std::string Chunk;
    for (size_t I = 0; I < FPageOffsets.size(); ++I) {
      Offsets[I] = FTempStream->Position();
      CopyPageRecord(*Saved, FPageOffsets[I], I, *FTempStream, Chunk);
    }
    FTempStream->Flush();
    FPageOffsets.swap(Offsets);
    UsePages(FTempStream.get(), FTempFile.Path);
  } catch (...) {
    ReadFromSaved(std::move(Saved));  // still readable from there
    throw;
  }
}

void TRLGraphicStorage::SaveToStream(TRLStream& S) {
  CheckPageAccess();
  FlushCache();
  const int32_t N = PageCount();
  const std::string Header = NativeHeader(N);
  S.Write(Header.data(), Header.size());
  const int64_t T = S.Position() - static_cast<int64_t>(N) * 4;  // the page table, filled below
  std::string Table(static_cast<size_t>(N) * 4, '\0');
  std::string Chunk;
  for (int32_t I = 0; I < N; ++I) {
    const int32_t At = CheckedPosition(S.Position());
    PutI32LE(&Table[static_cast<size_t>(I) * 4], At);
    CopyPageRecord(*FPages, FPageOffsets[static_cast<size_t>(I)], static_cast<size_t>(I), S, Chunk);
  }
  const int64_t End = S.Position();
  CheckedPosition(End);
  S.Seek(T);
  S.Write(Table.data(), Table.size());
  S.Seek(End);
}

void TRLGraphicStorage::SaveToFile(const std::string& FileName) {
  CheckPageAccess();
  if (FThrough && FileName == FThroughTarget && CommitWriteThrough()) return;
  TRLAtomicFile File(FileName);
  SaveToStream(File.Stream());
  File.Commit();
}

int32_t TRLGraphicStorage::FirstPageNumber() const { CheckSettings(); return MacroInt(FMacros, "FirstPageNumber", 0); }
void TRLGraphicStorage::SetFirstPageNumber(int32_t V) { CheckSettingsChange(); FMacros.SetValue("FirstPageNumber", std::to_string(V)); }
int32_t TRLGraphicStorage::LastPageNumber() const { CheckSettings(); return MacroInt(FMacros, "LastPageNumber", 0); }
void TRLGraphicStorage::SetLastPageNumber(int32_t V) { CheckSettingsChange(); FMacros.SetValue("LastPageNumber", std::to_string(V)); }
TRLMetaOrientation TRLGraphicStorage::Orientation() const {
  CheckSettings();
  return static_cast<TRLMetaOrientation>(MacroInt(FMacros, "Orientation", 1));
}
void TRLGraphicStorage::SetOrientation(TRLMetaOrientation V) { CheckSettingsChange(); FMacros.SetValue("Orientation", std::to_string(V)); }
double TRLGraphicStorage::PaperWidth() const { CheckSettings(); return MacroFloat(FMacros, "PaperWidth"); }
void TRLGraphicStorage::SetPaperWidth(double Millimetres) { CheckSettingsChange(); FMacros.SetValue("PaperWidth", FormatMillimetres(Millimetres)); }
double TRLGraphicStorage::PaperHeight() const { CheckSettings(); return MacroFloat(FMacros, "PaperHeight"); }
void TRLGraphicStorage::SetPaperHeight(double Millimetres) { CheckSettingsChange(); FMacros.SetValue("PaperHeight", FormatMillimetres(Millimetres)); }
std::string TRLGraphicStorage::Title() const { CheckSettings(); return FMacros.Value("Title"); }
void TRLGraphicStorage::SetTitle(const std::string& V) { CheckSettingsChange(); FMacros.SetValue("Title", V); }
double TRLGraphicStorage::OrientedWidth() const { return Orientation() == 1 ? PaperWidth() : PaperHeight(); }
double TRLGraphicStorage::OrientedHeight() const { return Orientation() == 1 ? PaperHeight() : PaperWidth(); }
int32_t TRLGraphicStorage::OrientedPixelWidth() const { return RLRound(OrientedWidth() * kPixelsPerMillimetre); }
int32_t TRLGraphicStorage::OrientedPixelHeight() const { return RLRound(OrientedHeight() * kPixelsPerMillimetre); }

}  // namespace folha