// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The face a recorded font resolves to, with what placing its text needs, and
// the one placement rule that the painter, the printing filter and the PDF
// writer share.
//
// The page boxes were laid out for a face whose cell holds its accents and
// descenders; the faces that stand in for it here are taller or deeper. So
// every output puts a text's baseline by the same rule (RLTextBaseline) and
// measures with the same advances, the face file's design advances
// (pages/RLFontFile.h) scaled to the fractional size the text is set at: a cut
// text shows the same letters at every zoom, on paper and in the PDF. Only
// drawing the glyphs needs Qt's GUI; measuring and placing do not.
#include <QPainterPath>
#include <QImage>
#include <QRawFont>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pages/RLFontFile.h"
#include "pages/RLTypes.h"

namespace folha {

struct TRLMetaFont;

// A glyph's coverage in one colour (premultiplied), to be drawn with its
// top-left at the glyph's whole-pixel origin plus (Left, Top).
struct TRLGlyphMask {
  QImage Image;
  int Left = 0, Top = 0;
};

class TRLTextFace {
public:
  // The face that Name and Style (bold and italic bits) resolve to. Cached per
  // thread; the reference stays valid for the thread's lifetime.
  static const TRLTextFace& Of(const std::string& Name, uint8_t Style);

  // Advance of the glyph of a Windows-1252 byte, in ems; 0 for control bytes.
  double Advance(unsigned char B) const { return FAdvance[B]; }
  // Sum of the advances of S, in ems (one byte is one glyph).
  double Width(std::string_view S) const {
    double W = 0;
    for (const char C : S) W += FAdvance[static_cast<unsigned char>(C)];
    return W;
  }
  // The glyph of a byte; 0 for control bytes, which are not drawn.
  uint32_t Glyph(unsigned char B) const { return FFile ? FFile->Glyph(B) : 0; }
  // Advance of a byte's glyph at Pixels, in 1/64 pixel. Every output adds these
  // up and rounds the sum, so widths agree to the pixel at any size and a
  // wider text is never measured narrower.
  int64_t Advance64(unsigned char B, double Pixels) const;
  int64_t Width64(std::string_view S, double Pixels) const {
    int64_t W = 0;
    for (const char C : S) W += Advance64(static_cast<unsigned char>(C), Pixels);
    return W;
  }
  // Width64 in whole pixels (halves up).
  static int64_t Pixels64(int64_t Width64) { return (Width64 + 32) >> 6; }
  // Above the baseline: the face's ascent or its highest glyph of the
  // Windows-1252 repertoire (accented capitals), whichever is higher; below it
  // the face's descent. In ems, both positive.
  double Ascent() const { return FAscent; }
  double Descent() const { return FDescent; }
  double UnitsPerEm() const { return FEm; }
  // A face file stands in for the font.
  bool IsValid() const { return FFile != nullptr; }

  // Drawing (these need a QGuiApplication). The outline of a byte's glyph at
  // one pixel per font unit (baseline at 0).
  const QPainterPath& GlyphPath(unsigned char B) const;
  // The glyph of byte B at Pixels, its origin PhaseX quarters and PhaseY
  // eighths of a pixel past a whole pixel, in Color. Kept until many have been made.
  const TRLGlyphMask& Mask(unsigned char B, double Pixels, int PhaseX, int PhaseY, QRgb Color) const;
  // The face file's face at Pixels (a fractional size); the last size asked is kept.
  const QRawFont& RawFont(double Pixels) const;

private:
  TRLTextFace(const std::string& Name, uint8_t Style);
  // The face file loaded for drawing, at one pixel per font unit.
  const QRawFont& Raw() const;

  const TRLFontFile* FFile = nullptr;
  std::string FName;
  uint8_t FStyle = 0;
  mutable std::optional<QRawFont> FRaw;
  mutable QRawFont FSized;
  mutable double FAdvancePixels = -1;  // the size FAdvance64 holds
  mutable int64_t FAdvance64[256] = {};
  double FAdvance[256] = {};
  double FAscent = 0, FDescent = 0;
  double FEm = 1000;
  mutable std::optional<QPainterPath> FPaths[256];
  mutable std::unordered_map<uint64_t, TRLGlyphMask> FMasks;
};

// Size in page units (1/96 inch, unscaled) of a recorded font: its points at its
// recorded resolution, never rounded to whole pixels.
double RLTextPixels(const TRLMetaFont& Font);

// The rows that place a text and the only rows that cut it: those of the clip
// in force around it (a band's), where they meet the rows of the text's box;
// the box's own rows where no clip is in force or it lies elsewhere. A text is
// cut at its box's sides only: descenders and accents that leave a box a
// little too short for the face still show as far as the band shows them.
struct TRLTextRows {
  int32_t Top = 0, Bottom = 0;
};
TRLTextRows RLTextRows(const TRect& Box, const TRect* Clip);

// The placement rule. For a text whose cell's top is at Top, in rows RowsTop to
// RowsBottom (RLTextRows), with Ascent and Descent at the size the text is set
// (all in one unit, at any scale): the baseline lies Ascent below the cell's
// top, moved up where the descent would leave the rows, but never so far that
// the ascent leaves them. Where the rows are too short for the face, the
// descent gives way, never the accents.
double RLTextBaseline(double Top, double RowsTop, double RowsBottom, double Ascent, double Descent);

}  // namespace folha
