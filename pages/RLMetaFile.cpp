#include "pages/RLMetaFile.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMetaVCL.h"

namespace folha {
namespace {

const char kCorrupted[] = "File is corrupted!";
const char kSurfaceSignature[] = "RLGraphicSurface3\x1A";  // 18 bytes
constexpr size_t kSignatureLength = 18;

int32_t gGroupId = 0;

void WriteColor(TRLStream& S, const TRLMetaColor& C) {
  uint8_t B[3] = {C.Red, C.Green, C.Blue};
  S.Write(B, 3);
}

TRLMetaColor ReadColor(TRLStream& S) {
  uint8_t B[3];
  S.ReadExact(B, 3);
  return TRLMetaColor{B[0], B[1], B[2]};
}

void WriteRect(TRLStream& S, const TRect& R) {
  S.WriteInt32(R.Left);
  S.WriteInt32(R.Top);
  S.WriteInt32(R.Right);
  S.WriteInt32(R.Bottom);
}

void WritePoint(TRLStream& S, const TPoint& P) {
  S.WriteInt32(P.X);
  S.WriteInt32(P.Y);
}

TPoint ReadPoint(TRLStream& S) {
  TPoint P;
  P.X = S.ReadInt32();
  P.Y = S.ReadInt32();
  return P;
}

void WritePoints(TRLStream& S, const TRLMetaPointArray& Points) {
  S.WriteInt32(static_cast<int32_t>(Points.size()));
  for (const TPoint& P : Points) WritePoint(S, P);
}

void ReadPoints(TRLStream& S, TRLMetaPointArray& Points) {
  int32_t Count = S.ReadInt32();
  if (Count < 0 || static_cast<int64_t>(Count) * 8 > S.Size() - S.Position()) throw ERLError(kCorrupted);
  Points.resize(static_cast<size_t>(Count));
  for (TPoint& P : Points) P = ReadPoint(S);
}

// Reads an int32 length and that many bytes, refusing lengths beyond the stream.
std::string ReadCounted(TRLStream& S) { return S.ReadString(); }

TPoint ScalePoint(const TPoint& P, double XScale, double YScale) {
  return TPoint{RLRound(P.X * XScale), RLRound(P.Y * YScale)};
}

inline void OffsetPoint(TPoint& P, int32_t DX, int32_t DY) {
  // Wrap rather than overflow: damaged pages may hold any coordinate.
  P.X = static_cast<int32_t>(static_cast<uint32_t>(P.X) + static_cast<uint32_t>(DX));
  P.Y = static_cast<int32_t>(static_cast<uint32_t>(P.Y) + static_cast<uint32_t>(DY));
}

bool ParseInt(const std::string& Text, int32_t& V) {
  const char* B = Text.data();
  const char* E = B + Text.size();
  while (B < E && *B == ' ') ++B;
  if (B < E && *B == '+') ++B;
  auto R = std::from_chars(B, E, V);
  return R.ec == std::errc() && R.ptr == E && B != E;
}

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
  char Buf[64];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, 4);
  if (R.ec != std::errc()) return "0.0000";
  return std::string(Buf, R.ptr);
}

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
  if (FWidth != 0) FWidth = std::max(1, RLRound(FWidth * Factor));
}

void TRLMetaPen::SaveToStream(TRLStream& S) const {
  uint8_t B[9] = {FColor.Red, FColor.Green, FColor.Blue, FMode, FStyle,
                  static_cast<uint8_t>(FWidth), static_cast<uint8_t>(FWidth >> 8),
                  static_cast<uint8_t>(FWidth >> 16), static_cast<uint8_t>(static_cast<uint32_t>(FWidth) >> 24)};
  S.Write(B, 9);
}

void TRLMetaPen::LoadFromStream(TRLStream& S) {
  FColor = ReadColor(S);
  FMode = S.ReadByte();
  FStyle = S.ReadByte();
  FWidth = S.ReadInt32();
}

void TRLMetaBrush::Assign(const TRLMetaBrush& Source) {
  FColor = Source.FColor;
  FStyle = Source.FStyle;
}

void TRLMetaBrush::SaveToStream(TRLStream& S) const {
  uint8_t B[4] = {FColor.Red, FColor.Green, FColor.Blue, FStyle};
  S.Write(B, 4);
}

void TRLMetaBrush::LoadFromStream(TRLStream& S) {
  FColor = ReadColor(S);
  FStyle = S.ReadByte();
}

