#include "pages/RLReportFile.h"

#include <cstring>

#include "pages/RLError.h"
#include "pages/RLPageCoding.h"

namespace folha {
namespace {

// A page costs at least its table entry and its record size.
constexpr int64_t kMinBytesPerPage = 8;

[[noreturn]] void Corrupted() { throw ERLError(kRLFileCorrupted); }

// The surface reader reads each object by its fields and ignores the size that
// precedes them, so a record whose sizes disagree with its fields could still
// decode while meaning something else. The second walk goes by the sizes and
// holds each decoded object to its own.
void CheckRecord(TRLMemoryStream& M) {
  const int64_t End = M.Size();
  TRLGraphicSurface Surface;
  Surface.LoadFromStream(M);
  if (M.Position() != End) Corrupted();

  M.Seek(static_cast<int64_t>(kRLSignatureLength) + 8);  // width and height
  (void)M.ReadStrings();                                  // macros
  (void)M.ReadStrings();                                  // font names
  const int32_t Count = M.ReadInt32();
  const int32_t FontCount = static_cast<int32_t>(Surface.FFonts.size());
  int Known = 0;
  TRLMemoryStream Encoded;
  for (int32_t I = 0; I < Count; ++I) {
    const uint8_t Byte = M.ReadByte();
    const int32_t Size = M.ReadInt32();
    if (Size < 0 || Size > End - M.Position()) Corrupted();
    if (TRLObjectKind Kind; KindOfByte(Byte, Kind)) {
      if (Known >= Surface.ObjectCount()) Corrupted();
      const TRLGraphicObject* O = Surface.Objects(Known++);
      if (O->Kind() != Kind) Corrupted();
      Encoded.Clear();
      O->SaveToStream(Encoded);
      if (Encoded.Size() != Size) Corrupted();
      // A text naming no font of its page would fail every painter and writer later.
      if (const TRLTextObject* T = ObjectAs<TRLTextObject>(O)) {
        const int32_t Font = T->FFont.FNameIndex;
        if (Font < 0 || Font >= FontCount) Corrupted();
      }
    }
    M.Seek(M.Position() + Size);
  }
  if (Known != Surface.ObjectCount() || M.Position() != End) Corrupted();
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
  TRLMemoryStream M(Record);
  CheckRecord(M);
}

void LoadReportFromStream(TRLStream& S, TRLGraphicStorage& Store) {
  const int64_t End = S.Size();
  char Signature[kRLSignatureLength];
  if (S.Read(Signature, kRLSignatureLength) != kRLSignatureLength ||
      std::memcmp(Signature, kRLStorageSignature, kRLSignatureLength) != 0)
    Corrupted();
  std::vector<std::string> Macros = S.ReadStrings();
  const int32_t Count = S.ReadInt32();
  if (Count < 0 || static_cast<int64_t>(Count) * kMinBytesPerPage > End - S.Position()) Corrupted();
  std::string Table(static_cast<size_t>(Count) * 4, '\0');
  S.ReadExact(Table.data(), Table.size());

  // Table entries are stream positions, as the writer noted them.
  int64_t At = S.Position();
  TRLMemoryStream Record;
  for (int32_t I = 0; I < Count; ++I) {
    if (GetInt32LE(Table.data() + static_cast<size_t>(I) * 4) != At) Corrupted();
    S.Seek(At);
    const int32_t Size = S.ReadInt32();
    if (Size < 0 || Size > End - S.Position()) Corrupted();
    CheckRecordHead(S, Size);
    S.Seek(At + 4);
    std::string& Bytes = Record.Data();
    Bytes.resize(static_cast<size_t>(Size));
    S.ReadExact(Bytes.data(), Bytes.size());
    Record.Seek(0);
    CheckRecord(Record);
    Store.AppendPageRecord(Bytes.data(), Size);
    At += 4 + static_cast<int64_t>(Size);
  }
  if (At != End) Corrupted();
  Store.Macros().Lines = std::move(Macros);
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
