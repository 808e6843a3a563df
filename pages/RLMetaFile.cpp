/*
 * Turns drawing calls on a page into objects, codes them as compact binary records and keeps
 * finished pages in a temporary file. An object joins its surface's list in its constructor;
 * saving walks that list into one buffer, which the storage appends to the file, noting the
 * offset. Pages reads a record back, decodes it and keeps the page in a small cache, writing a
 * modified page again before evicting it. Put and Get templates define each record's field order
 * for buffers and streams alike. Text objects refer to their page's font table by index, so they
 * can't change pages without translating it.
 */
#include "pages/RLMetaFile.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMetaVCL.h"

namespace folha {
namespace {

// Current group number, copied into each object as it is constructed. It is one counter for the
// whole process with no locking, and objects recorded between two NewGroupId calls share a number.
int32_t gGroupId = 0;

// ---- record coding ---------------------------------------------------------
// A page is written and read whole, hundreds of objects at a time: its fields
// go into one buffer and come out of one, without a virtual stream call each.
// The same coding also runs over any stream (a single object's record).

class TBufferWriter {
public:
  // Appends to Out; Finish (or the end of the writer) trims Out to what was written.
  explicit TBufferWriter(std::string& Out) : FOut(Out), FUsed(Out.size()) {}
  // Runs also when an exception passes through, so the string does not keep the spare bytes that
  // Grow added.
  ~TBufferWriter() { Finish(); }
  // Two writers on one string would each trim it to their own count, so a writer cannot be copied.
  TBufferWriter(const TBufferWriter&) = delete;
  TBufferWriter& operator=(const TBufferWriter&) = delete;
  // Must run before anyone looks at the string's length, which until then includes spare room.
  // Calling it twice changes nothing, because FUsed stays the same.
  void Finish() { FOut.resize(FUsed); }

