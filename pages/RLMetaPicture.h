// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures drawn on a page, and their coding as an image object's data.
#include <QImage>
#include <cstdint>
#include <string>

namespace folha {

struct TGraphic {
  enum TKind { gkNone, gkBitmap, gkIcon, gkOther };
  TKind Kind = gkNone;
  QImage Image;
  int Width() const { return Kind == gkNone ? 0 : Image.width(); }
  int Height() const { return Kind == gkNone ? 0 : Image.height(); }
};

// "NIL" / "BMP" + bitmap file / "ICO" + icon file; other pictures are drawn onto a bitmap.
std::string GraphicToString(const TGraphic& Graphic);
// Empty or "NIL" gives no picture; throws ERLError when the bytes are not a valid
// picture or declare more than kRLMaxPicturePixels.
TGraphic StringToGraphic(const std::string& Data);
// 4096 x 4096: a page-sized picture at 300 dpi has half as many.
inline constexpr int64_t kRLMaxPicturePixels = int64_t{1} << 24;
// A saved report's pictures, whose bytes can be a thousandth of their pixels:
// the different pictures of one report (each is written once to a PDF, as 6
// bytes a pixel) and every picture drawn, each time it is (painting and
// printing decode each one they draw).
inline constexpr int64_t kRLMaxReportPicturePixels = int64_t{1} << 26;
inline constexpr int64_t kRLMaxReportDrawnPixels = int64_t{1} << 28;

// The pixels Data's header declares, without decoding it: 0 for no picture, and
// kRLMaxPicturePixels (the most it may decode to) when the header tells no size.
int64_t GraphicPixels(const std::string& Data);

}  // namespace folha
