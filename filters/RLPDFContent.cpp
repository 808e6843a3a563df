// The PDF writer's page content: the content-stream operators of each recorded
// object kind, texts and pictures. The document structure, objects and fonts are
// in RLPDFFilter.cpp.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/RLPDFFilter.h"
#include "filters/RLPDFFonts.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMetaVCL.h"
#include "pages/RLTextFace.h"

namespace folha {

namespace {
const char HexDigits[] = "0123456789ABCDEF";
}  // namespace

// ---- page content ----------------------------------------------------------

void TRLPDFFilter::WriteLineSetup(const TRLMetaPen& Pen) {
  PutLength(Pen.FStyle == MetaPenStyleClear ? 0 : Pen.FWidth);
  WriteLine(" w");
  WriteLine("0 J");
  switch (Pen.FStyle) {
    case MetaPenStyleSolid:
    case MetaPenStyleInsideFrame: WriteLine("[] 0 d"); break;
    case MetaPenStyleDash: WriteLine("[3] 0 d"); break;
    case MetaPenStyleDot: WriteLine("[1] 0 d"); break;
    case MetaPenStyleDashDot: WriteLine("[2 1] 0 d"); break;
    case MetaPenStyleDashDotDot: WriteLine("[3 5] 6 d"); break;
    default: break;  // clear and unknown styles keep the dash pattern in force
  }
  PutColor(Pen.FColor, " RG");
}

void TRLPDFFilter::WriteObject(TRLGraphicObject* Object) {
  // Polygon and polyline: the path through the points, filled and stroked or stroked only.
  auto WritePath = [this](const TRLMetaPointArray& Points, const char* Paint) {
    for (size_t I = 0; I < Points.size(); ++I) {
      PutPoint(Points[I].X, Points[I].Y);
      WriteLine(I == 0 ? " m " : " l ");
    }
    WriteLine(Paint);
  };
  VisitObject(*Object, TRLOverload{
      [&](TRLPixelObject& O) {
        WriteLine("0 w");
        WriteLine("0 J");
        PutColor(O.FColor, " rg");
        PutBox(O.FBoundsRect);
        WriteLine(" re");
        WriteLine("f");
      },
      [&](TRLLineObject& O) {
        WriteLineSetup(O.FPen);
        PutPoint(O.FFromPoint.X, O.FFromPoint.Y);
        WriteLine(" m");
        PutPoint(O.FToPoint.X, O.FToPoint.Y);
        WriteLine(" l");
        WriteLine("S");
      },
      [&](TRLRectangleObject& O) {
        WriteLineSetup(O.FPen);
        PutColor(O.FBrush.FColor, " rg");
        PutBox(O.FBoundsRect);
        WriteLine(" re");
        WriteLine("b");
      },
      [&](TRLTextObject& O) { WriteTextObject(&O); },
      [&](TRLFillRectObject& O) {
        WriteLine("0 w");
        PutColor(O.FBrush.FColor, " rg");
        PutBox(O.FBoundsRect);
        WriteLine(" re");
        WriteLine("f");
      },
      [&](TRLEllipseObject& O) {  // as a closed polygon of 36 points
        WriteLineSetup(O.FPen);
        PutColor(O.FBrush.FColor, " rg");
        const TRect& R = O.FBoundsRect;
        const double CX = (static_cast<double>(R.Left) + R.Right) / 2;
        const double CY = (static_cast<double>(R.Top) + R.Bottom) / 2;
        const double RX = (static_cast<double>(R.Right) - R.Left) / 2;
        const double RY = (static_cast<double>(R.Bottom) - R.Top) / 2;
        for (int I = 0; I < 36; ++I) {
          const double A = I * 2 * std::numbers::pi / 36;
          PutPoint(CX + RX * std::cos(A), CY + RY * std::sin(A));
          WriteText(I == 0 ? " m " : " l ");
        }
        WriteLine("b");
      },
      [&](TRLPolygonObject& O) {
        WriteLineSetup(O.FPen);
        PutColor(O.FBrush.FColor, " rg");
        WritePath(O.FPoints, "b");
      },
      [&](TRLPolylineObject& O) {
        WriteLineSetup(O.FPen);
        WritePath(O.FPoints, "S");
      },
      [&](TRLImageObject& O) { WriteImageDraw(&O); },
      [&](TRLSetClipRectObject& O) {
        // Clips nest by intersection; texts are placed in what their clip shows.
        TRect C = O.FBoundsRect;
        if (!FClips.empty() && !IntersectRect(C, FClips.back(), O.FBoundsRect)) C = TRect{};
        FClips.push_back(C);
        WriteLine("q");
        PutBox(O.FBoundsRect);
        WriteLine(" re");
        WriteLine("W n");
      },
      [&](TRLResetClipRectObject&) {
        if (!FClips.empty()) FClips.pop_back();
        WriteLine("Q");
      },
  });
}

void TRLPDFFilter::WriteTextObject(TRLTextObject* T) {
  const TRect& R = T->FBoundsRect;
  WriteLine("q");
  PutColor(T->FFont.FColor, " rg");
  if (!(T->FTextFlags & MetaTextFlagAutoSize)) {
    PutBox(R);
    WriteLine(" re");
    WriteLine("W n");
  }
  // Most texts hold no {macro}: they are written as they are, without a copy.
  const bool HasMacro = T->FText.find('{') != std::string::npos;
  const std::string Expanded = HasMacro ? T->GetDisplayText() : std::string();
  const std::string& S = HasMacro ? Expanded : T->FText;

  // The font number and face by the surface's name index first: the same few
  // fonts recur on every line of a page.
  const TRLMetaFont& Font = T->FFont;
  const TFontKey* Key = nullptr;
  for (const TFontKey& K : FPageFonts)
    if (K.NameIndex == Font.FNameIndex && K.Style == Font.FStyle) {
      Key = &K;
      break;
    }
  if (!Key) {
    const std::string Name = T->FontName();
    const int N = FontNumberOf(Name, Font.FStyle);
    FPageFonts.push_back({Font.FNameIndex, Font.FStyle, N, &TRLTextFace::Of(Name, Font.FStyle)});
    Key = &FPageFonts.back();
  }
  const int N = Key->Number;
  const TRLTextFace& Face = *Key->Face;
  if (EmbedFonts) {
    std::bitset<256>& Used = FFonts[static_cast<size_t>(N) - 1].Used;
    for (const char C : S) Used.set(static_cast<unsigned char>(C));
  }

  // Placed by the painter's rule (pages/RLTextFace.h, CanvasTextRectEx), with
  // the face's advances at the size set here, so a text starts, ends and sits
  // where the preview and paper have it.
  const double Px = Font.FSize * 96.0 / 72.0;
  const int64_t H2 = TRLTextFace::Pixels64(Face.Advance64(' ', Px)) / 2;
  int64_t X = static_cast<int64_t>(T->FOrigin.X) + H2;
  if (T->FAlignment == MetaTextAlignmentRight || T->FAlignment == MetaTextAlignmentCenter) {
    const int64_t W = TRLTextFace::Pixels64(Face.Width64(S, Px) + Face.Advance64(' ', Px));  // S and a space
    if (T->FAlignment == MetaTextAlignmentRight)
      X = static_cast<int64_t>(R.Right) - W + H2;
    else
      X = (static_cast<int64_t>(R.Left) + R.Right - W) / 2 + H2;  // truncates towards zero
  }
  const double Ascent = Face.Ascent() * Px, Descent = Face.Descent() * Px;
  double Top = T->FOrigin.Y;
  if (T->FLayout == MetaTextLayoutBottom || T->FLayout == MetaTextLayoutCenter) {
    const int64_t H = RLRound(Ascent + Descent);
    Top = T->FLayout == MetaTextLayoutBottom
              ? static_cast<double>(static_cast<int64_t>(R.Bottom) - H)
              : static_cast<double>((static_cast<int64_t>(R.Top) + R.Bottom - H) / 2);
  }
  // The part of the box the page's clips let show (a band may clip a text box
  // that sticks out of it).
  TRect Shown = R;
  if (!FClips.empty() && !IntersectRect(Shown, FClips.back(), R)) Shown = R;
  const double Baseline = RLTextBaseline(Top, Shown.Top, Shown.Bottom, Ascent, Descent);

  WriteLine("BT");
  WriteText("/F");
  PutInt(N);
  WriteText(" ");
  PutInt(Font.FSize);
  WriteLine(" Tf");
  PutPoint(static_cast<double>(X), Baseline);
  WriteLine(" Td");
  WriteText("(");
  PutEscaped(S);
  WriteLine(") Tj");
  WriteLine("ET");
  WriteLine("Q");
}

void TRLPDFFilter::WriteImageDraw(TRLImageObject* O) {
  const int32_t K = O->FExportTag;
  if (K <= 0) return;  // no picture in the data
  const TRect& R = O->FBoundsRect;
  WriteLine("q");
  WriteText("1 0 0 1 ");
  PutX(R.Left);
  WriteText(" ");
  PutY(R.Bottom);
  WriteLine(" cm");
  PutLength(static_cast<double>(R.Right) - R.Left);
  WriteText(" 0 0 ");
  PutLength(static_cast<double>(R.Bottom) - R.Top);
  WriteLine(" 0 0 cm");
  WriteText("/Image");
  PutInt(K);
  WriteLine(" Do");
  WriteLine("Q");
}

int32_t TRLPDFFilter::ImageNumberOf(TRLImageObject* O) {
  const uint16_t Sum = ImageChecksum(O->FData);
  // The checksum finds the candidates; the bytes decide, so that two different
  // pictures that happen to share a CRC-16 are not painted as one.
  for (const TRLImageFile& F : FImageFiles)
    if (F.Checksum == Sum && F.Data == O->FData) return F.ImageNumber;
  const TGraphic G = StringToGraphic(O->FData);
  if (G.Kind == TGraphic::gkNone || G.Image.isNull()) return 0;
  int32_t K;
  if (G.Kind == TGraphic::gkBitmap) {
    K = WriteImageObject(G.Image);
  } else {
    QImage Bitmap(G.Image.width(), G.Image.height(), QImage::Format_RGB32);
    Bitmap.fill(Qt::white);
    {
      QPainter P(&Bitmap);
      P.drawImage(0, 0, G.Image);
    }
    K = WriteImageObject(Bitmap);
  }
  FImageFiles.push_back({K, Sum, O->FData});
  return K;
}

int32_t TRLPDFFilter::WriteImageObject(const QImage& Bitmap) {
  const int32_t L = NewObjectNumber();
  const int32_t Obj = BeginObject(0);
  FImages.push_back(Obj);
  const int32_t K = static_cast<int32_t>(FImages.size());
  WriteLine("/Type/XObject");
  WriteLine("/Subtype/Image");
  WriteText("/Width ");
  PutInt(Bitmap.width());
  NewLine();
  WriteText("/Height ");
  PutInt(Bitmap.height());
  NewLine();
  WriteLine("/ColorSpace/DeviceRGB");
  WriteLine("/BitsPerComponent 8");
  WriteText("/Length ");
  PutObjectRef(L);
  NewLine();
  WriteLine("/Filter [/ASCIIHexDecode]");
  const int64_t Start = BeginStream();
  const QImage Rgb = Bitmap.convertToFormat(QImage::Format_RGB32);
  int Count = 0;
  char Hex[6];
  for (int Y = 0; Y < Rgb.height(); ++Y) {
    const auto* Line = reinterpret_cast<const QRgb*>(Rgb.constScanLine(Y));
    for (int X = 0; X < Rgb.width(); ++X) {
      const int Channels[3] = {qRed(Line[X]), qGreen(Line[X]), qBlue(Line[X])};
      for (int C = 0; C < 3; ++C) {
        Hex[C * 2] = HexDigits[Channels[C] >> 4];
        Hex[C * 2 + 1] = HexDigits[Channels[C] & 15];
      }
      WriteText(std::string_view(Hex, 6));
      Count += 6;
      if (Count >= 80) {
        NewLine();
        Count = 0;
      }
    }
  }
  WriteLine(">");
  const int64_t End = EndStream();
  BeginPlainObject(L);
  PutInt(End - Start);
  NewLine();
  EndPlainObject();
  return K;
}

}  // namespace folha
