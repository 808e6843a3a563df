// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLReportFile.h"

#include <QCryptographicHash>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLMetaPicture.h"
#include "pages/RLPageCoding.h"

namespace folha {
namespace {

// A page costs at least its table entry and its record size.
constexpr int64_t kMinBytesPerPage = 8;

[[noreturn]] void Corrupted() { throw ERLError(kRLFileCorrupted); }

// A picture of the page before (or of this page) and the pixels it holds.
struct TSeenPicture {
  std::string Data;
  int64_t Pixels = 0;
};

// What a report's pages may ask of every painter and writer beyond their bytes,
// summed page by page as they are read: the text their macro references add,
// and the pixels of their pictures. Only counts and the pictures' digests are
// kept, so that the check takes no more memory than the file, and the bytes of
// a few pictures of the page before: a picture that recurs on every page (a
// letterhead's logo) is matched by its bytes, which is many times faster than
// hashing them again.
struct TReportCost {
  const TRLMacroList* StoreMacros = nullptr;
  size_t MacroText = 0;
  int64_t Pixels = 0;                        // of the different pictures
  int64_t DrawnPixels = 0;                   // of every picture drawn
  std::unordered_set<std::string> Pictures;  // SHA-256 of each different picture's bytes
  // At most kSeenPictures each: comparing with them costs no more than a hash.
  std::vector<TSeenPicture> PageBefore, ThisPage;
};

constexpr size_t kSeenPictures = 8;

// The picture of Seen whose bytes are Data, or nullptr.
const TSeenPicture* SeenPicture(const std::vector<TSeenPicture>& Seen, const std::string& Data) {
  for (const TSeenPicture& P : Seen)
    if (P.Data == Data) return &P;
  return nullptr;
}

[[noreturn]] void TooCostly(const std::string& What) { throw ERLError(RLMsg(TRLMsg::ReportNotOpened, What)); }

// Page is read only, but for its pictures' bytes, which may be moved into Cost.
void AddCost(TRLGraphicSurface& Page, int PageNo, TReportCost& Cost) {
  size_t PageText = 0;
  Cost.ThisPage.clear();
  for (int I = 0; I < Page.ObjectCount(); ++I) {
    TRLGraphicObject* O = Page.Objects(I);
    if (const auto* T = ObjectAs<TRLTextObject>(O)) {
      PageText += MacroTextAdded(T->FText, &Page.FMacros, Cost.StoreMacros, kRLMaxPageMacroText - PageText);
      if (PageText > kRLMaxPageMacroText)
        TooCostly(RLMsg(TRLMsg::ReportPageMacrosTooLong, PageNo, kRLMaxPageMacroText));
    } else if (auto* P = ObjectAs<TRLImageObject>(O)) {
      // A picture seen on this page or the one before is counted among the
      // different ones already.
      const TSeenPicture* Seen = SeenPicture(Cost.ThisPage, P->FData);
      const bool OnThisPage = Seen != nullptr;
      if (!Seen) Seen = SeenPicture(Cost.PageBefore, P->FData);
      const int64_t Pixels = Seen ? Seen->Pixels : GraphicPixels(P->FData);
      if (Pixels == 0) continue;
      Cost.DrawnPixels += Pixels;
      if (Cost.DrawnPixels > kRLMaxReportDrawnPixels)
        TooCostly(RLMsg(TRLMsg::ReportDrawnPixels, kRLMaxReportDrawnPixels, PageNo));
      if (!Seen) {
        const QByteArray Digest = QCryptographicHash::hash(
            QByteArrayView(P->FData.data(), static_cast<qsizetype>(P->FData.size())), QCryptographicHash::Sha256);
        if (Cost.Pictures.emplace(Digest.constData(), static_cast<size_t>(Digest.size())).second) {
          Cost.Pixels += Pixels;
          if (Cost.Pixels > kRLMaxReportPicturePixels)
            TooCostly(RLMsg(TRLMsg::ReportPicturePixels, kRLMaxReportPicturePixels, PageNo));
        }
      }
      // The page is dropped once checked: its bytes are taken, not copied.
      if (!OnThisPage && Cost.ThisPage.size() < kSeenPictures)
        Cost.ThisPage.push_back({std::move(P->FData), Pixels});
    }
  }
  std::swap(Cost.PageBefore, Cost.ThisPage);
  Cost.MacroText += PageText;
  if (Cost.MacroText > kRLMaxReportMacroText)
    TooCostly(RLMsg(TRLMsg::ReportMacrosTooLong, kRLMaxReportMacroText, PageNo));
}

// The surface reader holds each object to the size its record states and the
// record to its end; what it accepts is then held to what later users rely on.
void CheckRecord(std::string_view Record, int PageNo, TReportCost& Cost) {
  TRLByteReader In(Record);
  TRLGraphicSurface Surface;
  DecodeSurfaceRecord(In, Surface);
  if (!In.AtEnd()) Corrupted();
  const int32_t FontCount = static_cast<int32_t>(Surface.FFonts.size());
  for (int I = 0; I < Surface.ObjectCount(); ++I)
    // A text naming no font of its page would fail every painter and writer later.
    if (const TRLTextObject* T = ObjectAs<TRLTextObject>(Surface.Objects(I))) {
      const int32_t Font = T->FFont.FNameIndex;
      if (Font < 0 || Font >= FontCount) Corrupted();
    }
  AddCost(Surface, PageNo, Cost);
}

// The head of the page record of Size bytes at S's position, read from the file
// itself before the record is: its signature, and an object count that the rest
// of the record can hold (none leaves nothing after it). A record that declares
// a huge size is refused without being read when its head does not fit it.
void CheckRecordHead(TRLStream& S, int32_t Size) {
  const int64_t End = S.Position() + Size;
  char Signature[kRLSignatureLength];
  if (Size < static_cast<int32_t>(kRLSignatureLength) + 20 ||
      S.Read(Signature, kRLSignatureLength) != kRLSignatureLength ||
      std::memcmp(Signature, kRLSurfaceSignature, kRLSignatureLength) != 0)
    Corrupted();
  (void)S.ReadInt32();  // width
  (void)S.ReadInt32();  // height
  for (int List = 0; List < 2; ++List) {  // macros, font names
    const int32_t Count = S.ReadInt32();
    if (Count < 0 || static_cast<int64_t>(Count) * 4 > End - S.Position()) Corrupted();
    for (int32_t I = 0; I < Count; ++I) {
      const int32_t Length = S.ReadInt32();
      if (Length < 0 || Length > End - S.Position()) Corrupted();
      S.Seek(S.Position() + Length);
    }
  }
  if (End - S.Position() < 4) Corrupted();
  const int32_t Objects = S.ReadInt32();
  const int64_t Left = End - S.Position();
  if (Objects < 0 || static_cast<int64_t>(Objects) * 5 > Left || (Objects == 0 && Left != 0)) Corrupted();
}

}  // namespace

void CheckSurfaceRecord(const std::string& Record) {
  TReportCost Cost;
  CheckRecord(Record, 1, Cost);
}

void LoadReportFromStream(TRLStream& S, TRLGraphicStorage& Store) {
  const int64_t End = S.Size();
  char Signature[kRLSignatureLength];
  if (S.Read(Signature, kRLSignatureLength) != kRLSignatureLength ||
      std::memcmp(Signature, kRLStorageSignature, kRLSignatureLength) != 0)
    Corrupted();
  TRLMacroList Macros(S.ReadStrings());
  TReportCost Cost;
  Cost.StoreMacros = &Macros;
  const int32_t Count = S.ReadInt32();
  if (Count < 0 || static_cast<int64_t>(Count) * kMinBytesPerPage > End - S.Position()) Corrupted();
  std::string Table(static_cast<size_t>(Count) * 4, '\0');
  S.ReadExact(Table.data(), Table.size());

  // Table entries are stream positions, as the writer noted them.
  int64_t At = S.Position();
  TRLByteBuffer Record;
  for (int32_t I = 0; I < Count; ++I) {
    if (GetI32LE(Table.data() + static_cast<size_t>(I) * 4) != At) Corrupted();
    S.Seek(At);
    const int32_t Size = S.ReadInt32();
    if (Size < 0 || Size > End - S.Position()) Corrupted();
    CheckRecordHead(S, Size);
    S.Seek(At + 4);
    Record.Clear();
    char* Bytes = Record.Grow(static_cast<size_t>(Size));
    S.ReadExact(Bytes, static_cast<size_t>(Size));
    CheckRecord(std::string_view(Bytes, static_cast<size_t>(Size)), I + 1, Cost);
    Store.AppendPageRecord(Bytes, Size);
    At += 4 + static_cast<int64_t>(Size);
  }
  if (At != End) Corrupted();
  Store.Macros() = std::move(Macros);
}

TRLGraphicStorage* LoadReportFile(const std::string& FileName) {
  TRLFileStream File(FileName, TRLFileStream::fmOpenRead);
  auto* Store = new TRLGraphicStorage(nullptr);
  try {
    LoadReportFromStream(File, *Store);
  } catch (...) {
    delete Store;  // and with it the temporary file of the pages copied so far
    throw;
  }
  return Store;
}

TRLStorageHold::TRLStorageHold(TRLGraphicStorage* Storage) : FStorage(Storage) {
  if (FStorage) FStorage->AddReference(this);
}

TRLStorageHold::~TRLStorageHold() {
  if (TRLGraphicStorage* S = FStorage) {
    FStorage = nullptr;
    S->RemoveReference(this);
  }
}

void TRLStorageHold::StorageDestroyed(TRLGraphicStorage* Storage) {
  if (Storage == FStorage) FStorage = nullptr;
}

}  // namespace folha
