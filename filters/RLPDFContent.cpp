// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF writer's page content: the content-stream operators of each recorded
// object kind, texts and pictures, encoded apart from the document (any thread,
// several pages at once). The document structure, objects and fonts are in
// RLPDFFilter.cpp, which fills in the font and picture numbers.
#include "filters/RLPDFContent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "filters/RLPDFFilter.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLMetaSurface.h"
#include "pages/RLTextFace.h"

namespace folha {

namespace {

// Digits of V (V >= 0) written backwards from End; returns the first digit.
char* UnsignedDigits(char* End, uint64_t V) {
  do {
    *--End = static_cast<char>('0' + V % 10);
    V /= 10;
  } while (V != 0);
  return End;
}

}  // namespace

namespace pdfout {

size_t NumberTo(char* Out, double X) {
  // Beyond this the scaled value no longer fits the integer path; page
  // coordinates never get there.
  if (!std::isfinite(X) || std::fabs(X) >= 1e14) {
    int N = std::snprintf(Out, 32, "%.4f", X);
    if (N < 0) return 0;
    size_t Len = std::min<size_t>(static_cast<size_t>(N), 31);
    if (std::memchr(Out, '.', Len)) {
      while (Len > 0 && Out[Len - 1] == '0') --Len;
      if (Len > 0 && Out[Len - 1] == '.') --Len;
    }
    return Len;
  }
  // Halves away from zero, as llround, without the library call: below 1e18
  // the part after the point is exact.
  const double S = X * 10000.0;
  long long Scaled = static_cast<long long>(S);
  const double Rest = S - static_cast<double>(Scaled);
  if (Rest >= 0.5)
    ++Scaled;
  else if (Rest <= -0.5)
    --Scaled;
  const bool Negative = Scaled < 0;
  const uint64_t Abs = Negative ? static_cast<uint64_t>(-Scaled) : static_cast<uint64_t>(Scaled);
  uint64_t Frac = Abs % 10000;
  char Buf[32];
  char* End = Buf + sizeof Buf;
  char* P = End;
  if (Frac != 0) {
    int Digits = 4;
    while (Frac % 10 == 0) {
      Frac /= 10;
      --Digits;
    }
    for (int I = 0; I < Digits; ++I) {
      *--P = static_cast<char>('0' + Frac % 10);
      Frac /= 10;
    }
    *--P = '.';
  }
  P = UnsignedDigits(P, Abs / 10000);
  if (Negative && Abs != 0) *--P = '-';
  const size_t Len = static_cast<size_t>(End - P);
  std::memcpy(Out, P, Len);
  return Len;
}

size_t IntTo(char* Out, int64_t V) {
  char Buf[24];
  char* End = Buf + sizeof Buf;
  const bool Negative = V < 0;
  char* P = UnsignedDigits(End, Negative ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V));
  if (Negative) *--P = '-';
  const size_t Len = static_cast<size_t>(End - P);
  std::memcpy(Out, P, Len);
  return Len;
}

void Int(TRLByteBuffer& Out, int64_t V) { Out.Commit(IntTo(Out.Room(24), V)); }

void Number(TRLByteBuffer& Out, double X) { Out.Commit(NumberTo(Out.Room(32), X)); }

// The texts of the whole units 0 to 2047 (an A3 page's height and more) in
// points, as the general path below writes them, each followed by its length
// in the last byte: "0", "0.75", ..., "1535.25".
constexpr auto kUnitTexts = [] {
  std::array<std::array<char, 8>, 2048> Texts{};
  for (size_t V = 0; V < Texts.size(); ++V) {
    std::array<char, 8>& T = Texts[V];
    const size_t Quarters = V * 3;
    size_t Points = Quarters >> 2, Digits = 1;
    for (size_t P = Points; P >= 10; P /= 10) ++Digits;
    size_t N = Digits;
    for (size_t I = Digits; I-- > 0; Points /= 10) T[I] = static_cast<char>('0' + Points % 10);
    const char* const Frac[4] = {"", ".25", ".5", ".75"};
    for (const char* F = Frac[Quarters & 3]; *F; ++F) T[N++] = *F;
    T[7] = static_cast<char>(N);
  }
  return Texts;
}();

[[gnu::always_inline]] inline void UnitsInline(TRLByteBuffer& Out, double V) {
  // Whole units on the page take the text at hand: 8 bytes copied, its length
  // in the last. The test and the conversion inline (floor would be a library
  // call on this target); the bounds come first, so the conversion never
  // overflows. Anything else (fractions, off the page) is rare.
  if (V >= 0 && V < static_cast<double>(kUnitTexts.size())) [[likely]] {
    const auto Whole = static_cast<size_t>(V);
    if (static_cast<double>(Whole) == V) [[likely]] {
      const std::array<char, 8>& T = kUnitTexts[Whole];
      std::memcpy(Out.Room(8), T.data(), 8);
      Out.Commit(static_cast<unsigned char>(T[7]));
      return;
    }
  }
  Number(Out, TRLPDFFilter::PointsOf(V));
}

void Units(TRLByteBuffer& Out, double V) { UnitsInline(Out, V); }

// S as a string literal's bytes: the delimiters and the backslash behind a
// backslash, controls and DEL as three octal digits, every other byte as it is.
// Runs of plain bytes go to Out in one piece.
constexpr auto kEscaped = [] {
  std::array<bool, 256> E{};
  for (int B = 0; B < 256; ++B) E[static_cast<size_t>(B)] = B < 32 || B == 127 || B == '(' || B == ')' || B == '\\';
  return E;
}();

void Escaped(TRLByteBuffer& Out, std::string_view S) {
  size_t Plain = 0;  // start of the run of bytes written as they are
  for (size_t I = 0; I < S.size(); ++I) {
    const char Ch = S[I];
    const auto B = static_cast<unsigned char>(Ch);
    if (!kEscaped[B]) continue;
    Out.Append(S.data() + Plain, I - Plain);
    Plain = I + 1;
    if (B >= 32 && B != 127) {
      const char Pair[2] = {'\\', Ch};
      Out.Append(Pair, 2);
    } else {
      const char Octal[4] = {'\\', static_cast<char>('0' + (B >> 6)), static_cast<char>('0' + ((B >> 3) & 7)),
                             static_cast<char>('0' + (B & 7))};
      Out.Append(Octal, 4);
    }
  }
  Out.Append(S.data() + Plain, S.size() - Plain);
}

}  // namespace pdfout

