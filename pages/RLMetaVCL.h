// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conversions from the canvas world (TColor, TPen, TBrush, TFont, Qt colours) to
// the recorded form, and the page layout's text measure at 96 pixels per inch. The reverse
// conversions used for painting are in RLMetaCanvas.h.
#include <QColor>
#include <QFont>
#include <string>
#include <vector>

#include "pages/RLMetaObjects.h"
#include "pages/RLTypes.h"

namespace folha {

// System colours are resolved through the application palette at call time.
TColor ColorToRGB(TColor Color);
QColor ColorToQColor(TColor Color);
TColor QColorToColor(const QColor& Color);

TRLMetaColor ToMetaColor(TColor Color);
TRLMetaColor ToMetaColor(const QColor& Color);
void ToMetaPen(const TPen& Pen, TRLMetaPen& MetaPen);
void ToMetaBrush(const TBrush& Brush, TRLMetaBrush& MetaBrush);
// Every field but the name, which goes into the page's font table
// (TRLGraphicSurface::FontIndex).
void ToMetaFont(const TFont& Font, TRLMetaFont& MetaFont);
TRLMetaPointArray ToMetaPointArray(const std::vector<TPoint>& Points);
// Report engine alignment 0 left, 1 right, 2 center, 3 justify -> 1..4; else 1.
TRLMetaTextAlignment ToMetaTextAlignment(int Alignment);
// Report engine layout 0 top -> 1, 1 center -> 3, 2 bottom -> 2; else 1.
TRLMetaTextLayout ToMetaTextLayout(int Layout);

// Qt font for a canvas font realised at 96 pixels per inch: pixel size
// MulDiv(Size, 96, 72), QFont::PreferNoShaping (one byte is one glyph); what
// draws where no face file stands in for the name.
QFont ToQFont(const std::string& Name, int32_t Size, uint8_t Style);
QFont ToQFont(const TFont& Font);
// The page layout's measure, at the same pixel size, from the face file
// (pages/RLFontFile.h): each byte's design advance scaled unhinted, in 1/64
// pixel, summed and rounded; the height is the ascent and descent, each
// rounded to whole pixels. The machine's font settings take no part, and no
// QGuiApplication is needed (Qt measures only a name no face file stands in for).
int RLTextWidth(const TFont& Font, const std::string& Text);
int RLTextHeight(const TFont& Font, const std::string& Text);
// Both at once, with one look-up of the font's metrics (an auto-sized text is
// measured so on every print).
void RLTextExtent(const TFont& Font, const std::string& Text, int& Width, int& Height);

}  // namespace folha