  // Room may move the string, so the destination is taken afresh for each write. N may be 0, as
  // for an empty string.
  [[gnu::always_inline]] void Bytes(const void* P, size_t N) {
    std::memcpy(Room(N), P, N);
    FUsed += N;
  }
  [[gnu::always_inline]] void U8(uint8_t V) {
    *Room(1) = static_cast<char>(V);
    FUsed += 1;
  }
  // Low byte first whatever the machine's byte order: 0x1234 is stored as 34 12.
  [[gnu::always_inline]] void U16(uint16_t V) {
    char* B = Room(2);
    B[0] = static_cast<char>(V);
    B[1] = static_cast<char>(V >> 8);
    FUsed += 2;
  }
  [[gnu::always_inline]] void I32(int32_t V) {
    PutInt32LE(Room(4), V);
    FUsed += 4;
  }
  // The length goes first as an int32, which is why a longer string is refused before anything is
  // written.
  void Str(const std::string& S) {
    if (S.size() > static_cast<size_t>(INT32_MAX)) throw ERLError("String too long to be written");
    I32(static_cast<int32_t>(S.size()));
    Bytes(S.data(), S.size());
  }
  void Strs(const std::vector<std::string>& L) {
    if (L.size() > static_cast<size_t>(INT32_MAX)) throw ERLError("List too long to be written");
    I32(static_cast<int32_t>(L.size()));
    for (const std::string& S : L) Str(S);
  }
  // Counts from the start of the string, including what it held before this writer, so the result
  // can be handed to PatchI32 later.
  size_t Size() const { return FUsed; }
  // Overwrites four bytes that were written earlier. At is an offset and not a pointer because the
  // buffer may have moved since.
  void PatchI32(size_t At, int32_t V) { PutInt32LE(&FOut[At], V); }

private:
  // Where the next N bytes go: the string is grown ahead in large steps, so
  // that a field costs a store, not a call.
  char* Room(size_t N) {
    // FUsed stays at or below the string's length, so the subtraction cannot wrap. With length
    // 100, 98 used and N = 4, two bytes are free and Grow is called.
    if (N > FOut.size() - FUsed) [[unlikely]]
      Grow(N);
    return FOut.data() + FUsed;
  }
  // At least doubles, so the total copying stays in proportion to the output. Length 100 with 98
  // used and N = 4 grows to max(200, 98 + 4 + 4096) = 4198.
  [[gnu::noinline]] void Grow(size_t N) { FOut.resize(std::max(FOut.size() * 2, FUsed + N + 4096)); }
  std::string& FOut;
  size_t FUsed;
};

// Has the same field methods as TBufferWriter, so one set of Put templates serves both. It offers
// no Size or PatchI32, which the page encoder needs, so whole pages are coded through the buffer
// writer.
class TStreamWriter {
public:
  explicit TStreamWriter(TRLStream& S) : FS(S) {}
  void Bytes(const void* P, size_t N) { FS.Write(P, N); }
  void U8(uint8_t V) { FS.WriteByte(V); }
  void U16(uint16_t V) { FS.WriteUInt16(V); }
  void I32(int32_t V) { FS.WriteInt32(V); }
  void Str(const std::string& S) { FS.WriteString(S); }
  void Strs(const std::vector<std::string>& L) { FS.WriteStrings(L); }

private:
  TRLStream& FS;
};

// Every read is checked against the end of the buffer, as the stream reads are.
class TBufferReader {
public:
  // Borrows the bytes: they must stay in place and unchanged while the reader is in use.
  TBufferReader(const char* Begin, const char* End) : FP(Begin), FEnd(End) {}
  int64_t Remaining() const { return FEnd - FP; }
  const char* Pos() const { return FP; }
  // Reports the end instead of throwing, so that the signature loop in DecodeSurface can stop on
  // short input and let its comparison fail.
  bool TryU8(char& C) {
    if (FP == FEnd) return false;
    C = *FP++;
    return true;
  }
  [[gnu::always_inline]] void Bytes(void* Out, size_t N) {
    Need(N);
    std::memcpy(Out, FP, N);
    FP += N;
  }
  [[gnu::always_inline]] uint8_t U8() {
    Need(1);
    return static_cast<uint8_t>(*FP++);
  }
  [[gnu::always_inline]] uint16_t U16() {
    Need(2);
    const auto* B = reinterpret_cast<const unsigned char*>(FP);
    FP += 2;
    // The bytes are taken as unsigned so that a high byte is not sign-extended: 34 F2 gives
    // 0xF234.
    return static_cast<uint16_t>(B[0] | B[1] << 8);
  }
  [[gnu::always_inline]] int32_t I32() {
    Need(4);
    const int32_t V = GetInt32LE(FP);
    FP += 4;
    return V;
  }
  // An int32 length and that many bytes; a length beyond the buffer is damage.
  std::string Str() {
    const int32_t Len = I32();
    if (Len < 0 || Len > Remaining()) throw ERLError(kRLFileCorrupted);
    std::string R(FP, static_cast<size_t>(Len));
    FP += Len;
    return R;
  }
  std::vector<std::string> Strs() {
    const int32_t Count = I32();
    // Each string needs at least its four length bytes, so with 40 bytes left a count of 10 passes
    // and 11 is damage. Checking before reserve keeps a damaged count from asking for a huge
    // allocation, and the 64-bit product cannot overflow.
    if (Count < 0 || static_cast<int64_t>(Count) * 4 > Remaining()) throw ERLError(kRLFileCorrupted);
    std::vector<std::string> R;
    R.reserve(static_cast<size_t>(Count));
    for (int32_t I = 0; I < Count; ++I) R.push_back(Str());
    return R;
  }
  void Skip(int32_t N) { FP += N; }  // N checked by the caller

private:
  void Need(size_t N) const {
    // Compares sizes rather than computing FP + N, since a pointer beyond the buffer's end must
    // not even be formed.
    if (N > static_cast<size_t>(FEnd - FP)) [[unlikely]]
      Corrupted();
  }
  [[noreturn, gnu::noinline, gnu::cold]] static void Corrupted() { throw ERLError(kRLFileCorrupted); }
  const char* FP;
  const char* FEnd;
};

// Stream counterpart of TBufferReader for the Get templates. Remaining needs a stream that knows
// its size and position, and Skip needs one that can seek.
class TStreamReader {
public:
  explicit TStreamReader(TRLStream& S) : FS(S) {}
  int64_t Remaining() const { return FS.Size() - FS.Position(); }
  bool TryU8(char& C) { return FS.Read(&C, 1) == 1; }
  void Bytes(void* Out, size_t N) { FS.ReadExact(Out, N); }
  uint8_t U8() { return FS.ReadByte(); }
  uint16_t U16() { return FS.ReadUInt16(); }
  int32_t I32() { return FS.ReadInt32(); }
  std::string Str() { return FS.ReadString(); }
  std::vector<std::string> Strs() { return FS.ReadStrings(); }
  void Skip(int32_t N) { FS.Seek(FS.Position() + N); }

private:
  TRLStream& FS;
};

template <class W>
void PutColor(W& Out, const TRLMetaColor& C) {
  const uint8_t B[3] = {C.Red, C.Green, C.Blue};
  Out.Bytes(B, 3);
}

template <class R>
TRLMetaColor GetColor(R& In) {
  uint8_t B[3];
  In.Bytes(B, 3);
  return TRLMetaColor{B[0], B[1], B[2]};
}

template <class W>
void PutPoint(W& Out, const TPoint& P) {
  Out.I32(P.X);
  Out.I32(P.Y);
}

template <class R>
TPoint GetPoint(R& In) {
  TPoint P;
  P.X = In.I32();
  P.Y = In.I32();
  return P;
}

template <class W>
void PutPoints(W& Out, const TRLMetaPointArray& Points) {
  Out.I32(static_cast<int32_t>(Points.size()));
  for (const TPoint& P : Points) PutPoint(Out, P);
}

template <class R>
void GetPoints(R& In, TRLMetaPointArray& Points) {
  const int32_t Count = In.I32();
  // A point takes eight bytes, so with 80 bytes left 10 points pass and 11 are refused, before
  // resize allocates anything.
  if (Count < 0 || static_cast<int64_t>(Count) * 8 > In.Remaining()) throw ERLError(kRLFileCorrupted);
  Points.resize(static_cast<size_t>(Count));
  for (TPoint& P : Points) P = GetPoint(In);
}

template <class W>
void PutPen(W& Out, const TRLMetaPen& P) {
  // Nine bytes gathered for a single write: colour at 0 to 2, mode at 3, style at 4 and width at 5
  // to 8. GetPen reads the same order field by field.
  uint8_t B[9] = {P.FColor.Red, P.FColor.Green, P.FColor.Blue, P.FMode, P.FStyle};
  PutInt32LE(B + 5, P.FWidth);
  Out.Bytes(B, 9);
}

template <class R>
void GetPen(R& In, TRLMetaPen& P) {
  P.FColor = GetColor(In);
  P.FMode = In.U8();
  P.FStyle = In.U8();
  P.FWidth = In.I32();
}

template <class W>
void PutBrush(W& Out, const TRLMetaBrush& B) {
  const uint8_t Bytes[4] = {B.FColor.Red, B.FColor.Green, B.FColor.Blue, B.FStyle};
  Out.Bytes(Bytes, 4);
}

template <class R>
void GetBrush(R& In, TRLMetaBrush& B) {
  B.FColor = GetColor(In);
  B.FStyle = In.U8();
}

// Twenty-two bytes. The font's name is not among them: FNameIndex has a meaning only together with
// the font table of the page the object belongs to.
template <class W>
void PutFont(W& Out, const TRLMetaFont& F) {
  Out.I32(F.FPixelsPerInch);
  Out.U8(F.FCharset);
  PutColor(Out, F.FColor);
  Out.I32(F.FHeight);
  Out.I32(F.FNameIndex);
  Out.U8(F.FPitch);
  Out.I32(F.FSize);
  Out.U8(F.FStyle);
}

template <class R>
void GetFont(R& In, TRLMetaFont& F) {
  F.FPixelsPerInch = In.I32();
  F.FCharset = In.U8();
  F.FColor = GetColor(In);
  F.FHeight = In.I32();
  F.FNameIndex = In.I32();
  F.FPitch = In.U8();
  F.FSize = In.I32();
  F.FStyle = In.U8();
}

// Six int32 values, 24 bytes, that open the record of each kind. The owning surface and FExportTag
// are left out, being state of the running program.
template <class W>
void PutBase(W& Out, const TRLGraphicObject& O) {
  Out.I32(O.FBoundsRect.Left);
  Out.I32(O.FBoundsRect.Top);
  Out.I32(O.FBoundsRect.Right);
  Out.I32(O.FBoundsRect.Bottom);
  Out.I32(O.FGroupId);
  Out.I32(O.FTag);
}

template <class R>
void GetBase(R& In, TRLGraphicObject& O) {
  O.FBoundsRect.Left = In.I32();
  O.FBoundsRect.Top = In.I32();
  O.FBoundsRect.Right = In.I32();
  O.FBoundsRect.Bottom = In.I32();
  O.FGroupId = In.I32();
  O.FTag = In.I32();
}

// The fields of each kind after the common ones, in record order.
template <class W>
void PutFields(W& Out, const TRLPixelObject& O) { PutColor(Out, O.FColor); }
template <class R>
void GetFields(R& In, TRLPixelObject& O) { O.FColor = GetColor(In); }

template <class W>
void PutFields(W& Out, const TRLLineObject& O) {
  PutPoint(Out, O.FFromPoint);
  PutPoint(Out, O.FToPoint);
  PutPen(Out, *O.FPen);
  PutBrush(Out, *O.FBrush);
}
template <class R>
void GetFields(R& In, TRLLineObject& O) {
  O.FFromPoint = GetPoint(In);
  O.FToPoint = GetPoint(In);
  GetPen(In, *O.FPen);
  GetBrush(In, *O.FBrush);
}

// Rectangle and ellipse: pen and brush.
template <class W, class T>
void PutPenBrush(W& Out, const T& O) {
  PutPen(Out, *O.FPen);
  PutBrush(Out, *O.FBrush);
}
template <class R, class T>
void GetPenBrush(R& In, T& O) {
  GetPen(In, *O.FPen);
  GetBrush(In, *O.FBrush);
}
template <class W>
void PutFields(W& Out, const TRLRectangleObject& O) { PutPenBrush(Out, O); }
template <class R>
void GetFields(R& In, TRLRectangleObject& O) { GetPenBrush(In, O); }
template <class W>
void PutFields(W& Out, const TRLEllipseObject& O) { PutPenBrush(Out, O); }
template <class R>
void GetFields(R& In, TRLEllipseObject& O) { GetPenBrush(In, O); }

template <class W>
void PutFields(W& Out, const TRLTextObject& O) {
  // The order here is the stored format, so a change must be made in the matching GetFields as
  // well; nothing in the record names its fields.
  Out.U8(O.FAlignment);
  Out.U8(O.FLayout);
  PutPoint(Out, O.FOrigin);
  Out.U16(O.FTextFlags);
  Out.Str(O.FText);
  PutBrush(Out, *O.FBrush);
  PutFont(Out, *O.FFont);
}
template <class R>
void GetFields(R& In, TRLTextObject& O) {
  O.FAlignment = In.U8();
  O.FLayout = In.U8();
  O.FOrigin = GetPoint(In);
  O.FTextFlags = In.U16();
  O.FText = In.Str();
  GetBrush(In, *O.FBrush);
  GetFont(In, *O.FFont);
}

template <class W>
void PutFields(W& Out, const TRLFillRectObject& O) { PutBrush(Out, *O.FBrush); }
template <class R>
void GetFields(R& In, TRLFillRectObject& O) { GetBrush(In, *O.FBrush); }

template <class W>
void PutFields(W& Out, const TRLPolygonObject& O) {
  PutPenBrush(Out, O);
  PutPoints(Out, O.FPoints);
}
template <class R>
void GetFields(R& In, TRLPolygonObject& O) {
  GetPenBrush(In, O);
  GetPoints(In, O.FPoints);
}

template <class W>
void PutFields(W& Out, const TRLPolylineObject& O) {
  PutPen(Out, *O.FPen);
  PutPoints(Out, O.FPoints);
}
template <class R>
void GetFields(R& In, TRLPolylineObject& O) {
  GetPen(In, *O.FPen);
  GetPoints(In, O.FPoints);
}

template <class W>
void PutFields(W& Out, const TRLImageObject& O) {
  Out.Str(O.FData);
  Out.U8(O.FIntegralWidth ? 1 : 0);
}
template <class R>
void GetFields(R& In, TRLImageObject& O) {
  O.FData = In.Str();
  // Any non-zero byte reads as true, while PutFields writes exactly 0 or 1.
  O.FIntegralWidth = In.U8() != 0;
}

// A clip mark is fully described by the common fields, its rectangle being the bounds, so its
// record is just those 24 bytes.
template <class W>
void PutFields(W&, const TRLSetClipRectObject&) {}
template <class R>
void GetFields(R&, TRLSetClipRectObject&) {}
template <class W>
void PutFields(W&, const TRLResetClipRectObject&) {}
template <class R>
void GetFields(R&, TRLResetClipRectObject&) {}

// PutFields is picked by overload on O's static type, so O must be passed as its own class. Code
// that holds a base pointer goes through WithKind first.
template <class W, class T>
void PutObject(W& Out, const T& O) {
  PutBase(Out, O);
  PutFields(Out, O);
}
template <class R, class T>
void GetObject(R& In, T& O) {
  GetBase(In, O);
  GetFields(In, O);
}

// Calls F with the object as its own class; false for a class not of this file.
template <class TObject, class F>
bool WithKind(TObject& O, F&& Fn) {
  // Carries the constness of the base reference over to the concrete class, so saving receives
  // const objects and loading receives writable ones.
  constexpr bool Const = std::is_const_v<TObject>;
  // The pointer argument is a null tag that brings in a type and is not dereferenced; the cast
  // itself is applied to O.
  auto Cast = [&O](auto* Tag) -> decltype(auto) {
    using T = std::remove_pointer_t<decltype(Tag)>;
    using U = std::conditional_t<Const, const T, T>;
    return static_cast<U&>(O);
  };
  // These codes are stored in page records and must agree with CreateGraphicObject. A new kind
  // needs a case in both switches and its own PutFields and GetFields.
  switch (O.KindCode()) {
    case 1: Fn(Cast(static_cast<TRLPixelObject*>(nullptr))); return true;
    case 2: Fn(Cast(static_cast<TRLLineObject*>(nullptr))); return true;
    case 3: Fn(Cast(static_cast<TRLRectangleObject*>(nullptr))); return true;
    case 4: Fn(Cast(static_cast<TRLTextObject*>(nullptr))); return true;
    case 5: Fn(Cast(static_cast<TRLFillRectObject*>(nullptr))); return true;
    case 6: Fn(Cast(static_cast<TRLEllipseObject*>(nullptr))); return true;
    case 7: Fn(Cast(static_cast<TRLPolygonObject*>(nullptr))); return true;
    case 8: Fn(Cast(static_cast<TRLPolylineObject*>(nullptr))); return true;
    case 9: Fn(Cast(static_cast<TRLImageObject*>(nullptr))); return true;
    case 10: Fn(Cast(static_cast<TRLSetClipRectObject*>(nullptr))); return true;
    case 11: Fn(Cast(static_cast<TRLResetClipRectObject*>(nullptr))); return true;
    default: return false;
  }
}

// Both coordinates are rounded separately, so equal points stay equal after scaling.
TPoint ScalePoint(const TPoint& P, double XScale, double YScale) {
  return TPoint{RLRound(P.X * XScale), RLRound(P.Y * YScale)};
}

// Goes through unsigned arithmetic because signed overflow is undefined: INT32_MAX moved by 1
// becomes INT32_MIN.
inline void OffsetPoint(TPoint& P, int32_t DX, int32_t DY) {
  // Wrap rather than overflow: damaged pages may hold any coordinate.
  P.X = static_cast<int32_t>(static_cast<uint32_t>(P.X) + static_cast<uint32_t>(DX));
  P.Y = static_cast<int32_t>(static_cast<uint32_t>(P.Y) + static_cast<uint32_t>(DY));
}

// True when the whole text is one number that fits: " +12" gives 12, while "12 ", "12a" and an
// empty text fail. A number out of range fails too.
bool ParseInt(const std::string& Text, int32_t& V) {
  const char* B = Text.data();
  const char* E = B + Text.size();
  while (B < E && *B == ' ') ++B;
  // from_chars does not accept a leading plus sign or spaces, so both are stepped over by hand.
  if (B < E && *B == '+') ++B;
  auto R = std::from_chars(B, E, V);
  return R.ec == std::errc() && R.ptr == E && B != E;
}

// Same rules as ParseInt, with a full stop as the decimal sign in any locale: "210.5" is read,
// "210,5" fails because the comma is left over.
bool ParseFloat(const std::string& Text, double& V) {
  const char* B = Text.data();
  const char* E = B + Text.size();
  while (B < E && *B == ' ') ++B;
  if (B < E && *B == '+') ++B;
  auto R = std::from_chars(B, E, V, std::chars_format::general);
  return R.ec == std::errc() && R.ptr == E && B != E;
}

// Four decimals and a full stop, whatever the locale.
std::string FormatMillimetres(double V) {
  // 210 becomes "210.0000". A value with too many digits for the 64 bytes makes to_chars fail, and
  // the text then falls back to "0.0000".
  char Buf[64];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, 4);
  if (R.ec != std::errc()) return "0.0000";
  return std::string(Buf, R.ptr);
}

// Default covers a missing macro as well as one whose value is not a whole number, so callers
// cannot tell the two apart.
int32_t MacroInt(const TRLMacroList& L, const char* Name, int32_t Default) {
  std::string V;
  int32_t I;
  if (L.Find(Name, V) && ParseInt(V, I)) return I;
  return Default;
}

double MacroFloat(const TRLMacroList& L, const char* Name) {
  std::string V;
  double D;
  if (L.Find(Name, V) && ParseFloat(V, D)) return D;
  return 0;
}

}  // namespace