namespace {

// One page's content stream. Everything it keeps is the page's own, so pages
// are encoded side by side without sharing anything.
class TPageEncoder {
public:
  TPageEncoder(TRLPDFPreparedPage& Page, int32_t DocumentHeight, bool EmbedFonts)
      : FPage(Page), FOut(Page.Content), FDocumentHeight(DocumentHeight), FEmbedFonts(EmbedFonts) {}

  void Object(const TRLGraphicObject& O);

private:
  // A literal, its line end included where it has one: one copy per piece.
  template <size_t N>
  [[gnu::always_inline]] void Lit(const char (&S)[N]) {
    FOut.Append(S, N - 1);
  }
  void Units(double V) { pdfout::UnitsInline(FOut, V); }
  void X(double V) { Units(V); }
  void Y(double V) { Units(static_cast<double>(FDocumentHeight) - V); }
  void Point(double PX, double PY) {
    X(PX);
    Lit(" ");
    Y(PY);
  }
  void Box(const TRect& R) {
    X(R.Left);
    Lit(" ");
    Y(R.Bottom);
    Lit(" ");
    Units(static_cast<double>(R.Right) - R.Left);
    Lit(" ");
    Units(static_cast<double>(R.Bottom) - R.Top);
  }
  template <size_t N>
  void Color(const TRLMetaColor& C, const char (&Op)[N]);
  void LineSetup(const TRLMetaPen& Pen);
  void Path(const TRLMetaPointArray& Points, bool Fill);
  void Text(const TRLTextObject& T);
  void Image(const TRLImageObject& O);
  void Slot(uint32_t Index, bool Picture, uint32_t DrawStart = 0) {
    const auto At = static_cast<uint32_t>(FOut.Position());
    FPage.Slots.push_back({At, Index, DrawStart, 0, Picture});
  }

