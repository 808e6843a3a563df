// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLParadox.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <optional>

#include <sqlite3.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_set>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

// pxlib's header declares C functions without a linkage guard.
extern "C" {
#include <paradox.h>
}

#include "db/RLCollation.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLTempFiles.h"

namespace folha {

namespace {

std::string LowerAscii(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return S;
}

// Text bytes in a table's code page to UTF-8 for SQLite. Bytes the code page does not
// define become '?', as characters without a form do elsewhere in the system.
class TCodePage {
public:
  TCodePage(int CodePage, const std::string& File) : FCodePage(CodePage) {
    // Windows-1252 (and tables that name no code page) go through the system's own
    // codec, which keeps even the five undefined bytes.
    if (CodePage == 1252 || CodePage == 0) return;
    const std::string Name = "CP" + std::to_string(CodePage);
    FIconv = iconv_open("UTF-8", Name.c_str());
    if (FIconv == iconv_t(-1))
      throw ERLError(RLMsg(TRLMsg::PxCodePage, File, CodePage));
  }
  ~TCodePage() {
    if (FIconv != iconv_t(-1)) iconv_close(FIconv);
  }
  TCodePage(const TCodePage&) = delete;
  TCodePage& operator=(const TCodePage&) = delete;

  int CodePage() const { return FCodePage; }

  std::string ToUtf8(const char* S, size_t N) {
    bool Ascii = true;
    for (size_t I = 0; I < N && Ascii; ++I) Ascii = (unsigned char)S[I] < 0x80;
    if (Ascii) return std::string(S, N);
    if (FIconv == iconv_t(-1)) return FromAnsi(std::string_view(S, N)).toStdString();

    std::string Out(N * 4 + 8, '\0');
    char* In = const_cast<char*>(S);
    size_t InLeft = N;
    char* Dst = Out.data();
    size_t DstLeft = Out.size();
    iconv(FIconv, nullptr, nullptr, nullptr, nullptr);
    while (InLeft > 0) {
      if (iconv(FIconv, &In, &InLeft, &Dst, &DstLeft) != size_t(-1)) break;
      if (errno == E2BIG) {
        size_t Used = size_t(Dst - Out.data());
        Out.resize(Out.size() * 2);
        Dst = Out.data() + Used;
        DstLeft = Out.size() - Used;
        continue;
      }
      // EILSEQ or EINVAL: one byte without a character.
      if (DstLeft == 0) continue;
      *Dst++ = '?';
      --DstLeft;
      ++In;
      --InLeft;
    }
    Out.resize(size_t(Dst - Out.data()));
    return Out;
  }

private:
  int FCodePage;
  iconv_t FIconv = iconv_t(-1);
};

// pxlib reports through a callback, which by default prints and may end the process;
// ours keeps the messages for the error we raise.
void OnPxError(pxdoc_t*, int, const char* Msg, void* Data) {
  auto* Errors = static_cast<std::string*>(Data);
  if (!Msg || Errors->size() > 1000) return;
  if (!Errors->empty()) *Errors += "; ";
  std::string M = Msg;
  while (!M.empty() && (M.back() == '\n' || M.back() == '.')) M.pop_back();
  *Errors += M;
}

// pxlib frees some blocks twice when it refuses a damaged file (once on the open's
// error path, again in PX_delete). So its memory goes through this heap: a free of a
// block the heap does not hold is ignored, and while a file is being opened frees are
// held back, so that no address is handed out again under a stale pointer. Whatever
// is left (pxlib's own leaks included) is freed with the heap.
class TPxHeap {
public:
  TPxHeap() : FOuter(Current) { Current = this; }
  ~TPxHeap() {
    for (void* P : FHeld) std::free(P);
    for (void* P : FLive) std::free(P);
    Current = FOuter;
  }
  TPxHeap(const TPxHeap&) = delete;
  TPxHeap& operator=(const TPxHeap&) = delete;

  // While true, frees are held back until the heap goes.
  void HoldFrees(bool Hold) {
    FHold = Hold;
    if (!Hold) {
      for (void* P : FHeld) std::free(P);
      FHeld.clear();
    }
  }