// ---- recorded pen, brush, font ---------------------------------------------

void TRLMetaPen::Assign(const TRLMetaPen& Source) {
  FColor = Source.FColor;
  FMode = Source.FMode;
  FStyle = Source.FStyle;
  FWidth = Source.FWidth;
}

void TRLMetaPen::Scale(double Factor) {
  // A width of 0 is kept as it is, and other widths do not drop below 1: a width of 3 scaled by
  // 0.1 rounds to 0 and is raised to 1.
  if (FWidth != 0) FWidth = std::max(1, RLRound(FWidth * Factor));
}

void TRLMetaPen::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutPen(W, *this);
}

void TRLMetaPen::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetPen(R, *this);
}

void TRLMetaBrush::Assign(const TRLMetaBrush& Source) {
  FColor = Source.FColor;
  FStyle = Source.FStyle;
}

void TRLMetaBrush::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutBrush(W, *this);
}

void TRLMetaBrush::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetBrush(R, *this);
}

void TRLMetaFont::Assign(const TRLMetaFont& Source) {
  FPixelsPerInch = Source.FPixelsPerInch;
  FCharset = Source.FCharset;
  FColor = Source.FColor;
  FHeight = Source.FHeight;
  // Copied by name because the two fonts may sit on different pages, where the same index can mean
  // different names. This may add the name to the target page's table, and it throws when either
  // font has no page or the source's index is out of range.
  SetName(Source.GetName());
  FPitch = Source.FPitch;
  FSize = Source.FSize;
  FStyle = Source.FStyle;
}

// The index may come from a stored record, so it is checked here, at use, and a bad one throws
// instead of reading outside the table.
std::string TRLMetaFont::GetName() const {
  const TRLGraphicSurface* Surface = FOwner ? FOwner->FSurface : nullptr;
  if (Surface == nullptr) throw ERLError("Font without a page");
  if (FNameIndex < 0 || static_cast<size_t>(FNameIndex) >= Surface->FFonts.size())
    throw ERLError("Font name index " + std::to_string(FNameIndex) + " out of range");
  return Surface->FFonts[static_cast<size_t>(FNameIndex)];
}

// Stores the index of an equal name already in the page's table, or appends the name and stores
// its new index.
void TRLMetaFont::SetName(const std::string& Name) {
  TRLGraphicSurface* Surface = FOwner ? FOwner->FSurface : nullptr;
  if (Surface == nullptr) throw ERLError("Font without a page");
  FNameIndex = Surface->FontIndex(Name);
}

void TRLMetaFont::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutFont(W, *this);
}

// Takes the index as stored without looking at the page's table. It fits only when that table is
// the one the font was saved with.
void TRLMetaFont::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetFont(R, *this);
}

// ---- object blocks ---------------------------------------------------------

namespace {

// Blocks of freed objects, by size in steps of 16 bytes, kept for the thread's
// next objects. Bounded, so that a thread freeing what others made does not
// hoard. Sanitizer builds allocate every object afresh, to see every misuse.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;  // clang
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif
// A size of 100 bytes falls in bucket 7, whose blocks are 112 bytes. Bucket 23, up to 368 bytes,
// is the last one pooled and larger objects go straight to the heap. Each thread keeps at most
// 4096 blocks per bucket.
constexpr size_t kStep = 16, kBuckets = 24, kMaxKept = 4096;

// Laid over the first bytes of a freed block, so the lists need no memory of their own. The
// smallest bucket, 16 bytes, has room for the pointer.
struct TFreeBlock {
  TFreeBlock* Next;
};

// Plain data: usable until the thread ends, also after the cleanup below ran.
thread_local TFreeBlock* tFree[kBuckets];
// Length of the matching list in tFree, kept in step by operator new and operator delete.
thread_local uint32_t tKept[kBuckets];
// Set once this thread's lists have been emptied for good. Objects freed later during thread exit
// then go to the heap, since nobody would empty the lists again.
thread_local bool tClosed = false;

// The value of Armed is not read: writing it is a use of the thread-local object, which makes the
// thread construct it and run its destructor at exit.
struct TBlockCleanup {
  bool Armed = false;
  ~TBlockCleanup() {
    // Set before the lists are walked, so nothing is put into them from here on.
    tClosed = true;
    for (size_t B = 0; B < kBuckets; ++B)
      while (TFreeBlock* F = tFree[B]) {
        tFree[B] = F->Next;
        ::operator delete(F);
      }
  }
};
thread_local TBlockCleanup tCleanup;

// Rounds up: 1 to 16 bytes give bucket 1, 17 to 32 give bucket 2.
inline size_t BucketOf(size_t Size) { return (Size + kStep - 1) / kStep; }

}  // namespace

// Takes the most recently freed block of the size's bucket, or allocates one. Lists belong to the
// thread, so no lock is needed.
void* TRLGraphicObject::operator new(size_t Size) {
  const size_t B = BucketOf(Size);
  if (!kPooled || B >= kBuckets) return ::operator new(Size);
  if (TFreeBlock* F = tFree[B]) {
    tFree[B] = F->Next;
    --tKept[B];
    return F;
  }
  if (!tClosed) tCleanup.Armed = true;  // registers the cleanup of this thread's blocks
  // Allocates the bucket's full size and not Size, because the block may later be reused for a
  // larger object of the same bucket.
  return ::operator new(B * kStep);
}

// Size must lead to the same bucket as it did in operator new, since the block is handed out again
// as one of that bucket's size.
void TRLGraphicObject::operator delete(void* P, size_t Size) noexcept {
  if (P == nullptr) return;
  const size_t B = BucketOf(Size);
  // Falls back to the heap for sizes that are not pooled, after the thread's cleanup and when the
  // bucket is full.
  if (!kPooled || B >= kBuckets || tClosed || tKept[B] >= kMaxKept) {
    ::operator delete(P);
    return;
  }
  tCleanup.Armed = true;  // this thread may keep blocks it did not allocate
  auto* F = static_cast<TFreeBlock*>(P);
  F->Next = tFree[B];
  tFree[B] = F;
  ++tKept[B];
}

// ---- group counter ---------------------------------------------------------

int32_t NewGroupId() { return ++gGroupId; }
int32_t CurrentGroupId() { return gGroupId; }

// ---- graphic objects -------------------------------------------------------

TRLGraphicObject::TRLGraphicObject(TRLGraphicSurface* Surface)
    : FSurface(Surface), FGroupId(gGroupId) {
  // From here on the page owns the object, so the recording methods need not free it. An object
  // made without a surface belongs to its creator.
  if (FSurface) FSurface->AddObject(this);
}

// Takes the object out of its page's list. DeleteObjects clears FSurface beforehand to skip this.
TRLGraphicObject::~TRLGraphicObject() {
  if (FSurface) FSurface->RemoveObject(this);
}

void TRLGraphicObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutBase(W, *this);
}

void TRLGraphicObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetBase(R, *this);
}

// Copies the common fields but not FSurface, so the target stays on its own page. The overrides
// call this first and then copy their own fields if Source is of their kind; from another kind
// just these common fields are taken.
void TRLGraphicObject::Assign(const TRLGraphicObject& Source) {
  FBoundsRect = Source.FBoundsRect;
  FGroupId = Source.FGroupId;
  FTag = Source.FTag;
}

void TRLGraphicObject::Offset(int32_t DX, int32_t DY) {
  TPoint TL{FBoundsRect.Left, FBoundsRect.Top}, BR{FBoundsRect.Right, FBoundsRect.Bottom};
  OffsetPoint(TL, DX, DY);
  OffsetPoint(BR, DX, DY);
  FBoundsRect = TRect{TL.X, TL.Y, BR.X, BR.Y};
}

// Each edge is rounded by itself and no width is scaled, so two objects that share an edge still
// share it afterwards.
void TRLGraphicObject::Scale(double XScale, double YScale) {
  FBoundsRect.Left = RLRound(FBoundsRect.Left * XScale);
  FBoundsRect.Top = RLRound(FBoundsRect.Top * YScale);
  FBoundsRect.Right = RLRound(FBoundsRect.Right * XScale);
  FBoundsRect.Bottom = RLRound(FBoundsRect.Bottom * YScale);
}

// NewInstance has already put the copy on Surface, which owns it; the returned pointer is for
// adjusting it.
TRLGraphicObject* TRLGraphicObject::CloneTo(TRLGraphicSurface* Surface) const {
  TRLGraphicObject* Copy = NewInstance(Surface);
  try {
    Copy->Assign(*this);
  } catch (...) {
    // The destructor takes the half-made copy off the page again. Assign can throw, for example
    // for a text whose font index is out of range.
    delete Copy;
    throw;
  }
  return Copy;
}

