// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLMetaVCL.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLFontFile.h"
#include "pages/RLMessages.h"

namespace folha {
namespace {

// System colours without an application palette (batch runs, worker threads
// before the GUI exists): the usual desktop defaults, as 0x00BBGGRR.
constexpr TColor Bgr(uint32_t Rgb) {
  return static_cast<TColor>(((Rgb & 0xFF) << 16) | (Rgb & 0xFF00) | ((Rgb >> 16) & 0xFF));
}
constexpr TColor kDefaultSystemColors[31] = {
    Bgr(0xC8C8C8), Bgr(0x000000), Bgr(0x99B4D1), Bgr(0xBFCDDB), Bgr(0xF0F0F0), Bgr(0xFFFFFF),
    Bgr(0x646464), Bgr(0x000000), Bgr(0x000000), Bgr(0x000000), Bgr(0xB4B4B4), Bgr(0xF4F7FC),
    Bgr(0xABABAB), Bgr(0x3399FF), Bgr(0xFFFFFF), Bgr(0xF0F0F0), Bgr(0xA0A0A0), Bgr(0x6D6D6D),
    Bgr(0x000000), Bgr(0x434E54), Bgr(0xFFFFFF), Bgr(0x696969), Bgr(0xE3E3E3), Bgr(0x000000),
    Bgr(0xFFFFE1), Bgr(0x000000), Bgr(0x0066CC), Bgr(0xB9D1EA), Bgr(0xD7E4F2), Bgr(0x3399FF),
    Bgr(0xF0F0F0)};

// The palette role standing in for a system colour index, if any.
std::optional<std::pair<QPalette::ColorGroup, QPalette::ColorRole>> PaletteRole(int Index) {
  using P = QPalette;
  switch (Index) {
    case 0: return std::pair{P::Active, P::Button};
    case 2: return std::pair{P::Active, P::Highlight};
    case 4: return std::pair{P::Active, P::Window};
    case 5: return std::pair{P::Active, P::Base};
    case 6: return std::pair{P::Active, P::Shadow};
    case 7: return std::pair{P::Active, P::WindowText};
    case 8: return std::pair{P::Active, P::Text};
    case 9: return std::pair{P::Active, P::HighlightedText};
    case 12: return std::pair{P::Active, P::Dark};
    case 13: return std::pair{P::Active, P::Highlight};
    case 14: return std::pair{P::Active, P::HighlightedText};
    case 15: return std::pair{P::Active, P::Button};
    case 16: return std::pair{P::Active, P::Dark};
    case 17: return std::pair{P::Disabled, P::Text};
    case 18: return std::pair{P::Active, P::ButtonText};
    case 20: return std::pair{P::Active, P::Light};
    case 21: return std::pair{P::Active, P::Shadow};
    case 22: return std::pair{P::Active, P::Midlight};
    case 23: return std::pair{P::Active, P::ToolTipText};
    case 24: return std::pair{P::Active, P::ToolTipBase};
    case 26: return std::pair{P::Active, P::Link};
    case 29: return std::pair{P::Active, P::Highlight};
    case 30: return std::pair{P::Active, P::Window};
    default: return std::nullopt;
  }
}

}  // namespace

TColor ColorToRGB(TColor Color) {
  if (Color >= 0) return Color;  // any negative value names a system colour by its low byte
  const int Index = Color & 0xFF;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (auto Role = PaletteRole(Index)) return QColorToColor(QGuiApplication::palette().color(Role->first, Role->second));
  }
  return Index < 31 ? kDefaultSystemColors[Index] : clBlack;
}

QColor ColorToQColor(TColor Color) {
  TColor C = ColorToRGB(Color);
  return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
}

TColor QColorToColor(const QColor& Color) {
  QColor C = Color.toRgb();
  return static_cast<TColor>(C.red() | (C.green() << 8) | (C.blue() << 16));
}

TRLMetaColor ToMetaColor(TColor Color) {
  uint32_t C = static_cast<uint32_t>(ColorToRGB(Color));
  return TRLMetaColor{static_cast<uint8_t>(C), static_cast<uint8_t>(C >> 8), static_cast<uint8_t>(C >> 16)};
}

TRLMetaColor ToMetaColor(const QColor& Color) { return ToMetaColor(QColorToColor(Color)); }

void ToMetaPen(const TPen& Pen, TRLMetaPen& MetaPen) {
  MetaPen.FColor = ToMetaColor(Pen.Color);
  MetaPen.FMode = Pen.Mode >= pmBlack && Pen.Mode <= pmNotXor ? static_cast<uint8_t>(Pen.Mode + 1)
                                                              : static_cast<uint8_t>(MetaPenModeCopy);
  MetaPen.FStyle = Pen.Style >= psSolid && Pen.Style <= psInsideFrame
                       ? static_cast<uint8_t>(Pen.Style + 1)
                       : static_cast<uint8_t>(MetaPenStyleSolid);
  MetaPen.FWidth = Pen.Width;
}

void ToMetaBrush(const TBrush& Brush, TRLMetaBrush& MetaBrush) {
  MetaBrush.FColor = ToMetaColor(Brush.Color);
  MetaBrush.FStyle = Brush.Style >= bsSolid && Brush.Style <= bsDiagCross
                         ? static_cast<uint8_t>(Brush.Style + 1)
                         : static_cast<uint8_t>(MetaBrushStyleSolid);
}

