// SPDX-License-Identifier: GPL-3.0-or-later
// The byte layout of a page record (layout in RLPageCoding.h): the fields of
// each object kind in record order, and the surface record around them.
#include "pages/RLPageCoding.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLMetaSurface.h"

namespace folha {
namespace {

// ---- record coding ---------------------------------------------------------
// A page is written and read whole, hundreds of objects at a time: its fields
// go into one buffer and come out of one, without a virtual stream call each.
// The same coding also runs over any stream (a single object's record).

// The layout's fields over the byte buffer: its integers, and the counted
// strings (an int32 length and the bytes) of the layout.
class TBufferWriter {
public:
  explicit TBufferWriter(TRLByteBuffer& Out) : FOut(Out) {}
  void Bytes(const void* P, size_t N) { FOut.Append(P, N); }
  void U8(uint8_t V) { FOut.U8(V); }
  void U16(uint16_t V) { FOut.U16(V); }
  void I32(int32_t V) { FOut.I32(V); }
  void Str(const std::string& S) {
    if (S.size() > static_cast<size_t>(INT32_MAX)) throw ERLError(RLMsg(TRLMsg::StringTooLong));
    I32(static_cast<int32_t>(S.size()));
    Bytes(S.data(), S.size());
  }
  void Strs(const std::vector<std::string>& L) {
    if (L.size() > static_cast<size_t>(INT32_MAX)) throw ERLError(RLMsg(TRLMsg::ListTooLong));
    I32(static_cast<int32_t>(L.size()));
    for (const std::string& S : L) Str(S);
  }
  size_t Size() const { return FOut.Size(); }
  void PatchI32(size_t At, int32_t V) { FOut.PatchI32(At, V); }

private:
  TRLByteBuffer& FOut;
};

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

// Every read is checked against the bytes left, as the stream reads are.
class TBufferReader {
public:
  explicit TBufferReader(TRLByteReader& In) : FIn(In) {}
  int64_t Remaining() const { return static_cast<int64_t>(FIn.Left()); }
  bool TryU8(char& C) { return FIn.TryU8(C); }
  void Bytes(void* Out, size_t N) { FIn.Bytes(Out, N); }
  uint8_t U8() { return FIn.U8(); }
  uint16_t U16() { return FIn.U16(); }
  int32_t I32() { return FIn.I32(); }
  // An int32 length and that many bytes; a length beyond the bytes left is damage.
  std::string Str() {
    const int32_t Len = I32();
    if (Len < 0) TRLByteReader::Corrupted();
    return std::string(FIn.Take(static_cast<size_t>(Len)), static_cast<size_t>(Len));
  }
  std::vector<std::string> Strs() {
    const int32_t Count = I32();
    if (Count < 0 || static_cast<int64_t>(Count) * 4 > Remaining()) TRLByteReader::Corrupted();
    std::vector<std::string> R;
    R.reserve(static_cast<size_t>(Count));
    for (int32_t I = 0; I < Count; ++I) R.push_back(Str());
    return R;
  }
  void Skip(int32_t N) { FIn.Skip(static_cast<size_t>(N)); }  // N >= 0, checked by the caller

private:
  TRLByteReader& FIn;
};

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
  if (Count < 0 || static_cast<int64_t>(Count) * 8 > In.Remaining()) throw ERLError(kRLFileCorrupted);
  Points.resize(static_cast<size_t>(Count));
  for (TPoint& P : Points) P = GetPoint(In);
}

template <class W>
void PutPen(W& Out, const TRLMetaPen& P) {
  uint8_t B[9] = {P.FColor.Red, P.FColor.Green, P.FColor.Blue, P.FMode, P.FStyle};
  PutI32LE(B + 5, P.FWidth);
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
  PutPen(Out, O.FPen);
  PutBrush(Out, O.FBrush);
}
template <class R>
void GetFields(R& In, TRLLineObject& O) {
  O.FFromPoint = GetPoint(In);
  O.FToPoint = GetPoint(In);
  GetPen(In, O.FPen);
  GetBrush(In, O.FBrush);
}

// Rectangle and ellipse: pen and brush.
template <class W, class T>
void PutPenBrush(W& Out, const T& O) {
  PutPen(Out, O.FPen);
  PutBrush(Out, O.FBrush);
}
template <class R, class T>
void GetPenBrush(R& In, T& O) {
  GetPen(In, O.FPen);
  GetBrush(In, O.FBrush);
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
  Out.U8(O.FAlignment);
  Out.U8(O.FLayout);
  PutPoint(Out, O.FOrigin);
  Out.U16(O.FTextFlags);
  Out.Str(O.FText);
  PutBrush(Out, O.FBrush);
  PutFont(Out, O.FFont);
}
template <class R>
void GetFields(R& In, TRLTextObject& O) {
  O.FAlignment = In.U8();
  O.FLayout = In.U8();
  O.FOrigin = GetPoint(In);
  O.FTextFlags = In.U16();
  O.FText = In.Str();
  GetBrush(In, O.FBrush);
  GetFont(In, O.FFont);
}

template <class W>
void PutFields(W& Out, const TRLFillRectObject& O) { PutBrush(Out, O.FBrush); }
template <class R>
void GetFields(R& In, TRLFillRectObject& O) { GetBrush(In, O.FBrush); }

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
  PutPen(Out, O.FPen);
  PutPoints(Out, O.FPoints);
}
template <class R>
void GetFields(R& In, TRLPolylineObject& O) {
  GetPen(In, O.FPen);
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
  O.FIntegralWidth = In.U8() != 0;
}