// pixel
void TRLPixelObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutObject(W, *this);
}
void TRLPixelObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetObject(R, *this);
}
void TRLPixelObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLPixelObject*>(&Source)) FColor = P->FColor;
}

// line
TRLLineObject::TRLLineObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLLineObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutObject(W, *this);
}
void TRLLineObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetObject(R, *this);
}
void TRLLineObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLLineObject*>(&Source)) {
    FFromPoint = P->FFromPoint;
    FToPoint = P->FToPoint;
    FPen->Assign(*P->FPen);
    FBrush->Assign(*P->FBrush);
  }
}
void TRLLineObject::Offset(int32_t DX, int32_t DY) {
  TRLGraphicObject::Offset(DX, DY);
  OffsetPoint(FFromPoint, DX, DY);
  OffsetPoint(FToPoint, DX, DY);
}
void TRLLineObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  FFromPoint = ScalePoint(FFromPoint, XScale, YScale);
  FToPoint = ScalePoint(FToPoint, XScale, YScale);
  // Pens have a single width, which follows the horizontal factor even when the vertical one
  // differs.
  FPen->Scale(XScale);
}

// rectangle
TRLRectangleObject::TRLRectangleObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLRectangleObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutObject(W, *this);
}
void TRLRectangleObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetObject(R, *this);
}
void TRLRectangleObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLRectangleObject*>(&Source)) {
    FPen->Assign(*P->FPen);
    FBrush->Assign(*P->FBrush);
  }
}
void TRLRectangleObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  FPen->Scale(XScale);
}

// text
TRLTextObject::TRLTextObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FBrush(this), FFont(this) {}
void TRLTextObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutObject(W, *this);
}
void TRLTextObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetObject(R, *this);
}
void TRLTextObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLTextObject*>(&Source)) {
    FAlignment = P->FAlignment;
    FTextFlags = P->FTextFlags;
    FBrush->Assign(*P->FBrush);
    // Needs this object and Source to be on pages, because the font's name is looked up in one
    // table and entered in the other.
    FFont->Assign(*P->FFont);
    FLayout = P->FLayout;
    FOrigin = P->FOrigin;
    FText = P->FText;
  }
}
void TRLTextObject::Offset(int32_t DX, int32_t DY) {
  TRLGraphicObject::Offset(DX, DY);
  OffsetPoint(FOrigin, DX, DY);
}
void TRLTextObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  FOrigin = ScalePoint(FOrigin, XScale, YScale);
  // The type size follows the vertical factor: size 10 at a YScale of 1.5 becomes 15. FHeight is
  // left as recorded.
  FFont->FSize = RLRound(FFont->FSize * YScale);
}

// Replaces each {Name} by its macro value, looking in the page's list before the storage's. With
// Page=3, "Page {Page} of {Total}" becomes "Page 3 of {Total}" if Total is unknown. Inserted
// values are not scanned again, so a value that holds braces cannot cause endless expansion.
std::string TRLTextObject::GetDisplayText() const {
  if (FText.find('{') == std::string::npos) return FText;  // the common case
  const TRLMacroList* PageMacros = FSurface ? &FSurface->FMacros : nullptr;
  const TRLGraphicStorage* Store = FSurface ? FSurface->FStorage : nullptr;
  // Built front to back (a replacement in place would move the tail each time),
  // and capped: a saved report is outside input, and a large value referenced
  // many times would otherwise ask for any amount of memory.
  const size_t Limit = std::max(kRLMaxDisplayText, FText.size());
  // Each reference searches both lists; many references over long lists would
  // cost their product, so past a few searches the lists are indexed once (by
  // the folded name, the page's first line of a name first, as the search finds).
  std::optional<std::unordered_map<std::string, std::string_view>> Index;
  // Counts the lookups answered by scanning the lists, and stops counting once the index exists.
  int Searches = 0;
  auto Fold = [](std::string_view Name) {
    std::string F(Name);
    // The cast to unsigned char comes first because plain char may be negative for bytes above
    // 127.
    for (char& C : F) C = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(C)));
    return F;
  };
  std::string Value;
  auto Lookup = [&](std::string_view Name) {
    // The first 32 references scan the lists and the 33rd builds the index, which then serves the
    // rest of this call. Its values are views into the macro lines, so the lists must not change
    // meanwhile.
    if (!Index && ++Searches > 32) {
      Index.emplace();
      for (const TRLMacroList* L : {PageMacros, Store ? &Store->Macros() : nullptr})
        if (L)
          for (const std::string& Line : L->Lines) {
            const size_t Eq = Line.find('=');
            // emplace leaves an existing entry alone, and that is what makes the earlier line win
            // over later ones of the same name.
            if (Eq != std::string::npos)
              Index->emplace(Fold(std::string_view(Line).substr(0, Eq)), std::string_view(Line).substr(Eq + 1));
          }
    }
    if (Index) {
      const auto It = Index->find(Fold(Name));
      if (It == Index->end()) return false;
      Value.assign(It->second);
      return true;
    }
    const std::string Key(Name);
    // Find writes Value on success, and the storage is asked only if the page has no such name.
    return (PageMacros && PageMacros->Find(Key, Value)) || (Store && Store->Macros().Find(Key, Value));
  };
  std::string Out;
  size_t P = 0;
  while (P < FText.size()) {
    const size_t Open = FText.find('{', P);
    if (Open == std::string::npos) break;
    const size_t Close = FText.find('}', Open + 1);
    if (Close == std::string::npos) break;
    const std::string_view Name(FText.data() + Open + 1, Close - Open - 1);
    const bool Found = Lookup(Name);
    // An unknown name stays as written; scanning goes on at its closing brace.
    const size_t Keep = Found ? Open : Close;
    // For "{x}{Page}" with x unknown, "{x" is copied and scanning resumes at the brace, so "}" is
    // copied ahead of the value of Page.
    Out.append(FText, P, Keep - P);
    if (Found) {
      // Tested before appending, so the text does not grow past the limit first. Limit is at least
      // the recorded text's own length, so a long text is not refused for its size alone.
      if (Out.size() + Value.size() > Limit)
        throw ERLError("A text's macro references expand to more than the limit of " +
                       std::to_string(kRLMaxDisplayText) + " bytes of expanded text (at {" +
                       std::string(Name) + "})");
      Out += Value;
      P = Close + 1;
    } else {
      P = Close;
    }
  }
  // Adds what follows the last reference, including an opening brace that has no closing one.
  Out.append(FText, P, std::string::npos);
  return Out;
}

// fill rectangle
TRLFillRectObject::TRLFillRectObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FBrush(this) {}
void TRLFillRectObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutObject(W, *this);
}
void TRLFillRectObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetObject(R, *this);
}
void TRLFillRectObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLFillRectObject*>(&Source)) FBrush->Assign(*P->FBrush);
}

// ellipse
TRLEllipseObject::TRLEllipseObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLEllipseObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutObject(W, *this);
}
void TRLEllipseObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetObject(R, *this);
}
void TRLEllipseObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLEllipseObject*>(&Source)) {
    FPen->Assign(*P->FPen);
    FBrush->Assign(*P->FBrush);
  }
}
void TRLEllipseObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  FPen->Scale(XScale);
}

// polygon
TRLPolygonObject::TRLPolygonObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLPolygonObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutObject(W, *this);
}
void TRLPolygonObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetObject(R, *this);
}
void TRLPolygonObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLPolygonObject*>(&Source)) {
    FPen->Assign(*P->FPen);
    FBrush->Assign(*P->FBrush);
    FPoints = P->FPoints;
  }
}
void TRLPolygonObject::Offset(int32_t DX, int32_t DY) {
  TRLGraphicObject::Offset(DX, DY);
  for (TPoint& P : FPoints) OffsetPoint(P, DX, DY);
}
void TRLPolygonObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  for (TPoint& P : FPoints) P = ScalePoint(P, XScale, YScale);
  FPen->Scale(XScale);
}

// polyline
TRLPolylineObject::TRLPolylineObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this) {}
void TRLPolylineObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutObject(W, *this);
}
void TRLPolylineObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetObject(R, *this);
}
void TRLPolylineObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLPolylineObject*>(&Source)) {
    FPen->Assign(*P->FPen);
    FPoints = P->FPoints;
  }
}
void TRLPolylineObject::Offset(int32_t DX, int32_t DY) {
  TRLGraphicObject::Offset(DX, DY);
  for (TPoint& P : FPoints) OffsetPoint(P, DX, DY);
}
void TRLPolylineObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  for (TPoint& P : FPoints) P = ScalePoint(P, XScale, YScale);
  FPen->Scale(XScale);
}

// image
void TRLImageObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  PutObject(W, *this);
}
void TRLImageObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  GetObject(R, *this);
}
void TRLImageObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLImageObject*>(&Source)) {
    FData = P->FData;
    FIntegralWidth = P->FIntegralWidth;
  }
}

// Makes an empty object that Surface owns. Null for an unknown code lets DecodeSurface step over
// records of kinds it does not know.
TRLGraphicObject* CreateGraphicObject(uint8_t Kind, TRLGraphicSurface* Surface) {
  switch (Kind) {
    case 1: return new TRLPixelObject(Surface);
    case 2: return new TRLLineObject(Surface);
    case 3: return new TRLRectangleObject(Surface);
    case 4: return new TRLTextObject(Surface);
    case 5: return new TRLFillRectObject(Surface);
    case 6: return new TRLEllipseObject(Surface);
    case 7: return new TRLPolygonObject(Surface);
    case 8: return new TRLPolylineObject(Surface);
    case 9: return new TRLImageObject(Surface);
    case 10: return new TRLSetClipRectObject(Surface);
    case 11: return new TRLResetClipRectObject(Surface);
    default: return nullptr;
  }
}

// ---- pictures --------------------------------------------------------------

namespace {

// Encodes in memory. Bytes is declared before Buffer because the buffer writes into it and must be
// destroyed first. Throws when Qt cannot write the format.
std::string EncodeImage(const QImage& Image, const char* Format) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  if (!Image.save(&Buffer, Format)) throw ERLError(std::string("Cannot encode picture as ") + Format);
  return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

}  // namespace