void TRLMetaFont::Assign(const TRLMetaFont& Source) {
  FPixelsPerInch = Source.FPixelsPerInch;
  FCharset = Source.FCharset;
  FColor = Source.FColor;
  FHeight = Source.FHeight;
  SetName(Source.GetName());
  FPitch = Source.FPitch;
  FSize = Source.FSize;
  FStyle = Source.FStyle;
}

std::string TRLMetaFont::GetName() const {
  const TRLGraphicSurface* Surface = FOwner ? FOwner->FSurface : nullptr;
  if (Surface == nullptr) throw ERLError("Font without a page");
  if (FNameIndex < 0 || static_cast<size_t>(FNameIndex) >= Surface->FFonts.size())
    throw ERLError("Font name index " + std::to_string(FNameIndex) + " out of range");
  return Surface->FFonts[static_cast<size_t>(FNameIndex)];
}

void TRLMetaFont::SetName(const std::string& Name) {
  TRLGraphicSurface* Surface = FOwner ? FOwner->FSurface : nullptr;
  if (Surface == nullptr) throw ERLError("Font without a page");
  FNameIndex = Surface->FontIndex(Name);
}

void TRLMetaFont::SaveToStream(TRLStream& S) const {
  S.WriteInt32(FPixelsPerInch);
  S.WriteByte(FCharset);
  WriteColor(S, FColor);
  S.WriteInt32(FHeight);
  S.WriteInt32(FNameIndex);
  S.WriteByte(FPitch);
  S.WriteInt32(FSize);
  S.WriteByte(FStyle);
}

void TRLMetaFont::LoadFromStream(TRLStream& S) {
  FPixelsPerInch = S.ReadInt32();
  FCharset = S.ReadByte();
  FColor = ReadColor(S);
  FHeight = S.ReadInt32();
  FNameIndex = S.ReadInt32();
  FPitch = S.ReadByte();
  FSize = S.ReadInt32();
  FStyle = S.ReadByte();
}

// ---- group counter ---------------------------------------------------------

int32_t NewGroupId() { return ++gGroupId; }
int32_t CurrentGroupId() { return gGroupId; }

// ---- graphic objects -------------------------------------------------------

TRLGraphicObject::TRLGraphicObject(TRLGraphicSurface* Surface)
    : FSurface(Surface), FGroupId(gGroupId) {
  if (FSurface) FSurface->AddObject(this);
}

TRLGraphicObject::~TRLGraphicObject() {
  if (FSurface) FSurface->RemoveObject(this);
}

void TRLGraphicObject::SaveToStream(TRLStream& S) const {
  WriteRect(S, FBoundsRect);
  S.WriteInt32(FGroupId);
  S.WriteInt32(FTag);
}

void TRLGraphicObject::LoadFromStream(TRLStream& S) {
  FBoundsRect.Left = S.ReadInt32();
  FBoundsRect.Top = S.ReadInt32();
  FBoundsRect.Right = S.ReadInt32();
  FBoundsRect.Bottom = S.ReadInt32();
  FGroupId = S.ReadInt32();
  FTag = S.ReadInt32();
}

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

void TRLGraphicObject::Scale(double XScale, double YScale) {
  FBoundsRect.Left = RLRound(FBoundsRect.Left * XScale);
  FBoundsRect.Top = RLRound(FBoundsRect.Top * YScale);
  FBoundsRect.Right = RLRound(FBoundsRect.Right * XScale);
  FBoundsRect.Bottom = RLRound(FBoundsRect.Bottom * YScale);
}

TRLGraphicObject* TRLGraphicObject::CloneTo(TRLGraphicSurface* Surface) const {
  TRLGraphicObject* Copy = NewInstance(Surface);
  try {
    Copy->Assign(*this);
  } catch (...) {
    delete Copy;
    throw;
  }
  return Copy;
}

// pixel
void TRLPixelObject::SaveToStream(TRLStream& S) const {
  TRLGraphicObject::SaveToStream(S);
  WriteColor(S, FColor);
}
void TRLPixelObject::LoadFromStream(TRLStream& S) {
  TRLGraphicObject::LoadFromStream(S);
  FColor = ReadColor(S);
}
void TRLPixelObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLPixelObject*>(&Source)) FColor = P->FColor;
}