  TRLPDFPreparedPage& FPage;
  TRLByteBuffer& FOut;
  const int32_t FDocumentHeight;
  const bool FEmbedFonts;

  // (surface font index, style) -> the page's font and its face, so that a
  // page's texts do not resolve the font by name one by one.
  struct TFontKey {
    int32_t NameIndex;
    uint8_t Style;
    uint32_t Font;
    const TRLTextFace* Face;
    // The advance of a space at the last size asked: every text needs it.
    double SpacePixels = -1;
    int64_t Space64 = 0;
  };
  std::vector<TFontKey> FKeys;
  // The clip in force at each clip level.
  std::vector<TRect> FClips;
  // The last colour written and its text: pages repeat one or two colours.
  TRLMetaColor FColorOf{};
  char FColorText[96] = "0 0 0";
  size_t FColorLength = 5;
};

template <size_t N>
void TPageEncoder::Color(const TRLMetaColor& C, const char (&Op)[N]) {
  if (!(C == FColorOf)) {
    char* P = FColorText;
    P += pdfout::NumberTo(P, C.Red / 255.0);
    *P++ = ' ';
    P += pdfout::NumberTo(P, C.Green / 255.0);
    *P++ = ' ';
    P += pdfout::NumberTo(P, C.Blue / 255.0);
    FColorLength = static_cast<size_t>(P - FColorText);
    FColorOf = C;
  }
  FOut.Append(FColorText, FColorLength);
  FOut.Append(Op, N - 1);
}

void TPageEncoder::LineSetup(const TRLMetaPen& Pen) {
  Units(Pen.FStyle == MetaPenStyleClear ? 0 : Pen.FWidth);
  Lit(" w\r\n0 J\r\n");
  switch (Pen.FStyle) {
    case MetaPenStyleSolid:
    case MetaPenStyleInsideFrame: Lit("[] 0 d\r\n"); break;
    case MetaPenStyleDash: Lit("[3] 0 d\r\n"); break;
    case MetaPenStyleDot: Lit("[1] 0 d\r\n"); break;
    case MetaPenStyleDashDot: Lit("[2 1] 0 d\r\n"); break;
    case MetaPenStyleDashDotDot: Lit("[3 5] 6 d\r\n"); break;
    default: break;  // clear and unknown styles keep the dash pattern in force
  }
  Color(Pen.FColor, " RG\r\n");
}

// Polygon and polyline: the path through the points, filled and stroked or stroked only.
void TPageEncoder::Path(const TRLMetaPointArray& Points, bool Fill) {
  for (size_t I = 0; I < Points.size(); ++I) {
    Point(Points[I].X, Points[I].Y);
    if (I == 0)
      Lit(" m \r\n");
    else
      Lit(" l \r\n");
  }
  if (Fill)
    Lit("b\r\n");
  else
    Lit("S\r\n");
}

void TPageEncoder::Object(const TRLGraphicObject& Object) {
  VisitObject(Object, TRLOverload{
      [&](const TRLPixelObject& O) {
        Lit("0 w\r\n0 J\r\n");
        Color(O.FColor, " rg\r\n");
        Box(O.FBoundsRect);
        Lit(" re\r\nf\r\n");
      },
      [&](const TRLLineObject& O) {
        LineSetup(O.FPen);
        Point(O.FFromPoint.X, O.FFromPoint.Y);
        Lit(" m\r\n");
        Point(O.FToPoint.X, O.FToPoint.Y);
        Lit(" l\r\nS\r\n");
      },
      [&](const TRLRectangleObject& O) {
        LineSetup(O.FPen);
        Color(O.FBrush.FColor, " rg\r\n");
        Box(O.FBoundsRect);
        Lit(" re\r\nb\r\n");
      },
      [&](const TRLTextObject& O) { Text(O); },
      [&](const TRLFillRectObject& O) {
        Lit("0 w\r\n");
        Color(O.FBrush.FColor, " rg\r\n");
        Box(O.FBoundsRect);
        Lit(" re\r\nf\r\n");
      },
      [&](const TRLEllipseObject& O) {  // as a closed polygon of 36 points
        LineSetup(O.FPen);
        Color(O.FBrush.FColor, " rg\r\n");
        const TRect& R = O.FBoundsRect;
        const double CX = (static_cast<double>(R.Left) + R.Right) / 2;
        const double CY = (static_cast<double>(R.Top) + R.Bottom) / 2;
        const double RX = (static_cast<double>(R.Right) - R.Left) / 2;
        const double RY = (static_cast<double>(R.Bottom) - R.Top) / 2;
        for (int I = 0; I < 36; ++I) {
          const double A = I * 2 * std::numbers::pi / 36;
          Point(CX + RX * std::cos(A), CY + RY * std::sin(A));
          if (I == 0)
            Lit(" m ");
          else
            Lit(" l ");
        }
        Lit("b\r\n");
      },
      [&](const TRLPolygonObject& O) {
        LineSetup(O.FPen);
        Color(O.FBrush.FColor, " rg\r\n");
        Path(O.FPoints, true);
      },
      [&](const TRLPolylineObject& O) {
        LineSetup(O.FPen);
        Path(O.FPoints, false);
      },
      [&](const TRLImageObject& O) { Image(O); },
      [&](const TRLSetClipRectObject& O) {
        // Clips nest by intersection; texts are placed in what their clip shows.
        TRect C = O.FBoundsRect;
        if (!FClips.empty() && !IntersectRect(C, FClips.back(), O.FBoundsRect)) C = TRect{};
        FClips.push_back(C);
        Lit("q\r\n");
        Box(O.FBoundsRect);
        Lit(" re\r\nW n\r\n");
      },
      [&](const TRLResetClipRectObject&) {
        if (!FClips.empty()) FClips.pop_back();
        Lit("Q\r\n");
      },
  });
}

void TPageEncoder::Text(const TRLTextObject& T) {
  const TRect& R = T.FBoundsRect;
  Lit("q\r\n");
  Color(T.FFont.FColor, " rg\r\n");
  const TRLTextRows Rows = RLTextRows(R, FClips.empty() ? nullptr : &FClips.back());
  if (!(T.FTextFlags & MetaTextFlagAutoSize)) {
    // Cut at the box's sides; above and below only the clip in force cuts
    // (the page's edges where there is none).
    Box(FClips.empty() ? TRect{R.Left, 0, R.Right, FDocumentHeight} : TRect{R.Left, Rows.Top, R.Right, Rows.Bottom});
    Lit(" re\r\nW n\r\n");
  }
  // Most texts hold no {macro}: they are written as they are, without a copy.
  const bool HasMacro = T.FText.find('{') != std::string::npos;
  const std::string Expanded = HasMacro ? T.GetDisplayText() : std::string();
  const std::string& S = HasMacro ? Expanded : T.FText;

  const TRLMetaFont& Font = T.FFont;
  TFontKey* Key = nullptr;
  for (TFontKey& K : FKeys)
    if (K.NameIndex == Font.FNameIndex && K.Style == Font.FStyle) {
      Key = &K;
      break;
    }
  if (!Key) {
    TRLPDFPreparedPage::TFont F;
    F.Name = T.FontName();
    F.Style = Font.FStyle;
    const TRLTextFace& Face = TRLTextFace::Of(F.Name, Font.FStyle);
    FPage.Fonts.push_back(std::move(F));
    FKeys.push_back({Font.FNameIndex, Font.FStyle, static_cast<uint32_t>(FPage.Fonts.size() - 1), &Face, -1, 0});
    Key = &FKeys.back();
  }
  const TRLTextFace& Face = *Key->Face;
  if (FEmbedFonts) {
    std::bitset<256>& Used = FPage.Fonts[Key->Font].Used;
    for (const char C : S) Used.set(static_cast<unsigned char>(C));
  }

  // Placed by the painter's rule (pages/RLTextFace.h, CanvasTextRectEx), with
  // the face's advances at the size set here, so a text starts, ends and sits
  // where the preview and paper have it.
  const double Px = Font.FSize * 96.0 / 72.0;
  if (Key->SpacePixels != Px) {
    Key->SpacePixels = Px;
    Key->Space64 = Face.Advance64(' ', Px);
  }
  const int64_t H2 = TRLTextFace::Pixels64(Key->Space64) / 2;
  int64_t TX = static_cast<int64_t>(T.FOrigin.X) + H2;
  if (T.FAlignment == MetaTextAlignmentRight || T.FAlignment == MetaTextAlignmentCenter) {
    const int64_t W = TRLTextFace::Pixels64(Face.Width64(S, Px) + Key->Space64);  // S and a space
    if (T.FAlignment == MetaTextAlignmentRight)
      TX = static_cast<int64_t>(R.Right) - W + H2;
    else
      TX = (static_cast<int64_t>(R.Left) + R.Right - W) / 2 + H2;  // truncates towards zero
  }
  const double Ascent = Face.Ascent() * Px, Descent = Face.Descent() * Px;
  double Top = T.FOrigin.Y;
  if (T.FLayout == MetaTextLayoutBottom || T.FLayout == MetaTextLayoutCenter) {
    const int64_t H = RLRound(Ascent + Descent);
    Top = T.FLayout == MetaTextLayoutBottom
              ? static_cast<double>(static_cast<int64_t>(R.Bottom) - H)
              : static_cast<double>((static_cast<int64_t>(R.Top) + R.Bottom - H) / 2);
  }
  const double Baseline = RLTextBaseline(Top, Rows.Top, Rows.Bottom, Ascent, Descent);

  Lit("BT\r\n/F");
  Slot(Key->Font, false);
  Lit(" ");
  pdfout::Int(FOut, Font.FSize);
  Lit(" Tf\r\n");
  Point(static_cast<double>(TX), Baseline);
  Lit(" Td\r\n(");
  pdfout::Escaped(FOut, S);
  Lit(") Tj\r\nET\r\nQ\r\n");
}

void TPageEncoder::Image(const TRLImageObject& O) {
  // The same picture on a page is looked up (and its checksum made) once.
  const uint16_t Sum = TRLPDFFilter::ImageChecksum(O.FData);
  uint32_t Index = 0;
  while (Index < FPage.Images.size() &&
         !(FPage.Images[Index].Checksum == Sum && FPage.Images[Index].Data == O.FData))
    ++Index;
  if (Index == FPage.Images.size()) FPage.Images.push_back({O.FData, Sum});

  const TRect& R = O.FBoundsRect;
  const auto DrawStart = static_cast<uint32_t>(FOut.Position());
  Lit("q\r\n1 0 0 1 ");
  X(R.Left);
  Lit(" ");
  Y(R.Bottom);
  Lit(" cm\r\n");
  Units(static_cast<double>(R.Right) - R.Left);
  Lit(" 0 0 ");
  Units(static_cast<double>(R.Bottom) - R.Top);
  Lit(" 0 0 cm\r\n/Image");
  Slot(Index, true, DrawStart);
  Lit(" Do\r\nQ\r\n");
  FPage.Slots.back().DrawEnd = static_cast<uint32_t>(FOut.Position());
}

}  // namespace

std::unique_ptr<TRLPDFPreparedPage> EncodePdfPage(const TRLGraphicSurface& Page, int PageNo,
                                                  int32_t DocumentHeight, bool EmbedFonts) {
  auto P = std::make_unique<TRLPDFPreparedPage>();
  P->PageNo = PageNo;
  P->Width = Page.FWidth;
  P->Height = Page.FHeight;
  // A page of a report's rows: about 30 KB and 300 references.
  P->Content.Reserve(32768);
  P->Slots.reserve(512);
  TPageEncoder Encoder(*P, DocumentHeight, EmbedFonts);
  const int Count = Page.ObjectCount();
  for (int I = 0; I < Count; ++I) Encoder.Object(*Page.Objects(I));
  // Offsets are kept in 32 bits: a page's content that long is no page.
  if (P->Content.Size() > UINT32_MAX) throw ERLError(RLMsg(TRLMsg::PdfPageTooLarge, PageNo));
  return P;
}

}  // namespace folha