// The result is a three-letter tag followed by the encoded picture. "NIL" stands for no picture,
// and StringToGraphic turns it back into an empty graphic because it matches neither tag.
std::string GraphicToString(const TGraphic& Graphic) {
  if (Graphic.Kind == TGraphic::gkNone || Graphic.Image.isNull()) return "NIL";
  if (Graphic.Kind == TGraphic::gkBitmap) return "BMP" + EncodeImage(Graphic.Image, "BMP");
  if (Graphic.Kind == TGraphic::gkIcon) return "ICO" + EncodeImage(Graphic.Image, "ICO");
  // Any other picture is drawn onto a plain bitmap of its size.
  QImage Bitmap(Graphic.Image.size(), QImage::Format_RGB32);
  // A new QImage holds undefined pixels, which would show through the transparent parts of the
  // picture.
  Bitmap.fill(Qt::white);
  {
    // The inner block ends the painter before the bitmap is encoded below.
    QPainter Painter(&Bitmap);
    Painter.drawImage(0, 0, Graphic.Image);
  }
  return "BMP" + EncodeImage(Bitmap, "BMP");
}

// Text that is too short or has another tag gives an empty graphic without an error. A known tag
// followed by bytes that do not decode throws.
TGraphic StringToGraphic(const std::string& Data) {
  TGraphic G;
  if (Data.size() < 3) return G;
  const char* Format;
  TGraphic::TKind Kind;
  if (Data.compare(0, 3, "BMP") == 0) {
    Format = "BMP";
    Kind = TGraphic::gkBitmap;
  } else if (Data.compare(0, 3, "ICO") == 0) {
    Format = "ICO";
    Kind = TGraphic::gkIcon;
  } else {
    return G;
  }
  const char* const Invalid = Kind == TGraphic::gkBitmap ? "Bitmap image is not valid" : "Icon image is not valid";
  // fromRawData does not copy, so Data must outlive Bytes and the reader; both end with this call.
  // The length is capped at INT32_MAX.
  QByteArray Bytes = QByteArray::fromRawData(Data.data() + 3,
                                             static_cast<qsizetype>(std::min<size_t>(Data.size() - 3, INT32_MAX)));
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::ReadOnly);
  QImageReader Reader(&Buffer, Format);
  // A few bytes of header can declare any size, and the reader allocates it
  // whole: a picture of a saved report is held to kRLMaxPicturePixels before it
  // is decoded.
  const QSize Size = Reader.size();
  // The product is taken in 64 bits so that large sides cannot wrap below the limit. A reader that
  // cannot tell the size in advance is caught by the same test after decoding.
  if (Size.isValid() && int64_t{Size.width()} * Size.height() > kRLMaxPicturePixels)
    throw ERLError(std::string(Invalid) + ": " + std::to_string(Size.width()) + " x " +
                   std::to_string(Size.height()) + " pixels, more than the limit of " +
                   std::to_string(kRLMaxPicturePixels));
  QImage Image;
  if (!Reader.read(&Image) || int64_t{Image.width()} * Image.height() > kRLMaxPicturePixels)
    throw ERLError(Invalid);
  G.Kind = Kind;
  G.Image = std::move(Image);
  return G;
}

// ---- macro lists -----------------------------------------------------------

bool TRLMacroList::Find(const std::string& Name, std::string& Value) const {
  for (const std::string& Line : Lines) {
    size_t Eq = Line.find('=');
    // Comparing lengths first skips most text comparisons. The name ends at the first equals sign,
    // so "A=b=c" has the name A and the value "b=c".
    if (Eq == std::string::npos || Eq != Name.size()) continue;
    if (AnsiSameText(std::string_view(Line).substr(0, Eq), Name)) {
      Value.assign(Line, Eq + 1, std::string::npos);
      return true;
    }
  }
  return false;
}

// Empty both for a missing name and for an empty value.
std::string TRLMacroList::Value(const std::string& Name) const {
  std::string V;
  Find(Name, V);
  return V;
}

// Changes the first line whose name matches without regard to case, or appends a new one. An empty
// value removes the line, so an empty setting is stored as no line.
void TRLMacroList::SetValue(const std::string& Name, const std::string& Value) {
  for (size_t I = 0; I < Lines.size(); ++I) {
    size_t Eq = Lines[I].find('=');
    // A line without an equals sign gives npos, which no name's length can equal, so it needs no
    // test of its own.
    if (Eq == Name.size() && AnsiSameText(std::string_view(Lines[I]).substr(0, Eq), Name)) {
      if (Value.empty())
        Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(I));
      else
        Lines[I] = Name + "=" + Value;
      return;
    }
  }
  if (!Value.empty()) Lines.push_back(Name + "=" + Value);
}

// ---- page surface ----------------------------------------------------------

TRLGraphicSurface::TRLGraphicSurface() {
  FFont.Color = clBlack;
  FBrush.Color = clWhite;
  FBrush.Style = bsSolid;
  FPen.Color = clBlack;
}

TRLGraphicSurface::~TRLGraphicSurface() {
  // Takes the page out of its storage's cache first, so that the cache is not left with a pointer
  // to a destroyed page.
  SetStorage(nullptr);
  DeleteObjects();
}

// Clearing FSurface keeps each destructor from calling RemoveObject, which would erase from the
// vector while it is being walked.
void TRLGraphicSurface::DeleteObjects() {
  for (TRLGraphicObject* O : FObjects) {
    O->FSurface = nullptr;  // no need to leave a list that is going away
    delete O;
  }
  FObjects.clear();
}

// The recording methods call this, so a page opens at its first drawing call, and further calls do
// nothing. The starting clip is the whole page, so the page's size must be set before.
void TRLGraphicSurface::Open() {
  if (FOpened) return;
  FOpened = true;
  FClipRect = TRect{0, 0, FWidth, FHeight};
  FClipStack.clear();
}

void TRLGraphicSurface::Close() { FOpened = false; }

// Objects go before the font table they index. The page keeps its width and height, and is marked
// modified so that a cached page is stored again in its emptied state.
void TRLGraphicSurface::Clear() {
  DeleteObjects();
  FFonts.clear();
  FMacros.Lines.clear();
  FModified = true;
}

// Does nothing when the object is not in the list. The order of the others is kept, because it is
// the order of drawing.
void TRLGraphicSurface::RemoveObject(TRLGraphicObject* Object) {
  // Objects are usually freed last-first; search from the back.
  for (size_t I = FObjects.size(); I-- > 0;)
    if (FObjects[I] == Object) {
      FObjects.erase(FObjects.begin() + static_cast<std::ptrdiff_t>(I));
      return;
    }
}

int TRLGraphicSurface::TextWidth(const std::string& Text) const { return RLTextWidth(FFont, Text); }
int TRLGraphicSurface::TextHeight(const std::string& Text) const { return RLTextHeight(FFont, Text); }

// Leaves the old storage's cache but does not enter the new one's: AddToCache does that
// separately.
void TRLGraphicSurface::SetStorage(TRLGraphicStorage* Storage) {
  if (Storage == FStorage) return;
  if (FStorage) FStorage->RemoveFromCache(this);
  FStorage = Storage;
}

namespace {

// Writes the signature, size, macro lines, font names and object count, then for each object a
// kind byte, an int32 size and its fields. A pixel has 24 common bytes and 3 of colour, so its
// size field is 27 and it takes 32 bytes in all.
void EncodeSurface(TBufferWriter& Out, const TRLGraphicSurface& S) {
  Out.Bytes(kRLSurfaceSignature, kRLSignatureLength);
  Out.I32(S.FWidth);
  Out.I32(S.FHeight);
  Out.Strs(S.FMacros.Lines);
  Out.Strs(S.FFonts);
  Out.I32(static_cast<int32_t>(S.FObjects.size()));
  for (const TRLGraphicObject* O : S.FObjects) {
    Out.U8(O->KindCode());
    const size_t SizeAt = Out.Size();
    // Holds the place of the size, which is known once the fields are written.
    Out.I32(0);
    if (!WithKind(*O, [&Out](const auto& Known) { PutObject(Out, Known); })) {
      TRLMemoryStream Other;  // a class from elsewhere codes itself
      O->SaveToStream(Other);
      Out.Bytes(Other.Data().data(), Other.Data().size());
    }
    // The size leaves out its own four bytes: with the field at 100 and 27 bytes of fields,
    // Out.Size() is 131 and 131 - 100 - 4 = 27.
    Out.PatchI32(SizeAt, static_cast<int32_t>(Out.Size() - SizeAt - 4));
  }
}

template <class R>
void DecodeSurface(R& In, TRLGraphicSurface& S) {
  // The page is emptied before anything is read, so after a failure it holds what was decoded up
  // to then and not its former content.
  S.Clear();
  char Sig[20];
  size_t N = 0;
  // Reads through the 0x1A byte that closes a signature, or stops at 20 bytes or the end of the
  // input.
  while (N < sizeof Sig) {
    char C;
    if (!In.TryU8(C)) break;
    Sig[N++] = C;
    if (C == '\x1A') break;
  }
  // The length is tested first, so memcmp looks just at bytes that were read.
  if (N != kRLSignatureLength || std::memcmp(Sig, kRLSurfaceSignature, kRLSignatureLength) != 0)
    throw ERLError(kRLFileCorrupted);
  S.FWidth = In.I32();
  S.FHeight = In.I32();
  S.FMacros.Lines = In.Strs();
  // Appended one by one and not through FontIndex, which would merge names that differ in case and
  // so shift the indexes stored in the text objects.
  for (std::string& F : In.Strs()) S.FFonts.push_back(std::move(F));
  const int32_t Count = In.I32();
  // Every object record takes at least its kind byte and size.
  if (Count < 0 || static_cast<int64_t>(Count) * 5 > In.Remaining()) throw ERLError(kRLFileCorrupted);
  // CreateGraphicObject adds each object to this list through the constructor, so the room is made
  // once in advance.
  S.FObjects.reserve(S.FObjects.size() + static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) {
    const uint8_t Kind = In.U8();
    const int32_t Size = In.I32();
    TRLGraphicObject* O = CreateGraphicObject(Kind, &S);
    // The stored size is what allows an unknown kind to be stepped over; it is checked because
    // Skip relies on its caller. Known kinds are read by their own fields.
    if (O == nullptr) {
      if (Size < 0 || Size > In.Remaining()) throw ERLError(kRLFileCorrupted);
      In.Skip(Size);
      continue;
    }
    // A failure leaves O in the list; Clear or the destructor frees it.
    WithKind(*O, [&In](auto& Known) { GetObject(In, Known); });
  }
  // The page now equals its stored record, so the cache can drop it without writing it again.
  S.FModified = false;
}

}  // namespace