  static void* Alloc(pxdoc_t*, size_t Size, const char*) {
    void* P = std::malloc(Size ? Size : 1);
    if (P) Current->FLive.insert(P);
    return P;
  }
  static void* Calloc(pxdoc_t*, size_t Size, const char*) {
    void* P = std::calloc(1, Size ? Size : 1);
    if (P) Current->FLive.insert(P);
    return P;
  }
  static void* Realloc(pxdoc_t* Doc, void* Old, size_t Size, const char* Caller) {
    if (!Old) return Alloc(Doc, Size, Caller);
    if (!Current->FLive.count(Old)) return nullptr;  // not ours: refuse rather than corrupt
    // The old pointer's value is dropped before realloc may free it: a freed
    // pointer is not even to be compared.
    Current->FLive.erase(Old);
    void* P = std::realloc(Old, Size ? Size : 1);
    Current->FLive.insert(P ? P : Old);
    return P;
  }
  static void Free(pxdoc_t*, void* P) {
    if (!P || !Current->FLive.erase(P)) return;
    if (Current->FHold)
      Current->FHeld.push_back(P);
    else
      std::free(P);
  }

private:
  static thread_local TPxHeap* Current;
  TPxHeap* FOuter;
  std::unordered_set<void*> FLive;
  std::vector<void*> FHeld;
  bool FHold = false;
};

thread_local TPxHeap* TPxHeap::Current = nullptr;

struct TPxDoc {
  pxdoc_t* Doc = nullptr;
  bool Opened = false;
  ~TPxDoc() {
    if (Doc) {
      if (Opened) PX_close(Doc);
      PX_delete(Doc);
    }
  }
};

struct TFileCloser {
  void operator()(FILE* F) const { std::fclose(F); }
};

struct TSqlite {
  sqlite3* Db = nullptr;
  sqlite3_stmt* Insert = nullptr;
  ~TSqlite() {
    if (Insert) sqlite3_finalize(Insert);
    if (Db) sqlite3_close(Db);
  }
};

std::string QuoteIdent(const std::string& S) {
  std::string Q = "\"";
  for (char C : S) Q += C == '"' ? std::string("\"\"") : std::string(1, C);
  return Q + "\"";
}

bool IsDataType(int T) {
  switch (T) {
    case pxfAlpha: case pxfDate: case pxfShort: case pxfLong: case pxfCurrency: case pxfNumber:
    case pxfLogical: case pxfMemoBLOb: case pxfBLOb: case pxfFmtMemoBLOb: case pxfOLE:
    case pxfGraphic: case pxfTime: case pxfTimestamp: case pxfAutoInc: case pxfBCD: case pxfBytes:
      return true;
    default:
      return false;
  }
}

// Memo, binary and picture fields keep their contents in the .MB file beside the
// table; nothing here reads them, so they are left out of the copy and a statement
// that names one fails with SQLite's "no such column".
bool IsCopied(int T) {
  return T != pxfMemoBLOb && T != pxfBLOb && T != pxfFmtMemoBLOb && T != pxfOLE && T != pxfGraphic;
}

const char* SqlType(int T) {
  switch (T) {
    case pxfAlpha: case pxfDate: case pxfTime: case pxfTimestamp: return "TEXT";
    case pxfShort: case pxfLong: case pxfAutoInc: case pxfLogical: return "INTEGER";
    case pxfBytes: return "BLOB";
    default: return "REAL";  // number, currency, BCD
  }
}

std::string TwoDigits(long V) {
  char B[24];
  std::snprintf(B, sizeof B, "%02ld", V);
  return B;
}

unsigned U16(const unsigned char* P) { return unsigned(P[0]) | unsigned(P[1]) << 8; }

// Where a table's records are: its data blocks in the order of their chain.
struct TLayout {
  unsigned RecordSize = 0, HeaderSize = 0;
  long long BlockSize = 0;
  std::vector<unsigned> Chain;
};

// Checks the file's layout before pxlib sees it: pxlib follows the chain of data
// blocks as the file says, and damaged links make it seek without end. Returns
// an empty text when the header and the block chain are sound (and the chain in
// Layout), else what is wrong.
std::string CheckLayout(int Fd, long long Size, TLayout& Layout) {
  unsigned char H[0x60];
  if (Size < static_cast<long long>(sizeof H) || pread(Fd, H, sizeof H, 0) != ssize_t(sizeof H))
    return RLMsg(TRLMsg::PxTooShort);
  const unsigned RecordSize = U16(H), HeaderSize = U16(H + 2), BlockKb = H[5];
  const unsigned long NumRecords = U16(H + 6) | static_cast<unsigned long>(U16(H + 8)) << 16;
  const unsigned FileBlocks = U16(H + 0x0C), FirstBlock = U16(H + 0x0E);
  if (H[4] != pxfFileTypIndexDB && H[4] != pxfFileTypNonIndexDB) return RLMsg(TRLMsg::PxNotDataTable);
  if (RecordSize == 0 || HeaderSize < 0x58 || BlockKb == 0 || BlockKb > 32) return RLMsg(TRLMsg::PxHeaderInvalid);
  // A password-protected table has its blocks scrambled; its key sits at 0x25 (and,
  // from version 4 on, at 0x5C), where an open table has 0 or FF00FF00.
  const unsigned long Key1 = U16(H + 0x25) | static_cast<unsigned long>(U16(H + 0x27)) << 16;
  const unsigned long Key2 = U16(H + 0x5C) | static_cast<unsigned long>(U16(H + 0x5E)) << 16;
  if ((Key1 != 0 && Key1 != 0xFF00FF00UL) || (H[0x39] >= 5 && HeaderSize >= 0x78 && Key2 != 0))
    return RLMsg(TRLMsg::PxPassword);
  const long long BlockSize = BlockKb * 1024LL;
  if (RecordSize > BlockSize - 6) return RLMsg(TRLMsg::PxHeaderInvalid);
  const long long Expected = HeaderSize + FileBlocks * BlockSize;
  if (Size < Expected)
    return RLMsg(TRLMsg::PxCutShort, Size, Expected);
  // Walk the chain: each block once, all within the file, records adding up.
  std::vector<bool> Seen(FileBlocks + 1, false);
  unsigned long Records = 0;
  unsigned Block = FirstBlock;
  while (Block != 0) {
    if (Block > FileBlocks || Seen[Block]) return RLMsg(TRLMsg::PxChainBroken, Block);
    Seen[Block] = true;
    Layout.Chain.push_back(Block);
    unsigned char B[6];
    if (pread(Fd, B, sizeof B, HeaderSize + (Block - 1) * BlockSize) != ssize_t(sizeof B))
      return RLMsg(TRLMsg::PxBlockUnreadable, Block);
    const int LastOffset = int(short(U16(B + 4)));  // offset of the block's last record; negative when empty
    if (LastOffset >= 0) {
      if (LastOffset % RecordSize != 0 || LastOffset + RecordSize > BlockSize - 6)
        return RLMsg(TRLMsg::PxBlockInvalid, Block);
      Records += unsigned(LastOffset) / RecordSize + 1;
    }
    Block = U16(B);
  }
  if (Records != NumRecords)
    return RLMsg(TRLMsg::PxRecordCount, NumRecords, Records);
  Layout.RecordSize = RecordSize;
  Layout.HeaderSize = HeaderSize;
  Layout.BlockSize = BlockSize;
  return {};
}

// The order of the table's texts, as the language driver its header names sorts
// them (the name follows the field names and numbers: "ascii", "intl", "intl850",
// "ANSIINTL", "nordan", "swedfin", ...). std::nullopt for the byte order: 'ascii'
// or a header without the name (tables before version 4); else the ICU locale
// of the order, empty for the international one, which sorts accented letters
// with their base letters whatever the language.
std::optional<std::string> DeclaredOrder(int Fd, unsigned HeaderSize, int NumFields) {
  std::vector<unsigned char> H(HeaderSize);
  if (HeaderSize < 0x78 || pread(Fd, H.data(), H.size(), 0) != ssize_t(H.size()) || H[0x39] < 5) return std::nullopt;
  // Field types and sizes, the table name's pointer and the field names' pointers,
  // then the table name in a buffer of fixed size (larger from version 7 on).
  size_t P = 0x78 + size_t(NumFields) * 6 + 4 + (H[0x39] >= 0x0C ? 261 : 79);
  for (int I = 0; I < NumFields; ++I) {
    while (P < H.size() && H[P] != 0) ++P;
    ++P;
  }
  P += size_t(NumFields) * 2;  // the field numbers
  std::string Name;
  while (P < H.size() && H[P] != 0 && Name.size() < 16) Name += char(H[P++]);
  if (P >= H.size() || Name.empty()) return std::nullopt;
  Name = LowerAscii(Name);
  auto Has = [&](const char* Part) { return Name.find(Part) != std::string::npos; };
  if (Has("ascii")) return std::nullopt;
  if (Has("nor") || Has("dan")) return std::string("da");  // Æ, Ø and Å after Z
  if (Has("swe") || Has("swfn") || Has("fin")) return std::string("sv");
  if (Has("span") || Has("esp")) return std::string("es");  // ñ a letter after n
  return std::string();
}

}  // namespace

std::string FindParadoxTable(const std::string& Dir, const std::string& Table) {
  const QString Want = QString::fromUtf8(Table + ".db");
  const QDir D(QString::fromUtf8(Dir));
  // An exact match first: a directory may (on Linux) hold both "acadprod.DB" and "ACADPROD.db".
  const QString Exact = QString::fromUtf8(Table) + QStringLiteral(".DB");
  if (QFileInfo(D.filePath(Exact)).isFile()) return D.filePath(Exact).toStdString();
  const QStringList Names = D.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString& N : Names)
    if (N.compare(Want, Qt::CaseInsensitive) == 0) return D.filePath(N).toStdString();
  return {};
}

