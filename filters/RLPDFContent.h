// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PDF writer's page content, made apart from the document: a page's content
// stream is encoded on any thread, with its font and picture references left
// open, and the writer fills them in when it writes the page in order. Font
// numbers go by first use in the document and picture numbers by first
// appearance, so they are known only once the pages before are written; the
// digits vary in length, so the writer splices them in between the pieces.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filters/RLFilters.h"
#include "pages/RLBytes.h"

namespace folha {

class TRLGraphicSurface;

// Number texts shared by the document writer and the page encoder.
namespace pdfout {
void Int(TRLByteBuffer& Out, int64_t V);
// TRLPDFFilter::FormatNumber.
void Number(TRLByteBuffer& Out, double X);
// V page units in points: whole units (nearly every coordinate) by integer
// arithmetic, as 3/4 of a point each, with the same text Number gives.
void Units(TRLByteBuffer& Out, double V);
// TRLPDFFilter::EscapeString.
void Escaped(TRLByteBuffer& Out, std::string_view S);
}  // namespace pdfout

struct TRLPDFPreparedPage final : TRLPreparedPage {
  // An open reference in Content, at offset At. A font slot takes the font's
  // number. A picture slot takes the picture's number; a picture that turns out
  // to hold nothing drawable has no number, and its whole drawing (DrawStart
  // up to DrawEnd) is left out, as the document writer leaves it out.
  struct TSlot {
    uint32_t At;
    uint32_t Index;  // into Fonts or Images
    uint32_t DrawStart, DrawEnd;
    bool Picture;
  };
  // A font the page's texts use, in the order of first use on the page; Used
  // holds the codes of its texts (when fonts are embedded).
  struct TFont {
    std::string Name;
    uint8_t Style = 0;
    std::bitset<256> Used;
  };
  // A picture of the page, once for each different one, in order of first appearance.
  struct TImage {
    std::string Data;
    uint16_t Checksum = 0;
  };

  int32_t Width = 0, Height = 0;  // the page's own size, for its media box
  TRLByteBuffer Content;
  std::vector<TSlot> Slots;  // by offset
  std::vector<TFont> Fonts;
  std::vector<TImage> Images;
};

// Encodes Page's content for a document DocumentHeight page units high. Reads
// the page and, for texts with macros, its store's macros; touches nothing else.
std::unique_ptr<TRLPDFPreparedPage> EncodePdfPage(const TRLGraphicSurface& Page, int PageNo,
                                                  int32_t DocumentHeight, bool EmbedFonts);

}  // namespace folha
