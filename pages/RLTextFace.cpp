// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLTextFace.h"

#include <QFont>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "pages/RLCodec.h"
#include "pages/RLMetaVCL.h"
#include "pages/RLPageStore.h"

namespace folha {

// Resolves a font name and style to a face, then measures and draws its glyphs. Construction fixes
// the advances, ascent and descent in ems. Pixel advances, outlines, masks and Qt fonts are filled
// on demand by const methods into mutable caches, which need no lock because Of keeps separate
// faces for each thread. Mask paints the outline from GlyphPath, which comes from Raw. The free
// functions at the end choose a text's size, rows and baseline.
TRLTextFace::TRLTextFace(const std::string& Name, uint8_t Style)
    : FFile(TRLFontFile::Of(Name, Style)), FName(Name), FStyle(Style) {
  // Without a face file the advances, ascent and descent stay 0 and FEm stays 1000, so Raw still
  // has a usable pixel size.
  if (!FFile) return;
  const double Em = FFile->UnitsPerEm();
  FEm = Em;
  int32_t Top = FFile->Ascender();
  for (int C = 32; C < 256; ++C) {
    // Control bytes take no room and show nothing, as in the PDF, whose widths
    // start at the space.
    const auto B = static_cast<unsigned char>(C);
    FAdvance[C] = FFile->Advance(B) / Em;
    // Accented capitals may reach above the face's ascent (DejaVu Sans Bold's
    // A tilde does).
    if (FFile->Glyph(B) != 0) Top = std::max(Top, FFile->GlyphTop(B));
  }
  FAscent = Top / Em;
  FDescent = FFile->Descender() / Em;
}

const QRawFont& TRLTextFace::Raw() const {
  if (!FRaw) {
    // Qt's own face for the name, which printers and Qt's PDF engine know as a
    // font (its texts stay text); the face file itself where Qt's match gave
    // another family.
    QFont F = ToQFont(FName, 750, FStyle & (fsBold | fsItalic));
    F.setHintingPreference(QFont::PreferNoHinting);
    FRaw.emplace(QRawFont::fromFont(F));
    // The file constructor of QRawFont takes no face index, so only face 0 can be loaded this way.
    if (FFile && FRaw->familyName().toStdString() != FFile->Family() && FFile->Index() == 0 && !FFile->Path().empty())
      FRaw.emplace(QString::fromStdString(FFile->Path()), FEm, QFont::PreferNoHinting);
    FRaw->setPixelSize(FEm);
  }
  return *FRaw;
}

const TRLTextFace& TRLTextFace::Of(const std::string& Name, uint8_t Style) {
  struct TEntry {
    std::string Name;
    uint8_t Style;
    std::unique_ptr<TRLTextFace> Face;
  };
  // A report has a handful of fonts; entries are never dropped, so references
  // stay valid.
  thread_local std::vector<TEntry> Faces;
  thread_local const TEntry* Last = nullptr;
  const uint8_t Key = Style & (fsBold | fsItalic);
  if (Last && Last->Style == Key && Last->Name == Name) return *Last->Face;
  for (const TEntry& E : Faces)
    if (E.Style == Key && E.Name == Name) return *(Last = &E)->Face;
  Faces.push_back({Name, Key, std::unique_ptr<TRLTextFace>(new TRLTextFace(Name, Key))});
  // Last points into the vector's storage, which push_back may reallocate; the faces themselves
  // stay put behind their unique_ptr.
  Last = nullptr;  // the vector may have moved
  return *Faces.back().Face;
}

const QPainterPath& TRLTextFace::GlyphPath(unsigned char B) const {
  std::optional<QPainterPath>& P = FPaths[B];
  if (!P) P = B >= 32 && IsValid() ? Raw().pathForGlyph(Glyph(B)) : QPainterPath();
  return *P;
}

const TRLGlyphMask& TRLTextFace::Mask(unsigned char B, double Pixels, int PhaseX, int PhaseY,
                                      QRgb Color) const {
  const auto Size = static_cast<uint64_t>(std::lround(Pixels * 64)) & 0x7FFFFFF;
  // Bits 0-7 hold the byte, 8-9 PhaseX, 10-12 PhaseY, 13-39 the size in 1/64 pixel (13.5 gives
  // 864), 40-63 the colour without alpha.
  const uint64_t Key = B | static_cast<uint64_t>(PhaseX & 3) << 8 | static_cast<uint64_t>(PhaseY & 7) << 10 |
                       Size << 13 | static_cast<uint64_t>(Color & 0xFFFFFF) << 40;
  auto It = FMasks.find(Key);
  if (It != FMasks.end()) return It->second;
  // Clearing ends the life of every mask handed out before, so a caller must not hold a reference
  // across calls.
  if (FMasks.size() > 40000) FMasks.clear();  // a long session of zooming
  TRLGlyphMask M;
  const QPainterPath& Path = GlyphPath(B);
  if (!Path.isEmpty()) {
    const double Scale = Pixels / FEm;
    const QRectF Box = Path.boundingRect();
    const double DX = PhaseX / 4.0, DY = PhaseY / 8.0;
    // One spare pixel on each side leaves room for antialiased edges: with DX 0.25, scaled edges
    // 1.5 and 7.2 give Left 0 and width 9.
    M.Left = static_cast<int>(std::floor(DX + Box.left() * Scale)) - 1;
    M.Top = static_cast<int>(std::floor(DY + Box.top() * Scale)) - 1;
    const int W = static_cast<int>(std::ceil(DX + Box.right() * Scale)) - M.Left + 1;
    const int H = static_cast<int>(std::ceil(DY + Box.bottom() * Scale)) - M.Top + 1;
    M.Image = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
    M.Image.fill(Qt::transparent);
    QPainter P(&M.Image);
    P.setRenderHint(QPainter::Antialiasing, true);
    P.translate(DX - M.Left, DY - M.Top);
    P.scale(Scale, Scale);
    P.fillPath(Path, QColor::fromRgb(Color));
  }
  return FMasks.emplace(Key, std::move(M)).first->second;
}

int64_t TRLTextFace::Advance64(unsigned char B, double Pixels) const {
  // The table holds one size, so a change of size refills all 256 entries; half an em at 13.5
  // pixels is stored as 432.
  if (Pixels != FAdvancePixels) {
    for (int C = 0; C < 256; ++C) FAdvance64[C] = std::llround(FAdvance[C] * Pixels * 64);
    FAdvancePixels = Pixels;
  }
  return FAdvance64[B];
}

const QRawFont& TRLTextFace::RawFont(double Pixels) const {
  if (!FSized.isValid() || FSized.pixelSize() != Pixels) {
    FSized = Raw();
    FSized.setPixelSize(Pixels);
  }
  return FSized;
}

double RLTextPixels(const TRLMetaFont& Font) {
  const int PPI = Font.FPixelsPerInch != 0 ? Font.FPixelsPerInch : 96;
  return Font.FSize * static_cast<double>(PPI) / 72.0;
}

TRLTextRows RLTextRows(const TRect& Box, const TRect* Clip) {
  // Only touching rows do not count as meeting. The clip's rows are returned whole, even beyond
  // the box: box 10-20 in clip 0-100 gives 0-100.
  if (Clip && Clip->Left < Clip->Right && Clip->Top < Box.Bottom && Box.Top < Clip->Bottom)
    return {Clip->Top, Clip->Bottom};
  return {Box.Top, Box.Bottom};
}

double RLTextBaseline(double Top, double RowsTop, double RowsBottom, double Ascent, double Descent) {
  // With Top 10, ascent 12, descent 4 and rows 0-24, the baseline moves from 22 up to 20. With
  // rows 0-14 it would be 10, but the next line holds it at 12.
  double B = std::min(Top + Ascent, RowsBottom - Descent);
  return std::max(B, RowsTop + Ascent);
}

}  // namespace folha