// line
TRLLineObject::TRLLineObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLLineObject::SaveToStream(TRLStream& S) const {
  TRLGraphicObject::SaveToStream(S);
  WritePoint(S, FFromPoint);
  WritePoint(S, FToPoint);
  FPen->SaveToStream(S);
  FBrush->SaveToStream(S);
}
void TRLLineObject::LoadFromStream(TRLStream& S) {
  TRLGraphicObject::LoadFromStream(S);
  FFromPoint = ReadPoint(S);
  FToPoint = ReadPoint(S);
  FPen->LoadFromStream(S);
  FBrush->LoadFromStream(S);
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
  FPen->Scale(XScale);
}

// rectangle
TRLRectangleObject::TRLRectangleObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLRectangleObject::SaveToStream(TRLStream& S) const {
  TRLGraphicObject::SaveToStream(S);
  FPen->SaveToStream(S);
  FBrush->SaveToStream(S);
}
void TRLRectangleObject::LoadFromStream(TRLStream& S) {
  TRLGraphicObject::LoadFromStream(S);
  FPen->LoadFromStream(S);
  FBrush->LoadFromStream(S);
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
  TRLGraphicObject::SaveToStream(S);
  S.WriteByte(FAlignment);
  S.WriteByte(FLayout);
  WritePoint(S, FOrigin);
  S.WriteUInt16(FTextFlags);
  S.WriteString(FText);
  FBrush->SaveToStream(S);
  FFont->SaveToStream(S);
}
void TRLTextObject::LoadFromStream(TRLStream& S) {
  TRLGraphicObject::LoadFromStream(S);
  FAlignment = S.ReadByte();
  FLayout = S.ReadByte();
  FOrigin = ReadPoint(S);
  FTextFlags = S.ReadUInt16();
  FText = ReadCounted(S);
  FBrush->LoadFromStream(S);
  FFont->LoadFromStream(S);
}
void TRLTextObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLTextObject*>(&Source)) {
    FAlignment = P->FAlignment;
    FTextFlags = P->FTextFlags;
    FBrush->Assign(*P->FBrush);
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
  FFont->FSize = RLRound(FFont->FSize * YScale);
}

std::string TRLTextObject::GetDisplayText() const {
  std::string S = FText;
  if (S.find('{') == std::string::npos) return S;  // the common case
  const TRLMacroList* PageMacros = FSurface ? &FSurface->FMacros : nullptr;
  const TRLGraphicStorage* Store = FSurface ? FSurface->FStorage : nullptr;
  size_t P = 0;
  std::string Value;
  while (P < S.size()) {
    if (S[P] != '{') {
      ++P;
      continue;
    }
    size_t Q = S.find('}', P + 1);
    if (Q == std::string::npos) break;
    std::string Name = S.substr(P + 1, Q - P - 1);
    bool Found = (PageMacros && PageMacros->Find(Name, Value)) || (Store && Store->Macros().Find(Name, Value));
    if (!Found) {
      P = Q;
      continue;
    }
    S.replace(P, Q - P + 1, Value);
    P += Value.size();
  }
  return S;
}

// fill rectangle
TRLFillRectObject::TRLFillRectObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FBrush(this) {}
void TRLFillRectObject::SaveToStream(TRLStream& S) const {
  TRLGraphicObject::SaveToStream(S);
  FBrush->SaveToStream(S);
}
void TRLFillRectObject::LoadFromStream(TRLStream& S) {
  TRLGraphicObject::LoadFromStream(S);
  FBrush->LoadFromStream(S);
}
void TRLFillRectObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLFillRectObject*>(&Source)) FBrush->Assign(*P->FBrush);
}

// ellipse
TRLEllipseObject::TRLEllipseObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLEllipseObject::SaveToStream(TRLStream& S) const {
  TRLGraphicObject::SaveToStream(S);
  FPen->SaveToStream(S);
  FBrush->SaveToStream(S);
}
void TRLEllipseObject::LoadFromStream(TRLStream& S) {
  TRLGraphicObject::LoadFromStream(S);
  FPen->LoadFromStream(S);
  FBrush->LoadFromStream(S);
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
  TRLGraphicObject::SaveToStream(S);
  FPen->SaveToStream(S);
  FBrush->SaveToStream(S);
  WritePoints(S, FPoints);
}
void TRLPolygonObject::LoadFromStream(TRLStream& S) {
  TRLGraphicObject::LoadFromStream(S);
  FPen->LoadFromStream(S);
  FBrush->LoadFromStream(S);
  ReadPoints(S, FPoints);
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
  TRLGraphicObject::SaveToStream(S);
  FPen->SaveToStream(S);
  WritePoints(S, FPoints);
}
void TRLPolylineObject::LoadFromStream(TRLStream& S) {
  TRLGraphicObject::LoadFromStream(S);
  FPen->LoadFromStream(S);
  ReadPoints(S, FPoints);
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
  TRLGraphicObject::SaveToStream(S);
  S.WriteString(FData);
  S.WriteByte(FIntegralWidth ? 1 : 0);
}
void TRLImageObject::LoadFromStream(TRLStream& S) {
  TRLGraphicObject::LoadFromStream(S);
  FData = ReadCounted(S);
  FIntegralWidth = S.ReadByte() != 0;
}
void TRLImageObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLImageObject*>(&Source)) {
    FData = P->FData;
    FIntegralWidth = P->FIntegralWidth;
  }
}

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