void ToMetaFont(const TFont& Font, TRLMetaFont& MetaFont) {
  MetaFont.FPixelsPerInch = Font.PixelsPerInch;
  MetaFont.FCharset = Font.Charset;
  MetaFont.FColor = ToMetaColor(Font.Color);
  MetaFont.FHeight = Font.Height;
  MetaFont.FPitch = Font.Pitch >= fpDefault && Font.Pitch <= fpFixed
                        ? static_cast<uint8_t>(Font.Pitch + 1)
                        : static_cast<uint8_t>(MetaFontPitchDefault);
  MetaFont.FSize = Font.Size;
  MetaFont.FStyle = Font.Style & 0x0F;
}

TRLMetaPointArray ToMetaPointArray(const std::vector<TPoint>& Points) { return Points; }

TRLMetaTextAlignment ToMetaTextAlignment(int Alignment) {
  return Alignment >= 0 && Alignment <= 3 ? static_cast<uint8_t>(Alignment + 1) : static_cast<uint8_t>(MetaTextAlignmentLeft);
}

TRLMetaTextLayout ToMetaTextLayout(int Layout) {
  switch (Layout) {
    case 1: return MetaTextLayoutCenter;
    case 2: return MetaTextLayoutBottom;
    default: return MetaTextLayoutTop;
  }
}

namespace {

// The whole pixel size a canvas font is realised and measured at, on the
// layout's 96 pixels an inch; never below one.
int LayoutPixels(int32_t Size) { return std::max(1, MulDiv(Size, 96, 72)); }

}  // namespace

QFont ToQFont(const std::string& Name, int32_t Size, uint8_t Style) {
  QFont F(FromAnsi(Name));
  F.setPixelSize(LayoutPixels(Size));
  F.setBold((Style & fsBold) != 0);
  F.setItalic((Style & fsItalic) != 0);
  F.setUnderline((Style & fsUnderline) != 0);
  F.setStrikeOut((Style & fsStrikeOut) != 0);
  F.setStyleStrategy(QFont::PreferNoShaping);
  F.setKerning(false);
  return F;
}

QFont ToQFont(const TFont& Font) { return ToQFont(Font.Name, Font.Size, Font.Style); }

namespace {

// Reports measure the same few fonts over and over: each keeps its advances at
// the layout's pixel size.
struct TMetricsCache {
  std::string Name;
  int32_t Size = 0;
  uint8_t Style = 0;
  const TRLFontFile* Face = nullptr;
  int32_t Advance64[256] = {};  // 1/64 pixel
  int Height = 0;
  // Where no face file stands in for the name: Qt's own measure.
  std::optional<QFontMetrics> Metrics;
};

// A report's few fonts alternate on every page (headers, then lines): each keeps
// its own entry, the last one used checked first.
TMetricsCache& CacheFor(const TFont& Font) {
  thread_local std::vector<std::unique_ptr<TMetricsCache>> Caches;
  thread_local TMetricsCache* Last = nullptr;
  auto Matches = [&Font](const TMetricsCache& C) {
    return C.Size == Font.Size && C.Style == Font.Style && C.Name == Font.Name;
  };
  if (Last && Matches(*Last)) return *Last;
  for (const auto& C : Caches)
    if (Matches(*C)) return *(Last = C.get());
  constexpr size_t kMaxFonts = 32;  // beyond that, the oldest entry is reused
  if (Caches.size() >= kMaxFonts) Caches.erase(Caches.begin());
  auto C = std::make_unique<TMetricsCache>();
  C->Name = Font.Name;
  C->Size = Font.Size;
  C->Style = Font.Style;
  C->Face = TRLFontFile::Of(Font.Name, Font.Style);
  if (C->Face) {
    // The pixel size the canvas font is realised at (ToQFont).
    const int Pixels = LayoutPixels(Font.Size);
    for (int B = 32; B < 256; ++B) C->Advance64[B] = C->Face->Advance64(static_cast<unsigned char>(B), Pixels);
    C->Height = C->Face->AscentPixels(Pixels) + C->Face->DescentPixels(Pixels);
  } else {
    // Qt's own measure needs a GUI application; a run without one (an export)
    // has nothing else to measure the text with.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      throw ERLError(RLMsg(TRLMsg::NoFontFace, FromAnsi(Font.Name)));
    C->Metrics.emplace(ToQFont(Font));
    C->Height = C->Metrics->height();
  }
  Caches.push_back(std::move(C));
  return *(Last = Caches.back().get());
}

int TextWidthOf(const TMetricsCache& C, const std::string& Text) {
  if (!C.Face) return C.Metrics->horizontalAdvance(FromAnsi(Text));
  // The glyphs' advances added in 1/64 pixel and the sum rounded, as every
  // output measures (pages/RLTextFace.h); control bytes take no room.
  int64_t Sum = 0;
  for (const char Ch : Text) Sum += C.Advance64[static_cast<unsigned char>(Ch)];
  return static_cast<int>(std::min<int64_t>((Sum + 32) >> 6, INT32_MAX));
}

}  // namespace

int RLTextWidth(const TFont& Font, const std::string& Text) { return TextWidthOf(CacheFor(Font), Text); }

int RLTextHeight(const TFont& Font, const std::string& Text) {
  (void)Text;  // one line: the font's height, whatever the characters
  return CacheFor(Font).Height;
}

void RLTextExtent(const TFont& Font, const std::string& Text, int& Width, int& Height) {
  const TMetricsCache& C = CacheFor(Font);
  Width = TextWidthOf(C, Text);
  Height = C.Height;
}

}  // namespace folha