std::vector<std::string> StatementTables(const std::string& Statement) {
  static const QRegularExpression From(QStringLiteral("\\b(?:from|join)\\s+\"?([A-Za-z_][A-Za-z0-9_$]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
  std::vector<std::string> Names;
  std::set<std::string> Seen;
  auto It = From.globalMatch(QString::fromUtf8(Statement));
  while (It.hasNext()) {
    std::string N = LowerAscii(It.next().captured(1).toStdString());
    if (Seen.insert(N).second) Names.push_back(N);
  }
  return Names;
}

TRLParadoxTempDb::TRLParadoxTempDb() {
  // Named (SQLite opens it by name), O_EXCL and mode 0600: no one else's file is
  // reused and no one else can read the copy. folha-paradox-<pid>-<random>.db, so
  // that the next run removes a copy that a killed one left.
  const TRLTempFile File =
      CreateScratchFile(TempDirectory(), "folha-paradox-", ".db", false, true, TRLMsg::TempDatabaseCannotCreate);
  ::close(File.Fd);
  FFileName = File.Path;
}

TRLParadoxTempDb::~TRLParadoxTempDb() {
  ::unlink(FFileName.c_str());
  UnregisterTempFile(FFileName);
}

void TRLParadoxTempDb::LoadTable(const std::string& File, const std::string& Name) {
  auto Damaged = [&](const std::string& Why) -> ERLError {
    return ERLError(RLMsg(TRLMsg::PxDamaged, File, Why));
  };

  // Without blocking: opening a FIFO for reading waits for a writer. Only a
  // regular file is read (checked below), and then blocking reads again.
  int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) {
    int E = errno;
    if (E == EACCES || E == EPERM)
      throw ERLError(RLMsg(TRLMsg::PxNoPermission, File, std::strerror(E)));
    throw ERLError(RLMsg(TRLMsg::PxCannotOpen, File, std::strerror(E)));
  }
  std::unique_ptr<FILE, TFileCloser> Fp(fdopen(Fd, "rb"));
  if (!Fp) {
    int E = errno;
    ::close(Fd);
    throw ERLError(RLMsg(TRLMsg::PxCannotOpen, File, std::strerror(E)));
  }
  struct stat St {};
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) throw ERLError(RLMsg(TRLMsg::PxNotRegularFile, File));
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);

  // A program writing the table holds a write lock on it (as Samba does for Windows
  // clients); a copy taken meanwhile could be half old, half new. Any lock that would
  // keep us from taking a read lock counts, whole-file or on a range.
  {
    struct flock L {};
    L.l_type = F_RDLCK;
    L.l_whence = SEEK_SET;
    int Rc = -1;
#ifdef F_OFD_GETLK
    Rc = fcntl(Fd, F_OFD_GETLK, &L);  // sees this process's own classic locks too
#endif
    if (Rc != 0) {
      L = {};
      L.l_type = F_RDLCK;
      L.l_whence = SEEK_SET;
      Rc = fcntl(Fd, F_GETLK, &L);
    }
    if (Rc == 0 && L.l_type != F_UNLCK)
      throw ERLError(L.l_pid > 0 ? RLMsg(TRLMsg::PxLockedBy, File, L.l_pid) : RLMsg(TRLMsg::PxLocked, File));
  }

  TLayout Layout;
  if (std::string Why = CheckLayout(Fd, St.st_size, Layout); !Why.empty()) throw Damaged(Why);

  std::string Errors;  // pxlib's messages, added to the error raised for them
  auto PxSays = [&] { return Errors.empty() ? std::string() : " (" + Errors + ")"; };
  TPxHeap Heap;  // outlives the document
  TPxDoc Px;
  Px.Doc = PX_new3(OnPxError, TPxHeap::Alloc, TPxHeap::Realloc, TPxHeap::Free, &Errors);
  if (!Px.Doc) throw ERLError(RLMsg(TRLMsg::PxOutOfMemory, File));
  Px.Doc->calloc = TPxHeap::Calloc;
  Px.Doc->warnings = px_false;  // pxlib prints those itself; the checks below say it better
  Heap.HoldFrees(true);
  if (PX_open_fp(Px.Doc, Fp.get()) < 0)
    throw Damaged(RLMsg(TRLMsg::PxNotATable) + PxSays());
  Px.Opened = true;
  Heap.HoldFrees(false);

  const pxhead_t* H = Px.Doc->px_head;
  if (!H) throw Damaged(RLMsg(TRLMsg::PxHeaderUnreadable));
  if (H->px_filetype != pxfFileTypIndexDB && H->px_filetype != pxfFileTypNonIndexDB)
    throw ERLError(RLMsg(TRLMsg::PxFileType, File, int(H->px_filetype)));
  const int NumFields = PX_get_num_fields(Px.Doc);
  const int RecordSize = PX_get_recordsize(Px.Doc);
  const int NumRecords = PX_get_num_records(Px.Doc);
  if (NumFields <= 0 || NumFields > 255 || RecordSize <= 0 || NumRecords < 0)
    throw Damaged(RLMsg(TRLMsg::PxHeaderInvalid));

  struct TColumn {
    int Type, Offset, Len, Decimals;
  };
  std::vector<TColumn> Columns;  // the copied fields, in order: statement parameter I + 1
  float CodePageValue = 0;
  PX_get_value(Px.Doc, "codepage", &CodePageValue);
  TCodePage CodePage(int(CodePageValue), File);
  // Texts sort as the table's language driver sorts them: its alpha columns name
  // a collation of that order (a name of the program's own), which the reading
  // connection registers too.
  const std::optional<std::string> Order = DeclaredOrder(Fd, unsigned(Px.Doc->px_head->px_headersize), NumFields);
  const std::string Collation = Order ? "folha_px_" + (Order->empty() ? std::string("root") : *Order) : std::string();
  std::string Create = "CREATE TABLE " + QuoteIdent(Name) + " (";
  std::string Insert = "INSERT INTO " + QuoteIdent(Name) + " VALUES (";
  std::set<std::string> ColumnNames;
  int Offset = 0;
  for (int I = 0; I < NumFields; ++I) {
    const pxfield_t* F = PX_get_field(Px.Doc, I);
    if (!F || !IsDataType(F->px_ftype) || F->px_flen <= 0 || !F->px_fname || !*F->px_fname)
      throw Damaged(RLMsg(TRLMsg::PxFieldInvalid, I + 1));
    const TColumn C{F->px_ftype, Offset, F->px_flen, F->px_fdc};
    Offset += F->px_flen;
    if (!IsCopied(C.Type)) continue;
    std::string ColName = CodePage.ToUtf8(F->px_fname, std::strlen(F->px_fname));
    if (!ColumnNames.insert(QString::fromStdString(ColName).toLower().toStdString()).second)
      throw Damaged(RLMsg(TRLMsg::PxFieldTwice, ColName));
    const bool First = Columns.empty();
    Create += std::string(First ? "" : ", ") + QuoteIdent(ColName) + " " + SqlType(C.Type);
    if (C.Type == pxfAlpha && !Collation.empty()) Create += " COLLATE " + Collation;
    Insert += First ? "?" : ", ?";
    Columns.push_back(C);
  }
  if (Offset != RecordSize) throw Damaged(RLMsg(TRLMsg::PxFieldsShort));
  if (Columns.empty()) throw ERLError(RLMsg(TRLMsg::PxNoField, File));
  Create += ")";
  Insert += ")";

  TSqlite Sql;
  auto SqlFail = [&](TRLMsg What) -> ERLError {
    return ERLError(RLMsg(What, File, FFileName, Sql.Db ? sqlite3_errmsg(Sql.Db) : RLMsg(TRLMsg::OutOfMemory)));
  };
  if (sqlite3_open_v2(FFileName.c_str(), &Sql.Db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    throw SqlFail(TRLMsg::PxCopyOpen);
  if (!Collation.empty()) {
    RegisterCollation(Sql.Db, Collation.c_str(), *Order, File);
    if (std::none_of(FCollations.begin(), FCollations.end(), [&](const auto& C) { return C.first == Collation; }))
      FCollations.emplace_back(Collation, *Order);
  }
  // A throw-away copy: no journal, no syncing. The page cache keeps its default
  // bound, so memory does not grow with the table.
  if (sqlite3_exec(Sql.Db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(Sql.Db, Create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    throw SqlFail(TRLMsg::PxCopyCreate);
  if (sqlite3_prepare_v2(Sql.Db, Insert.c_str(), -1, &Sql.Insert, nullptr) != SQLITE_OK)
    throw SqlFail(TRLMsg::PxCopyFill);

  if (unsigned(RecordSize) != Layout.RecordSize) throw Damaged(RLMsg(TRLMsg::PxHeaderInvalid));
  // The records are read a data block at a time, in the order of the chain, as
  // pxlib numbers them: asked for a record by its number, pxlib walks the blocks
  // from the first every time (most of a large table's copy went into that).
  std::vector<char> Block(static_cast<size_t>(Layout.BlockSize));
  pxdoc_t* Doc = Px.Doc;
  auto Text = [&](char* P) {
    if (P) Doc->free(Doc, P);
  };
  int R = 0;  // records read
  for (const unsigned BlockNo : Layout.Chain) {
    const long long At = Layout.HeaderSize + (BlockNo - 1) * Layout.BlockSize;
    if (pread(Fd, Block.data(), Block.size(), At) != ssize_t(Block.size()))
      throw Damaged(RLMsg(TRLMsg::PxBlockUnreadable, BlockNo));
    // Checked again: the file may have changed since its layout was.
    const int LastOffset = int(short(U16(reinterpret_cast<const unsigned char*>(Block.data()) + 4)));
    if (LastOffset >= 0 && (LastOffset % RecordSize != 0 || LastOffset + RecordSize > Layout.BlockSize - 6))
      throw Damaged(RLMsg(TRLMsg::PxBlockInvalid, BlockNo));
    const int InBlock = LastOffset < 0 ? 0 : LastOffset / RecordSize + 1;
    for (int K = 0; K < InBlock; ++K, ++R) {
      if (R >= NumRecords) throw Damaged(RLMsg(TRLMsg::PxRecordUnreadable, R + 1, NumRecords));
      char* const Rec = Block.data() + 6 + size_t(K) * size_t(RecordSize);
      int Param = 0;
      for (const TColumn& C : Columns) {
        ++Param;
        char* Data = Rec + C.Offset;
        // A blank field (all bytes zero) is null whatever its type; pxlib's readers
        // would turn a blank integer into -2147483648.
        bool Blank = true;
        for (int B = 0; B < C.Len && Blank; ++B) Blank = Data[B] == 0;
        if (Blank) continue;
        int Rc = 0;
        switch (C.Type) {
          case pxfAlpha: {
            char* V = nullptr;
            Rc = PX_get_data_alpha(Doc, Data, C.Len, &V);
            if (Rc > 0 && V) {
              std::string U = CodePage.ToUtf8(V, std::strlen(V));
              sqlite3_bind_text(Sql.Insert, Param, U.data(), int(U.size()), SQLITE_TRANSIENT);
            }
            Text(V);
            break;
          }
          case pxfNumber:
          case pxfCurrency: {
            double V = 0;
            Rc = PX_get_data_double(Doc, Data, C.Len, &V);
            if (Rc > 0) sqlite3_bind_double(Sql.Insert, Param, V);
            break;
          }
          case pxfShort: {
            short V = 0;
            Rc = PX_get_data_short(Doc, Data, C.Len, &V);
            if (Rc > 0) sqlite3_bind_int(Sql.Insert, Param, V);
            break;
          }
          case pxfLong:
          case pxfAutoInc: {
            long V = 0;
            Rc = PX_get_data_long(Doc, Data, C.Len, &V);
            if (Rc > 0) sqlite3_bind_int64(Sql.Insert, Param, V);
            break;
          }
          case pxfLogical: {
            char V = 0;
            Rc = PX_get_data_byte(Doc, Data, C.Len, &V);
            if (Rc > 0) sqlite3_bind_int(Sql.Insert, Param, V ? 1 : 0);
            break;
          }
          case pxfDate: {
            long V = 0;
            Rc = PX_get_data_long(Doc, Data, C.Len, &V);
            if (Rc > 0) {
              int Y = 0, M = 0, D = 0;
              PX_SdnToGregorian(V + 1721425, &Y, &M, &D);
              std::string S = std::to_string(Y) + "-" + TwoDigits(M) + "-" + TwoDigits(D);
              sqlite3_bind_text(Sql.Insert, Param, S.data(), int(S.size()), SQLITE_TRANSIENT);
            }
            break;
          }
          case pxfTime: {
            long V = 0;  // milliseconds since midnight
            Rc = PX_get_data_long(Doc, Data, C.Len, &V);
            if (Rc > 0) {
              long S = V / 1000;
              std::string T = TwoDigits(S / 3600) + ":" + TwoDigits(S / 60 % 60) + ":" + TwoDigits(S % 60);
              sqlite3_bind_text(Sql.Insert, Param, T.data(), int(T.size()), SQLITE_TRANSIENT);
            }
            break;
          }
          case pxfTimestamp: {
            double V = 0;
            Rc = PX_get_data_double(Doc, Data, C.Len, &V);
            if (Rc > 0) {
              char* S = PX_timestamp2string(Doc, V, "Y-m-d H:i:s");
              if (S) sqlite3_bind_text(Sql.Insert, Param, S, -1, SQLITE_TRANSIENT);
              Text(S);
            }
            break;
          }
          case pxfBCD: {
            char* V = nullptr;
            Rc = PX_get_data_bcd(Doc, reinterpret_cast<unsigned char*>(Data), C.Decimals, &V);
            if (Rc > 0 && V) {
              // Not strtod: the process locale may want a decimal comma.
              const char* B = V + (*V == '+' ? 1 : 0);
              double D = 0;
              if (std::from_chars(B, B + std::strlen(B), D).ec == std::errc()) sqlite3_bind_double(Sql.Insert, Param, D);
            }
            Text(V);
            break;
          }
          case pxfBytes: {
            char* V = nullptr;
            Rc = PX_get_data_bytes(Doc, Data, C.Len, &V);
            if (Rc > 0 && V) sqlite3_bind_blob(Sql.Insert, Param, V, C.Len, SQLITE_TRANSIENT);
            Text(V);
            break;
          }
        }
        if (Rc < 0)
          throw Damaged(RLMsg(TRLMsg::PxValueUnreadable, R + 1) + PxSays());
      }
      if (sqlite3_step(Sql.Insert) != SQLITE_DONE) throw SqlFail(TRLMsg::PxCopyFill);
      sqlite3_reset(Sql.Insert);
      sqlite3_clear_bindings(Sql.Insert);
    }
  }
  if (R != NumRecords) throw Damaged(RLMsg(TRLMsg::PxRecordCount, NumRecords, R));
  if (sqlite3_exec(Sql.Db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) throw SqlFail(TRLMsg::PxCopyWrite);
}

}  // namespace folha