std::string EncodeImage(const QImage& Image, const char* Format) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  if (!Image.save(&Buffer, Format)) throw ERLError(std::string("Cannot encode picture as ") + Format);
  return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

}  // namespace

std::string GraphicToString(const TGraphic& Graphic) {
  if (Graphic.Kind == TGraphic::gkNone || Graphic.Image.isNull()) return "NIL";
  if (Graphic.Kind == TGraphic::gkBitmap) return "BMP" + EncodeImage(Graphic.Image, "BMP");
  if (Graphic.Kind == TGraphic::gkIcon) return "ICO" + EncodeImage(Graphic.Image, "ICO");
  // Any other picture is drawn onto a plain bitmap of its size.
  QImage Bitmap(Graphic.Image.size(), QImage::Format_RGB32);
  Bitmap.fill(Qt::white);
  {
    QPainter Painter(&Bitmap);
    Painter.drawImage(0, 0, Graphic.Image);
  }
  return "BMP" + EncodeImage(Bitmap, "BMP");
}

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
  QImage Image;
  if (!Image.loadFromData(reinterpret_cast<const uchar*>(Data.data() + 3),
                          static_cast<int>(std::min<size_t>(Data.size() - 3, INT32_MAX)), Format))
    throw ERLError(Kind == TGraphic::gkBitmap ? "Bitmap image is not valid" : "Icon image is not valid");
  G.Kind = Kind;
  G.Image = std::move(Image);
  return G;
}

// ---- macro lists -----------------------------------------------------------

bool TRLMacroList::Find(const std::string& Name, std::string& Value) const {
  for (const std::string& Line : Lines) {
    size_t Eq = Line.find('=');
    if (Eq == std::string::npos || Eq != Name.size()) continue;
    if (AnsiSameText(std::string_view(Line).substr(0, Eq), Name)) {
      Value.assign(Line, Eq + 1, std::string::npos);
      return true;
    }
  }
  return false;
}

std::string TRLMacroList::Value(const std::string& Name) const {
  std::string V;
  Find(Name, V);
  return V;
}