void TRLGraphicSurface::SaveToStream(TRLStream& S) const {
  // Appended in place to a memory stream (the page store's record buffer), else
  // coded in memory and written in one call.
  auto* M = dynamic_cast<TRLMemoryStream*>(&S);
  // Appending is right just when the stream stands at its end; anywhere else the write has to
  // overwrite, and that is left to Write below.
  if (M && M->Position() == M->Size()) {
    TBufferWriter Out(M->Data());
    EncodeSurface(Out, *this);
    Out.Finish();
    // The writer worked on the stream's string directly, so the position has to be moved by hand.
    // Finish comes first, as the size would otherwise include spare bytes.
    M->Seek(M->Size());
    return;
  }
  std::string Bytes;
  TBufferWriter Out(Bytes);
  EncodeSurface(Out, *this);
  Out.Finish();
  S.Write(Bytes.data(), Bytes.size());
}

void TRLGraphicSurface::LoadFromStream(TRLStream& S) {
  auto* M = dynamic_cast<TRLMemoryStream*>(&S);
  if (M == nullptr) {
    TStreamReader In(S);
    DecodeSurface(In, *this);
    return;
  }
  // Decoded straight from the memory stream's bytes; the stream ends up where
  // reading stopped, as with field by field reads.
  const std::string& Data = M->Data();
  // A stream may stand beyond its end, and the clamp keeps the start pointer inside the data.
  const size_t Start = std::min(static_cast<size_t>(M->Position()), Data.size());
  TBufferReader In(Data.data() + Start, Data.data() + Data.size());
  // Done in a destructor so that the stream's position is also moved when decoding throws. It is
  // declared after In, so In still exists when it runs.
  struct TAdvance {
    TRLMemoryStream& Stream;
    const TBufferReader& Reader;
    const char* Begin;
    size_t Start;
    ~TAdvance() { Stream.Seek(static_cast<int64_t>(Start + static_cast<size_t>(Reader.Pos() - Begin))); }
  } Advance{*M, In, Data.data() + Start, Start};
  DecodeSurface(In, *this);
}

// The pattern of the recording methods: open the page, mark it modified, create an object that the
// page owns at once, then copy in the brush, pen or font in force. Later changes to the page's
// brush do not alter what was recorded.
void TRLGraphicSurface::FillRect(const TRect& R) {
  Open();
  FModified = true;
  auto* O = new TRLFillRectObject(this);
  O->FBoundsRect = R;
  ToMetaBrush(FBrush, *O->FBrush);
}

void TRLGraphicSurface::Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  Open();
  FModified = true;
  auto* O = new TRLRectangleObject(this);
  O->FBoundsRect = TRect{Left, Top, Right, Bottom};
  ToMetaPen(FPen, *O->FPen);
  ToMetaBrush(FBrush, *O->FBrush);
}

void TRLGraphicSurface::Polygon(const std::vector<TPoint>& Points) {
  Open();
  FModified = true;
  auto* O = new TRLPolygonObject(this);
  O->FPoints = ToMetaPointArray(Points);
  if (!Points.empty()) {
    TRect B{Points[0].X, Points[0].Y, Points[0].X, Points[0].Y};
    for (const TPoint& P : Points) {
      B.Left = std::min(B.Left, P.X);
      B.Top = std::min(B.Top, P.Y);
      B.Right = std::max(B.Right, P.X);
      B.Bottom = std::max(B.Bottom, P.Y);
    }
    // Widened by one on each side, so that a flat polygon still has width and height for tests
    // against its bounds. Points (10,10) and (50,10) give 9, 9, 51, 11. Without points the bounds
    // keep their initial value.
    O->FBoundsRect = TRect{B.Left - 1, B.Top - 1, B.Right + 1, B.Bottom + 1};
  }
  ToMetaPen(FPen, *O->FPen);
  ToMetaBrush(FBrush, *O->FBrush);
}

void TRLGraphicSurface::TextRectEx(const TRect& R, int32_t X, int32_t Y, const std::string& Text,
                                   TRLMetaTextAlignment Alignment, TRLMetaTextLayout Layout,
                                   TRLMetaTextFlags TextFlags) {
  Open();
  FModified = true;
  auto* O = new TRLTextObject(this);
  O->FBoundsRect = R;
  // Stored with its macro references unexpanded; GetDisplayText resolves them when asked, so
  // values set later still take effect.
  O->FText = Text;
  O->FOrigin = TPoint{X, Y};
  O->FAlignment = Alignment;
  O->FLayout = Layout;
  O->FTextFlags = TextFlags;
  ToMetaBrush(FBrush, *O->FBrush);
  ToMetaFont(FFont, *O->FFont);
}

void TRLGraphicSurface::Draw(int32_t X, int32_t Y, const TGraphic& Graphic, bool IntegralWidth) {
  StretchDraw(TRect{X, Y, X + Graphic.Width(), Y + Graphic.Height()}, Graphic, IntegralWidth);
}

void TRLGraphicSurface::StretchDraw(const TRect& R, const TGraphic& Graphic, bool IntegralWidth) {
  Open();
  FModified = true;
  auto* O = new TRLImageObject(this);
  O->FBoundsRect = R;
  // The picture is encoded now, so the page holds its own bytes and does not depend on Graphic
  // afterwards.
  O->FData = GraphicToString(Graphic);
  O->FIntegralWidth = IntegralWidth;
}

// Records a mark and keeps the rectangle in force on a stack, so clips can be nested. Each call
// needs a ResetClipRect.
void TRLGraphicSurface::SetClipRect(const TRect& R) {
  Open();
  FModified = true;
  auto* O = new TRLSetClipRectObject(this);
  O->FBoundsRect = R;
  PushClipRect(FClipRect);
  FClipRect = R;
}

// Refuses a reset without a matching set before anything is recorded. The mark carries the
// rectangle that is ending, and the one before it comes back into force.
void TRLGraphicSurface::ResetClipRect() {
  if (FClipStack.empty()) throw ERLError("ResetClipRect without SetClipRect");
  Open();
  FModified = true;
  auto* O = new TRLResetClipRectObject(this);
  O->FBoundsRect = FClipRect;
  PopClipRect(FClipRect);
}

void TRLGraphicSurface::PopClipRect(TRect& R) {
  if (FClipStack.empty()) throw ERLError("Clip stack is empty");
  R = FClipStack.back();
  FClipStack.pop_back();
}

void TRLGraphicSurface::CopyRect(const TRect& DestRect, const TRLGraphicSurface& Source,
                                 const TRect& SourceRect) {
  // Both sides are divisors in the scale factors below.
  if (SourceRect.Width() == 0 || SourceRect.Height() == 0)
    throw ERLError("CopyRect from an empty rectangle");
  Open();
  FModified = true;
  const double XScale = static_cast<double>(DestRect.Width()) / SourceRect.Width();
  const double YScale = static_cast<double>(DestRect.Height()) / SourceRect.Height();
  // Chosen so that the source's left edge lands on the destination's. For a source at 100 with
  // width 200 and a destination at 50 with width 100, the factor is 0.5 and the offset 50 - 50 =
  // 0, so 120 maps to 60.
  const int32_t XOffset = DestRect.Left - RLRound(SourceRect.Left * XScale);
  const int32_t YOffset = DestRect.Top - RLRound(SourceRect.Top * YScale);
  const bool Unscaled = XScale == 1.0 && YScale == 1.0;
  // Objects that merely touch the source rectangle are copied whole, and this clip cuts off what
  // sticks out.
  SetClipRect(DestRect);
  try {
    TRect Cut;
    // Indexes, not iterators: Source may be this surface.
    const size_t Count = Source.FObjects.size();
    // Count is fixed before the loop, so copies appended to this same page are not copied in turn.
    for (size_t I = 0; I < Count; ++I) {
      const TRLGraphicObject* O = Source.FObjects[I];
      if (!IntersectRect(Cut, O->FBoundsRect, SourceRect)) continue;
      TRLGraphicObject* Copy = O->CloneTo(this);
      // Scaling comes before moving because the offsets are in destination units.
      if (!Unscaled) Copy->Scale(XScale, YScale);
      Copy->Offset(XOffset, YOffset);
    }
  } catch (...) {
    // Closes the clip on failure too, so the marks on the page stay in pairs.
    ResetClipRect();
    throw;
  }
  ResetClipRect();
}

// Copies each object of Source without a clip or a choice by rectangle. CloneTo gives new objects,
// so Source is left as it was.
void TRLGraphicSurface::DrawSurface(int32_t X, int32_t Y, const TRLGraphicSurface& Source) {
  Open();
  FModified = true;
  const size_t Count = Source.FObjects.size();
  for (size_t I = 0; I < Count; ++I) Source.FObjects[I]->CloneTo(this)->Offset(X, Y);
}

namespace {
// Whether O's bounds overlap Within; without a rectangle each object counts.
bool Meets(const TRLGraphicObject* O, const TRect* Within) {
  TRect Cut;
  return !Within || IntersectRect(Cut, O->FBoundsRect, *Within);
}
}  // namespace

// Asked before MoveObjects so that a bad font index is found while both pages are still whole.
// Moving onto itself is refused, because the loop would append to the list it is walking. Texts
// outside Within do not matter, as they stay behind.
bool TRLGraphicSurface::CanMoveObjects(const TRLGraphicSurface& Source, const TRect* Within) const {
  if (&Source == this) return false;
  for (const TRLGraphicObject* O : Source.FObjects) {
    if (O->KindCode() != 4 || !Meets(O, Within)) continue;
    const int32_t I = static_cast<const TRLTextObject*>(O)->FFont->FNameIndex;
    if (I < 0 || static_cast<size_t>(I) >= Source.FFonts.size()) return false;
  }
  return true;
}