template <class W>
void PutFields(W&, const TRLSetClipRectObject&) {}
template <class R>
void GetFields(R&, TRLSetClipRectObject&) {}
template <class W>
void PutFields(W&, const TRLResetClipRectObject&) {}
template <class R>
void GetFields(R&, TRLResetClipRectObject&) {}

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

}  // namespace

// ---- single records over a stream ------------------------------------------

void TRLGraphicObject::SaveToStream(TRLStream& S) const {
  TStreamWriter W(S);
  VisitObject(*this, [&W](const auto& Known) { PutObject(W, Known); });
}

void TRLGraphicObject::LoadFromStream(TRLStream& S) {
  TStreamReader R(S);
  VisitObject(*this, [&R](auto& Known) { GetObject(R, Known); });
}

// ---- surface record --------------------------------------------------------

namespace {

void EncodeSurface(TBufferWriter& Out, const TRLGraphicSurface& S, std::vector<size_t>* GroupIdAt) {
  Out.Bytes(kRLSurfaceSignature, kRLSignatureLength);
  Out.I32(S.FWidth);
  Out.I32(S.FHeight);
  Out.Strs(S.FMacros.Lines());
  Out.Strs(S.FFonts);
  Out.I32(static_cast<int32_t>(S.FObjects.size()));
  for (const auto& O : S.FObjects) {
    Out.U8(static_cast<uint8_t>(O->Kind()));
    const size_t SizeAt = Out.Size();
    Out.I32(0);
    // Every object's fields begin with its bounds (four numbers), then its group.
    if (GroupIdAt) GroupIdAt->push_back(Out.Size() + 16);
    VisitObject(*O, [&Out](const auto& Known) { PutObject(Out, Known); });
    Out.PatchI32(SizeAt, static_cast<int32_t>(Out.Size() - SizeAt - 4));
  }
}

template <class R>
void DecodeSurface(R& In, TRLGraphicSurface& S) {
  S.Clear();
  char Sig[20];
  size_t N = 0;
  while (N < sizeof Sig) {
    char C;
    if (!In.TryU8(C)) break;
    Sig[N++] = C;
    if (C == '\x1A') break;
  }
  if (N != kRLSignatureLength || std::memcmp(Sig, kRLSurfaceSignature, kRLSignatureLength) != 0)
    throw ERLError(kRLFileCorrupted);
  S.FWidth = In.I32();
  S.FHeight = In.I32();
  S.FMacros.SetLines(In.Strs());
  for (std::string& F : In.Strs()) S.FFonts.push_back(std::move(F));
  const int32_t Count = In.I32();
  // Every object record takes at least its kind byte and size.
  if (Count < 0 || static_cast<int64_t>(Count) * 5 > In.Remaining()) throw ERLError(kRLFileCorrupted);
  S.FObjects.reserve(S.FObjects.size() + static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) {
    const uint8_t Byte = In.U8();
    const int32_t Size = In.I32();
    TRLObjectKind Kind;
    if (!KindOfByte(Byte, Kind)) {
      if (Size < 0 || Size > In.Remaining()) throw ERLError(kRLFileCorrupted);
      In.Skip(Size);
      continue;
    }
    // Each object fills exactly the size it states (a size beyond the bytes
    // left or below zero never does): a record whose sizes and fields disagree
    // could otherwise decode while meaning something else.
    const int64_t Before = In.Remaining();
    // A failure leaves the object on the page; Clear or the destructor frees it.
    VisitKind(Kind, [&](auto Tag) { GetObject(In, S.Add(std::make_unique<typename decltype(Tag)::type>())); });
    if (Before - In.Remaining() != Size) throw ERLError(kRLFileCorrupted);
  }
  S.FModified = false;
}

}  // namespace

void EncodeSurfaceRecord(TRLByteBuffer& Out, const TRLGraphicSurface& S, std::vector<size_t>* GroupIdAt) {
  TBufferWriter W(Out);
  EncodeSurface(W, S, GroupIdAt);
}

void OffsetGroupIds(TRLByteBuffer& Record, const std::vector<size_t>& GroupIdAt, int32_t Base) {
  if (Base == 0) return;
  for (size_t At : GroupIdAt) Record.PatchI32(At, GetI32LE(Record.Data() + At) + Base);
}

void DecodeSurfaceRecord(TRLByteReader& In, TRLGraphicSurface& S) {
  TBufferReader R(In);
  DecodeSurface(R, S);
}

void TRLGraphicSurface::SaveToStream(TRLStream& S) const {
  // Coded in memory and written in one call.
  TRLByteBuffer Bytes;
  EncodeSurfaceRecord(Bytes, *this);
  S.Write(Bytes.Data(), Bytes.Size());
}

void TRLGraphicSurface::LoadFromStream(TRLStream& S) {
  // The stream ends up where the record ends.
  TStreamReader In(S);
  DecodeSurface(In, *this);
}

}  // namespace folha