void TRLMacroList::SetValue(const std::string& Name, const std::string& Value) {
  for (size_t I = 0; I < Lines.size(); ++I) {
    size_t Eq = Lines[I].find('=');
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
  SetStorage(nullptr);
  FClearing = true;
  for (TRLGraphicObject* O : FObjects) {
    O->FSurface = nullptr;  // no need to leave a list that is going away
    delete O;
  }
  FObjects.clear();
}

void TRLGraphicSurface::Open() {
  if (FOpened) return;
  FOpened = true;
  FClipRect = TRect{0, 0, FWidth, FHeight};
  FClipStack.clear();
}

void TRLGraphicSurface::Close() { FOpened = false; }

void TRLGraphicSurface::Clear() {
  FClearing = true;
  for (TRLGraphicObject* O : FObjects) {
    O->FSurface = nullptr;
    delete O;
  }
  FObjects.clear();
  FClearing = false;
  FFonts.clear();
  FMacros.Lines.clear();
  FModified = true;
}

void TRLGraphicSurface::RemoveObject(TRLGraphicObject* Object) {
  if (FClearing) return;
  // Objects are usually freed last-first; search from the back.
  for (size_t I = FObjects.size(); I-- > 0;)
    if (FObjects[I] == Object) {
      FObjects.erase(FObjects.begin() + static_cast<std::ptrdiff_t>(I));
      return;
    }
}

int TRLGraphicSurface::TextWidth(const std::string& Text) const { return RLTextWidth(FFont, Text); }
int TRLGraphicSurface::TextHeight(const std::string& Text) const { return RLTextHeight(FFont, Text); }

void TRLGraphicSurface::SetStorage(TRLGraphicStorage* Storage) {
  if (Storage == FStorage) return;
  if (FStorage) FStorage->RemoveFromCache(this);
  FStorage = Storage;
}

void TRLGraphicSurface::SaveToStream(TRLStream& S) const {
  S.Write(kSurfaceSignature, kSignatureLength);
  S.WriteInt32(FWidth);
  S.WriteInt32(FHeight);
  S.WriteStrings(FMacros.Lines);
  S.WriteStrings(FFonts);
  S.WriteInt32(static_cast<int32_t>(FObjects.size()));
  for (const TRLGraphicObject* O : FObjects) {
    S.WriteByte(O->KindCode());
    int64_t SizeAt = S.Position();
    S.WriteInt32(0);
    O->SaveToStream(S);
    int64_t End = S.Position();
    S.Seek(SizeAt);
    S.WriteInt32(static_cast<int32_t>(End - SizeAt - 4));
    S.Seek(End);
  }
}

void TRLGraphicSurface::LoadFromStream(TRLStream& S) {
  Clear();
  char Sig[20];
  size_t N = 0;
  while (N < sizeof Sig) {
    char C;
    if (S.Read(&C, 1) != 1) break;
    Sig[N++] = C;
    if (C == '\x1A') break;
  }
  if (N != kSignatureLength || std::memcmp(Sig, kSurfaceSignature, kSignatureLength) != 0)
    throw ERLError(kCorrupted);
  FWidth = S.ReadInt32();
  FHeight = S.ReadInt32();
  FMacros.Lines = S.ReadStrings();
  for (std::string& F : S.ReadStrings()) FFonts.push_back(std::move(F));
  int32_t Count = S.ReadInt32();
  // Every object record takes at least its kind byte and size.
  if (Count < 0 || static_cast<int64_t>(Count) * 5 > S.Size() - S.Position()) throw ERLError(kCorrupted);
  FObjects.reserve(FObjects.size() + static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) {
    uint8_t Kind = S.ReadByte();
    int32_t Size = S.ReadInt32();
    TRLGraphicObject* O = CreateGraphicObject(Kind, this);
    if (O == nullptr) {
      if (Size < 0 || Size > S.Size() - S.Position()) throw ERLError(kCorrupted);
      S.Seek(S.Position() + Size);
      continue;
    }
    O->LoadFromStream(S);  // a failure leaves O in the list; Clear or the destructor frees it
  }
  FModified = false;
}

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
  O->FText = Text;
  O->FOrigin = TPoint{X, Y};
  O->FAlignment = Alignment;
  O->FLayout = Layout;
  O->FTextFlags = TextFlags;
  ToMetaBrush(FBrush, *O->FBrush);
  ToMetaFont(FFont, *O->FFont);
}

void TRLGraphicSurface::Draw(int32_t X, int32_t Y, const TGraphic& Graphic, bool IntegralWidth) {
  Open();
  FModified = true;
  auto* O = new TRLImageObject(this);
  O->FBoundsRect = TRect{X, Y, X + Graphic.Width(), Y + Graphic.Height()};
  O->FData = GraphicToString(Graphic);
  O->FIntegralWidth = IntegralWidth;
}

void TRLGraphicSurface::StretchDraw(const TRect& R, const TGraphic& Graphic, bool IntegralWidth) {
  Open();
  FModified = true;
  auto* O = new TRLImageObject(this);
  O->FBoundsRect = R;
  O->FData = GraphicToString(Graphic);
  O->FIntegralWidth = IntegralWidth;
}

void TRLGraphicSurface::SetClipRect(const TRect& R) {
  Open();
  FModified = true;
  auto* O = new TRLSetClipRectObject(this);
  O->FBoundsRect = R;
  PushClipRect(FClipRect);
  FClipRect = R;
}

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
  if (SourceRect.Width() == 0 || SourceRect.Height() == 0)
    throw ERLError("CopyRect from an empty rectangle");
  Open();
  FModified = true;
  const double XScale = static_cast<double>(DestRect.Width()) / SourceRect.Width();
  const double YScale = static_cast<double>(DestRect.Height()) / SourceRect.Height();
  const int32_t XOffset = DestRect.Left - RLRound(SourceRect.Left * XScale);
  const int32_t YOffset = DestRect.Top - RLRound(SourceRect.Top * YScale);
  const bool Unscaled = XScale == 1.0 && YScale == 1.0;
  SetClipRect(DestRect);
  try {
    TRect Cut;
    // Indexes, not iterators: Source may be this surface.
    const size_t Count = Source.FObjects.size();
    for (size_t I = 0; I < Count; ++I) {
      const TRLGraphicObject* O = Source.FObjects[I];
      if (!IntersectRect(Cut, O->FBoundsRect, SourceRect)) continue;
      TRLGraphicObject* Copy = O->CloneTo(this);
      if (!Unscaled) Copy->Scale(XScale, YScale);
      Copy->Offset(XOffset, YOffset);
    }
  } catch (...) {
    ResetClipRect();
    throw;
  }
  ResetClipRect();
}