// Hands the objects themselves over, with no cloning. REQUIRES: CanMoveObjects returned true for
// the same arguments, since font indexes are used here without a check.
void TRLGraphicSurface::MoveObjects(TRLGraphicSurface& Source, const TRect* Within, int32_t DX,
                                    int32_t DY) {
  std::vector<TRLGraphicObject*>& From = Source.FObjects;
  // Room for the whole source is made in advance, so push_back does not have to allocate while
  // objects are between the two lists.
  FObjects.reserve(FObjects.size() + From.size());
  size_t Kept = 0;
  for (TRLGraphicObject* O : From) {
    if (!Meets(O, Within)) {
      // Objects that stay are moved down over the gaps, in their order. Kept cannot pass the
      // reading position, so no unread entry is overwritten.
      From[Kept++] = O;
      continue;
    }
    if (O->KindCode() == 4) {
      TRLMetaFont& F = *static_cast<TRLTextObject*>(O)->FFont;
      // Index 2 of Source's table may be index 0 here, so the name is looked up there and entered
      // in this page's table.
      F.FNameIndex = FontIndex(Source.FFonts[static_cast<size_t>(F.FNameIndex)]);
    }
    O->FExportTag = 0;  // as a fresh copy
    // The destructor uses this pointer to find the list to leave, so it has to change together
    // with the ownership.
    O->FSurface = this;
    FObjects.push_back(O);
    if (DX != 0 || DY != 0) O->Offset(DX, DY);
  }
  // Drops the leftover pointers at the end without deleting anything: those objects belong to this
  // page or were moved down.
  From.resize(Kept);
  Source.FModified = true;
}

// The copying way leaves Source's objects in place, so a caller must not count on Source being
// emptied. Either way the objects stand between a clip mark for DestRect and its reset.
void TRLGraphicSurface::MoveRect(const TRect& DestRect, TRLGraphicSurface& Source, const TRect& SourceRect) {
  // Scaled copies, and damaged font references (which the copy reports), go the copying way.
  if (SourceRect.Width() == 0 || SourceRect.Height() == 0 || DestRect.Width() != SourceRect.Width() ||
      DestRect.Height() != SourceRect.Height() || !CanMoveObjects(Source, &SourceRect)) {
    CopyRect(DestRect, Source, SourceRect);
    return;
  }
  Open();
  FModified = true;
  SetClipRect(DestRect);
  // The sizes are equal here, so the distance between the two top-left corners is the whole
  // mapping.
  MoveObjects(Source, &SourceRect, DestRect.Left - SourceRect.Left, DestRect.Top - SourceRect.Top);
  ResetClipRect();
}

void TRLGraphicSurface::MoveSurface(int32_t X, int32_t Y, TRLGraphicSurface& Source) {
  if (!CanMoveObjects(Source, nullptr)) {
    DrawSurface(X, Y, Source);
    return;
  }
  Open();
  FModified = true;
  MoveObjects(Source, nullptr, X, Y);
}

// Finds a row at or above NearRow that cuts through no text marked to be kept whole. From 100, a
// text from 90 to 110 moves it to 90, and one from 80 to 95 then to 80. False when no such row is
// found below the page's top.
bool TRLGraphicSurface::FindFreeRow(int32_t NearRow, int32_t& FreeRow) const {
  FreeRow = NearRow;
  bool Changed;
  do {
    Changed = false;
    for (const TRLGraphicObject* O : FObjects) {
      if (O->KindCode() != 4) continue;
      auto* T = static_cast<const TRLTextObject*>(O);
      if ((T->FTextFlags & MetaTextFlagKeepWhole) == 0) continue;
      // A row exactly on a text's top or bottom edge does not cut it. Each change makes FreeRow
      // smaller, so the loop ends, and it repeats because a move upwards can enter a text already
      // tested.
      if (T->FBoundsRect.Top < FreeRow && FreeRow < T->FBoundsRect.Bottom) {
        FreeRow = T->FBoundsRect.Top;
        Changed = true;
      }
    }
  } while (Changed && FreeRow > 0);
  return FreeRow > 0;
}

// Page settings are kept as macro lines, so they are saved with the page and texts can refer to
// them, as in {Orientation}. A missing or unreadable value counts as 1.
TRLMetaOrientation TRLGraphicSurface::Orientation() const {
  return static_cast<TRLMetaOrientation>(MacroInt(FMacros, "Orientation", 1));
}
void TRLGraphicSurface::SetOrientation(TRLMetaOrientation V) { FMacros.SetValue("Orientation", std::to_string(V)); }
double TRLGraphicSurface::PaperWidth() const { return MacroFloat(FMacros, "PaperWidth"); }
// Kept as text with four decimals, so the value read back is rounded to 0.0001 mm.
void TRLGraphicSurface::SetPaperWidth(double Millimetres) { FMacros.SetValue("PaperWidth", FormatMillimetres(Millimetres)); }
double TRLGraphicSurface::PaperHeight() const { return MacroFloat(FMacros, "PaperHeight"); }
void TRLGraphicSurface::SetPaperHeight(double Millimetres) { FMacros.SetValue("PaperHeight", FormatMillimetres(Millimetres)); }

// Names that differ just in case share an entry, in the spelling that came first. New names go to
// the end, so indexes already handed out stay valid.
int32_t TRLGraphicSurface::FontIndex(const std::string& Name) {
  for (size_t I = 0; I < FFonts.size(); ++I)
    if (AnsiSameText(FFonts[I], Name)) return static_cast<int32_t>(I);
  FFonts.push_back(Name);
  return static_cast<int32_t>(FFonts.size() - 1);
}

}  // namespace folha

// ---- temporary page files --------------------------------------------------

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "pages/RLTempFiles.h"