void TRLGraphicSurface::DrawSurface(int32_t X, int32_t Y, const TRLGraphicSurface& Source) {
  Open();
  FModified = true;
  const size_t Count = Source.FObjects.size();
  for (size_t I = 0; I < Count; ++I) Source.FObjects[I]->CloneTo(this)->Offset(X, Y);
}

namespace {
bool Meets(const TRLGraphicObject* O, const TRect* Within) {
  TRect Cut;
  return !Within || IntersectRect(Cut, O->FBoundsRect, *Within);
}
}  // namespace

bool TRLGraphicSurface::CanMoveObjects(const TRLGraphicSurface& Source, const TRect* Within) const {
  if (&Source == this) return false;
  for (const TRLGraphicObject* O : Source.FObjects) {
    if (O->KindCode() != 4 || !Meets(O, Within)) continue;
    const int32_t I = static_cast<const TRLTextObject*>(O)->FFont->FNameIndex;
    if (I < 0 || static_cast<size_t>(I) >= Source.FFonts.size()) return false;
  }
  return true;
}

void TRLGraphicSurface::MoveObjects(TRLGraphicSurface& Source, const TRect* Within, int32_t DX,
                                    int32_t DY) {
  std::vector<TRLGraphicObject*>& From = Source.FObjects;
  FObjects.reserve(FObjects.size() + From.size());
  size_t Kept = 0;
  for (TRLGraphicObject* O : From) {
    if (!Meets(O, Within)) {
      From[Kept++] = O;
      continue;
    }
    if (O->KindCode() == 4) {
      TRLMetaFont& F = *static_cast<TRLTextObject*>(O)->FFont;
      F.FNameIndex = FontIndex(Source.FFonts[static_cast<size_t>(F.FNameIndex)]);
    }
    O->FExportTag = 0;  // as a fresh copy
    O->FSurface = this;
    FObjects.push_back(O);
    if (DX != 0 || DY != 0) O->Offset(DX, DY);
  }
  From.resize(Kept);
  Source.FModified = true;
}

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

bool TRLGraphicSurface::FindFreeRow(int32_t NearRow, int32_t& FreeRow) const {
  FreeRow = NearRow;
  bool Changed;
  do {
    Changed = false;
    for (const TRLGraphicObject* O : FObjects) {
      if (O->KindCode() != 4) continue;
      auto* T = static_cast<const TRLTextObject*>(O);
      if ((T->FTextFlags & MetaTextFlagKeepWhole) == 0) continue;
      if (T->FBoundsRect.Top < FreeRow && FreeRow < T->FBoundsRect.Bottom) {
        FreeRow = T->FBoundsRect.Top;
        Changed = true;
      }
    }
  } while (Changed && FreeRow > 0);
  return FreeRow > 0;
}

TRLMetaOrientation TRLGraphicSurface::Orientation() const {
  return static_cast<TRLMetaOrientation>(MacroInt(FMacros, "Orientation", 1));
}
void TRLGraphicSurface::SetOrientation(TRLMetaOrientation V) { FMacros.SetValue("Orientation", std::to_string(V)); }
double TRLGraphicSurface::PaperWidth() const { return MacroFloat(FMacros, "PaperWidth"); }
void TRLGraphicSurface::SetPaperWidth(double Millimetres) { FMacros.SetValue("PaperWidth", FormatMillimetres(Millimetres)); }
double TRLGraphicSurface::PaperHeight() const { return MacroFloat(FMacros, "PaperHeight"); }
void TRLGraphicSurface::SetPaperHeight(double Millimetres) { FMacros.SetValue("PaperHeight", FormatMillimetres(Millimetres)); }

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

#include <QDir>
#include <atomic>
#include <chrono>
#include <climits>
#include <random>

#include "pages/RLTempFiles.h"

namespace folha {
namespace {

std::unique_ptr<TRLFileStream> CreateTempFile(std::string& FileName) {
  std::string Dir = QDir::tempPath().toStdString();
  if (Dir.empty() || Dir.back() != '/') Dir += '/';
  static std::atomic<uint32_t> Counter{0};
  for (int Attempt = 0; Attempt < 1000; ++Attempt) {
    // Seeded from the clock each time, with a counter so that two stores made in
    // the same instant still draw different numbers.
    std::mt19937 Rng(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                     (Counter.fetch_add(1) * 2654435761u) ^ static_cast<uint32_t>(::getpid()));
    std::uniform_int_distribution<int32_t> Dist(0, 2147483646);
    std::string Name = Dir + "~fr" + std::to_string(Dist(Rng)) + ".tmp";
    struct stat St;
    if (::lstat(Name.c_str(), &St) == 0) continue;
    try {
      auto Stream = std::make_unique<TRLFileStream>(Name, TRLFileStream::fmCreateExclusive);
      FileName = Name;
      RegisterTempFile(Name, true);
      return Stream;
    } catch (const ERLError&) {
      if (::lstat(Name.c_str(), &St) == 0) continue;  // lost a race for the name
      throw;
    }
  }
  throw ERLError("Cannot create a temporary file in " + Dir);
}

}  // namespace

// ---- page store ------------------------------------------------------------

namespace {
const char kStorageSignature[] = "RLGraphicStorage3\x1A";
constexpr size_t kMaxCache = 5;

int32_t CheckedPosition(int64_t P) {
  if (P > INT32_MAX) throw ERLError("The report is too large for the native report file");
  return static_cast<int32_t>(P);
}
}  // namespace

TRLGraphicStorage::TRLGraphicStorage(const void* Owner) : FOwner(Owner) {}

TRLGraphicStorage::~TRLGraphicStorage() {
  FDestroying = true;
  std::vector<TRLStorageUser*> Users;
  Users.swap(FReferences);
  for (TRLStorageUser* U : Users) U->StorageDestroyed(this);
  while (!FCache.empty()) {
    TRLGraphicSurface* S = FCache.back();
    FCache.pop_back();
    S->FStorage = nullptr;
    delete S;
  }
  if (FTempStream) {
    FTempStream.reset();
    ::unlink(FTempFileName.c_str());
    UnregisterTempFile(FTempFileName);
  }
}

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
  if (FOwner == nullptr && FReferences.empty()) delete this;
}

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

void TRLGraphicStorage::Clear() {
  if (FTempStream) {
    FTempStream->Truncate(0);
    FTempStream->Seek(0);
  }
  FPageOffsets.clear();
  while (!FCache.empty()) {
    TRLGraphicSurface* S = FCache.back();
    FCache.pop_back();
    S->FStorage = nullptr;
    delete S;
  }
  FMacros.Lines.clear();
}

TRLGraphicSurface* TRLGraphicStorage::Pages(int Index) {
  FLastError.clear();
  for (TRLGraphicSurface* S : FCache)
    if (S->FPageIndex == Index) return S;
  TRLGraphicSurface* S = LoadPage(Index);
  if (S == nullptr) return nullptr;
  try {
    AddToCache(S);
  } catch (const std::exception& E) {
    FLastError = "Page " + std::to_string(Index + 1) + " could not be kept: " + E.what();
    delete S;
    return nullptr;
  }
  return S;
}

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
    S->FStorage = nullptr;
    delete S;
    return nullptr;
  }
  return S;
}

void TRLGraphicStorage::RetrievePage(TRLGraphicSurface* Surface) {
  if (!FTempStream) throw ERLError("No temporary file");
  const int64_t Offset = FPageOffsets.at(static_cast<size_t>(Surface->FPageIndex));
  FTempStream->Seek(Offset);
  const int32_t Size = FTempStream->ReadInt32();
  if (Size < 0 || Size > FTempStream->Size() - FTempStream->Position()) throw ERLError("File is corrupted!");
  // One read for the whole record; the surface is decoded from memory.
  std::string& Bytes = FPageBuffer.Data();
  Bytes.resize(static_cast<size_t>(Size));
  FTempStream->ReadExact(Bytes.data(), Bytes.size());
  FPageBuffer.Seek(0);
  Surface->LoadFromStream(FPageBuffer);
}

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

void TRLGraphicStorage::RemoveFromCache(TRLGraphicSurface* Surface) {
  auto It = std::find(FCache.begin(), FCache.end(), Surface);
  if (It != FCache.end()) FCache.erase(It);
}