namespace folha {
namespace {

// The page file: unnamed in the temporary folder where Linux allows, else a
// named one removed at exit or, when a kill left it, by the next run.
std::unique_ptr<TRLFileStream> CreateTempFile(TRLTempFile& File) {
  const std::string Dir = TempDirectory();
  File = CreateScratchFile(Dir, "~fr", ".tmp", true);
  // An unnamed file has no path, so the stream gets a description with the folder instead.
  return std::make_unique<TRLFileStream>(File.Fd, File.Name.empty() ? "the temporary page file in " + Dir : File.Path);
}

}  // namespace

// ---- page store ------------------------------------------------------------

namespace {
// Decoded pages held in memory at one time; the others exist as records in the temporary file.
constexpr size_t kMaxCache = 5;

int32_t CheckedPosition(int64_t P) {
  // Page positions are stored as int32 in the report file, so positions beyond 2147483647 cannot
  // be written.
  if (P > INT32_MAX) throw ERLError("The report is too large for the native report file");
  return static_cast<int32_t>(P);
}
}  // namespace

TRLGraphicStorage::TRLGraphicStorage(const void* Owner) : FOwner(Owner) {}

TRLGraphicStorage::~TRLGraphicStorage() {
  // Set before the users are told: one that answers with RemoveReference then returns at once
  // instead of deleting the storage a second time.
  FDestroying = true;
  std::vector<TRLStorageUser*> Users;
  // The list is emptied by the swap, so calls made by the users cannot change the vector being
  // walked.
  Users.swap(FReferences);
  for (TRLStorageUser* U : Users) U->StorageDestroyed(this);
  FreeCache();
  if (FTempStream) {
    // The stream is closed before a named file is removed.
    FTempStream.reset();  // an unnamed file ends here
    RemoveScratchFile(FTempFile);
  }
}

// The owner is not listed, as it decides the storage's life itself. A user added twice is listed
// once, so one RemoveReference releases it.
void TRLGraphicStorage::AddReference(TRLStorageUser* User) {
  if (User == nullptr || static_cast<const void*>(User) == FOwner) return;
  if (std::find(FReferences.begin(), FReferences.end(), User) == FReferences.end())
    FReferences.push_back(User);
}

void TRLGraphicStorage::RemoveReference(TRLStorageUser* User) {
  if (FDestroying) return;
  auto It = std::find(FReferences.begin(), FReferences.end(), User);
  if (It == FReferences.end()) return;
  FReferences.erase(It);
  // A storage without an owner ends with its last user, so the caller must not touch it after this
  // call.
  if (FOwner == nullptr && FReferences.empty()) delete this;
}

// Takes over Surface even on failure, when it is deleted before the exception goes on. Storing
// comes before caching, because that is what gives the page its index.
void TRLGraphicStorage::Add(TRLGraphicSurface* Surface) {
  try {
    Surface->SetStorage(this);
    StorePage(Surface);
    AddToCache(Surface);
  } catch (...) {
    RemoveFromCache(Surface);
    delete Surface;
    throw;
  }
}

// Modified pages in the cache are dropped without being stored, and page pointers handed out
// earlier become invalid.
void TRLGraphicStorage::Clear() {
  if (FTempStream) {
    FTempStream->Truncate(0);
    FTempStream->Seek(0);
  }
  FPageOffsets.clear();
  FreeCache();
  FMacros.Lines.clear();
}

// Null with the reason in FLastError if the page cannot be had. The storage owns the result, and
// bringing in further pages may evict and free it, so it should not be held for long.
TRLGraphicSurface* TRLGraphicStorage::Pages(int Index) {
  FLastError.clear();
  for (TRLGraphicSurface* S : FCache)
    if (S->FPageIndex == Index) return S;
  TRLGraphicSurface* S = LoadPage(Index);
  if (S == nullptr) return nullptr;
  try {
    // Making room may have to write another page to the file, so this can fail although the page
    // itself was read.
    AddToCache(S);
  } catch (const std::exception& E) {
    FLastError = "Page " + std::to_string(Index + 1) + " could not be kept: " + E.what();
    delete S;
    return nullptr;
  }
  return S;
}

// Reads a page without caching it, so the caller owns the result. Errors become null and a text in
// FLastError, with page numbers counted from 1.
TRLGraphicSurface* TRLGraphicStorage::LoadPage(int Index) {
  if (Index < 0 || Index >= PageCount()) {
    FLastError = "Page " + std::to_string(Index + 1) + " does not exist (the report has " +
                 std::to_string(PageCount()) + " pages)";
    return nullptr;
  }
  auto* S = new TRLGraphicSurface;
  S->FStorage = this;
  S->FPageIndex = Index;
  try {
    RetrievePage(S);
  } catch (const std::exception& E) {
    FLastError = "Page " + std::to_string(Index + 1) + " could not be read back: " + E.what();
    // The page was not cached yet, so its destructor has no cache to leave.
    S->FStorage = nullptr;
    delete S;
    return nullptr;
  }
  return S;
}

void TRLGraphicStorage::RetrievePage(TRLGraphicSurface* Surface) {
  if (!FTempStream) throw ERLError("No temporary file");
  // at() throws for an index outside the table, and LoadPage turns that into its error text.
  const int64_t Offset = FPageOffsets.at(static_cast<size_t>(Surface->FPageIndex));
  FTempStream->Seek(Offset);
  const int32_t Size = FTempStream->ReadInt32();
  // Tested before the buffer is resized, so a damaged size cannot ask for a huge allocation.
  if (Size < 0 || Size > FTempStream->Size() - FTempStream->Position()) throw ERLError(kRLFileCorrupted);
  // One read for the whole record; the surface is decoded from memory.
  std::string& Bytes = FPageBuffer.Data();
  Bytes.resize(static_cast<size_t>(Size));
  FTempStream->ReadExact(Bytes.data(), Bytes.size());
  // The buffer is shared with StorePage and reused from page to page, so its position may be left
  // over from earlier use.
  FPageBuffer.Seek(0);
  Surface->LoadFromStream(FPageBuffer);
}

// Drops the page that entered first, whatever was used last, because a hit in Pages does not
// reorder the list.
void TRLGraphicStorage::AddToCache(TRLGraphicSurface* Surface) {
  if (FCache.size() >= kMaxCache) {
    TRLGraphicSurface* First = FCache.front();
    if (First->FModified) StorePage(First);  // before it leaves: a failure keeps it cached
    FCache.erase(FCache.begin());
    First->FStorage = nullptr;
    delete First;
  }
  FCache.push_back(Surface);
}

// The page leaves the list and loses its storage before it is deleted, so its destructor does not
// reach back into the cache. Unsaved changes are lost; FlushCache has to run first to keep them.
void TRLGraphicStorage::FreeCache() {
  while (!FCache.empty()) {
    TRLGraphicSurface* S = FCache.back();
    FCache.pop_back();
    S->FStorage = nullptr;
    delete S;
  }
}

// Forgets the page without deleting it; the caller decides what becomes of it.
void TRLGraphicStorage::RemoveFromCache(TRLGraphicSurface* Surface) {
  auto It = std::find(FCache.begin(), FCache.end(), Surface);
  if (It != FCache.end()) FCache.erase(It);
}

void TRLGraphicStorage::FlushCache() {
  for (TRLGraphicSurface* S : FCache)
    if (S->FModified) StorePage(S);
}

// Appends a new record even for a page stored before, then points the table at it. The older
// record stays in the file with nothing referring to it until Clear truncates the file.
void TRLGraphicStorage::StorePage(TRLGraphicSurface* Surface) {
  if (!FTempStream) FTempStream = CreateTempFile(FTempFile);
  // Serialise into memory first: one append per page, and a failed write leaves
  // the page table untouched.
  FPageBuffer.Clear();
  // Holds the place of the record's size. It also leaves the stream at its end, so the surface is
  // encoded straight into this buffer.
  FPageBuffer.WriteInt32(0);
  Surface->SaveToStream(FPageBuffer);
  // The four bytes of the size field are not part of the size.
  const int64_t RecordSize = FPageBuffer.Size() - 4;
  if (RecordSize > INT32_MAX) throw ERLError("Page too large");
  FPageBuffer.Seek(0);
  FPageBuffer.WriteInt32(static_cast<int32_t>(RecordSize));
  const int64_t P = FTempStream->Size();
  FTempStream->Seek(P);
  FTempStream->Write(FPageBuffer.Data().data(), FPageBuffer.Data().size());
  // Written out now, so that a full disk fails this Add and not some later read.
  FTempStream->Flush();
  // A page without a valid index is new and goes to the end of the table; otherwise it keeps its
  // number and just its offset changes.
  if (Surface->FPageIndex < 0 || static_cast<size_t>(Surface->FPageIndex) >= FPageOffsets.size()) {
    FPageOffsets.push_back(P);
    Surface->FPageIndex = static_cast<int32_t>(FPageOffsets.size() - 1);
  } else {
    FPageOffsets[static_cast<size_t>(Surface->FPageIndex)] = P;
  }
  // Reached after a successful write, so a page that could not be stored stays marked and is tried
  // again later.
  Surface->FModified = false;
}

// Adds a page whose record is already coded. Nothing is decoded here, so damage inside the record
// shows when the page is first loaded.
void TRLGraphicStorage::AppendPageRecord(const char* Data, int32_t Size) {
  if (Size < 0) throw ERLError(kRLFileCorrupted);
  if (!FTempStream) FTempStream = CreateTempFile(FTempFile);
  const int64_t P = FTempStream->Size();
  FTempStream->Seek(P);
  FTempStream->WriteInt32(Size);
  FTempStream->Write(Data, static_cast<size_t>(Size));
  FTempStream->Flush();  // as StorePage: a full disk fails this page, not a later read
  FPageOffsets.push_back(P);
}

void TRLGraphicStorage::SaveToStream(TRLStream& S) {
  // The pages are copied from the temporary file below, so changes that exist just in the cache
  // must reach it first.
  FlushCache();
  S.Write(kRLStorageSignature, kRLSignatureLength);
  S.WriteStrings(FMacros.Lines);
  const int32_t N = PageCount();
  S.WriteInt32(N);
  // Start of the table of page offsets. It is written as zeros to take up its space and filled in
  // at the end, so S must be able to seek.
  const int64_t T = S.Position();
  std::string Table(static_cast<size_t>(N) * 4, '\0');
  S.Write(Table.data(), Table.size());
  std::string Chunk;
  for (int32_t I = 0; I < N; ++I) {
    const int32_t At = CheckedPosition(S.Position());
    // The offset is the position in S itself and points at the record's size field.
    PutInt32LE(&Table[static_cast<size_t>(I) * 4], At);
    // The stream exists whenever N is above 0, because offsets are entered after a write to it.
    FTempStream->Seek(FPageOffsets[static_cast<size_t>(I)]);
    const int32_t Size = FTempStream->ReadInt32();
    if (Size < 0 || Size > FTempStream->Size() - FTempStream->Position())
      throw ERLError("Page " + std::to_string(I + 1) + " could not be read back: " + kRLFileCorrupted);
    S.WriteInt32(Size);
    // Copied unchanged, never decoded.
    int64_t Left = Size;
    while (Left > 0) {
      // Copied in steps of at most 1 MiB to bound the memory used: a page of 2.5 MiB takes steps
      // of 1, 1 and 0.5.
      const size_t Step = static_cast<size_t>(std::min<int64_t>(Left, 1 << 20));
      Chunk.resize(Step);
      FTempStream->ReadExact(Chunk.data(), Step);
      S.Write(Chunk.data(), Step);
      Left -= static_cast<int64_t>(Step);
    }
  }
  const int64_t End = S.Position();
  // Covers the last page, whose start was in range but whose end may not be.
  CheckedPosition(End);
  S.Seek(T);
  S.Write(Table.data(), Table.size());
  // Leaves S behind the last page, so that a caller can go on writing.
  S.Seek(End);
}

// Commit is reached after the whole report was written without an exception.
void TRLGraphicStorage::SaveToFile(const std::string& FileName) {
  TRLAtomicFile File(FileName);
  SaveToStream(File.Stream());
  File.Commit();
}

// Report settings are macro lines too, and texts can refer to them unless their own page has a
// macro of the same name.
int32_t TRLGraphicStorage::FirstPageNumber() const { return MacroInt(FMacros, "FirstPageNumber", 0); }
void TRLGraphicStorage::SetFirstPageNumber(int32_t V) { FMacros.SetValue("FirstPageNumber", std::to_string(V)); }
int32_t TRLGraphicStorage::LastPageNumber() const { return MacroInt(FMacros, "LastPageNumber", 0); }
void TRLGraphicStorage::SetLastPageNumber(int32_t V) { FMacros.SetValue("LastPageNumber", std::to_string(V)); }
TRLMetaOrientation TRLGraphicStorage::Orientation() const {
  return static_cast<TRLMetaOrientation>(MacroInt(FMacros, "Orientation", 1));
}
void TRLGraphicStorage::SetOrientation(TRLMetaOrientation V) { FMacros.SetValue("Orientation", std::to_string(V)); }
double TRLGraphicStorage::PaperWidth() const { return MacroFloat(FMacros, "PaperWidth"); }
void TRLGraphicStorage::SetPaperWidth(double Millimetres) { FMacros.SetValue("PaperWidth", FormatMillimetres(Millimetres)); }
double TRLGraphicStorage::PaperHeight() const { return MacroFloat(FMacros, "PaperHeight"); }
void TRLGraphicStorage::SetPaperHeight(double Millimetres) { FMacros.SetValue("PaperHeight", FormatMillimetres(Millimetres)); }
std::string TRLGraphicStorage::Title() const { return FMacros.Value("Title"); }
void TRLGraphicStorage::SetTitle(const std::string& V) { FMacros.SetValue("Title", V); }
// An orientation other than 1 swaps the sides: paper of 210 x 297 mm gives 297 wide and 210 high.
double TRLGraphicStorage::OrientedWidth() const { return Orientation() == 1 ? PaperWidth() : PaperHeight(); }
double TRLGraphicStorage::OrientedHeight() const { return Orientation() == 1 ? PaperHeight() : PaperWidth(); }
// Rounded once, after the conversion, so there is no rounding to whole millimetres in between. It
// is 0 while no paper size is set.
int32_t TRLGraphicStorage::OrientedPixelWidth() const { return RLRound(OrientedWidth() * kPixelsPerMillimetre); }
int32_t TRLGraphicStorage::OrientedPixelHeight() const { return RLRound(OrientedHeight() * kPixelsPerMillimetre); }

}  // namespace folha