void TRLGraphicStorage::FlushCache() {
  for (TRLGraphicSurface* S : FCache)
    if (S->FModified) StorePage(S);
}

void TRLGraphicStorage::StorePage(TRLGraphicSurface* Surface) {
  if (!FTempStream) FTempStream = CreateTempFile(FTempFileName);
  // Serialise into memory first: one append per page, and a failed write leaves
  // the page table untouched.
  FPageBuffer.Clear();
  FPageBuffer.WriteInt32(0);
  Surface->SaveToStream(FPageBuffer);
  const int64_t RecordSize = FPageBuffer.Size() - 4;
  if (RecordSize > INT32_MAX) throw ERLError("Page too large");
  FPageBuffer.Seek(0);
  FPageBuffer.WriteInt32(static_cast<int32_t>(RecordSize));
  const int64_t P = FTempStream->Size();
  FTempStream->Seek(P);
  FTempStream->Write(FPageBuffer.Data().data(), FPageBuffer.Data().size());
  // Written out now, so that a full disk fails this Add and not some later read.
  FTempStream->Flush();
  if (Surface->FPageIndex < 0 || static_cast<size_t>(Surface->FPageIndex) >= FPageOffsets.size()) {
    FPageOffsets.push_back(P);
    Surface->FPageIndex = static_cast<int32_t>(FPageOffsets.size() - 1);
  } else {
    FPageOffsets[static_cast<size_t>(Surface->FPageIndex)] = P;
  }
  Surface->FModified = false;
}

void TRLGraphicStorage::AppendPageRecord(const char* Data, int32_t Size) {
  if (Size < 0) throw ERLError(kCorrupted);
  if (!FTempStream) FTempStream = CreateTempFile(FTempFileName);
  const int64_t P = FTempStream->Size();
  FTempStream->Seek(P);
  FTempStream->WriteInt32(Size);
  FTempStream->Write(Data, static_cast<size_t>(Size));
  FTempStream->Flush();  // as StorePage: a full disk fails this page, not a later read
  FPageOffsets.push_back(P);
}

void TRLGraphicStorage::SaveToStream(TRLStream& S) {
  FlushCache();
  S.Write(kStorageSignature, 18);
  S.WriteStrings(FMacros.Lines);
  const int32_t N = PageCount();
  S.WriteInt32(N);
  const int64_t T = S.Position();
  std::string Table(static_cast<size_t>(N) * 4, '\0');
  S.Write(Table.data(), Table.size());
  std::string Chunk;
  for (int32_t I = 0; I < N; ++I) {
    const int32_t At = CheckedPosition(S.Position());
    std::memcpy(&Table[static_cast<size_t>(I) * 4], &At, 4);  // little-endian host
    FTempStream->Seek(FPageOffsets[static_cast<size_t>(I)]);
    const int32_t Size = FTempStream->ReadInt32();
    if (Size < 0 || Size > FTempStream->Size() - FTempStream->Position())
      throw ERLError("Page " + std::to_string(I + 1) + " could not be read back: File is corrupted!");
    S.WriteInt32(Size);
    // Copied unchanged, never decoded.
    int64_t Left = Size;
    while (Left > 0) {
      const size_t Step = static_cast<size_t>(std::min<int64_t>(Left, 1 << 20));
      Chunk.resize(Step);
      FTempStream->ReadExact(Chunk.data(), Step);
      S.Write(Chunk.data(), Step);
      Left -= static_cast<int64_t>(Step);
    }
  }
  const int64_t End = S.Position();
  CheckedPosition(End);
  S.Seek(T);
  S.Write(Table.data(), Table.size());
  S.Seek(End);
}

void TRLGraphicStorage::SaveToFile(const std::string& FileName) {
  TRLAtomicFile File(FileName);
  SaveToStream(File.Stream());
  File.Commit();
}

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
double TRLGraphicStorage::OrientedWidth() const { return Orientation() == 1 ? PaperWidth() : PaperHeight(); }
double TRLGraphicStorage::OrientedHeight() const { return Orientation() == 1 ? PaperHeight() : PaperWidth(); }
int32_t TRLGraphicStorage::OrientedPixelWidth() const { return RLRound(OrientedWidth() * 3.7795275590551181103); }
int32_t TRLGraphicStorage::OrientedPixelHeight() const { return RLRound(OrientedHeight() * 3.7795275590551181103); }

}  // namespace folha
