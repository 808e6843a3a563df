// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Metrics of an installed outline font in thousandths of the em, as the PDF
// writer's font dictionaries and descriptors need them, read from the face
// file that stands in for the name (pages/RLFontFile.h).
#include <cstdint>
#include <string>

namespace folha {

class TRLFontFile;

struct TRLMetaFontMetrics {
  int32_t FirstChar = 0, LastChar = 0;
  int32_t Widths[256] = {};  // by Windows-1252 code; FirstChar..LastChar are filled
  int32_t Flags = 32;
  int32_t FontBBoxLeft = 0, FontBBoxTop = 0, FontBBoxRight = 0, FontBBoxBottom = 0;
  int32_t ItalicAngle = 0;  // degrees, counter-clockwise from the vertical (negative leans right)
  int32_t CapHeight = 0, XHeight = 0;
  int32_t Ascent = 0, Descent = 0;  // Descent positive
  int32_t Leading = 0;              // internal leading: Ascent + Descent - em
  int32_t MaxWidth = 0, AvgWidth = 0;
};

// Metrics of the face that the recorded name and style (bold, italic bits)
// resolve to. Throws ERLError "Invalid font for GetOutlineTextMetrics" when the
// name gives no scalable face, "GetOutlineTextMetrics failed" when the face lacks
// the tables the metrics come from.
void FontMetricsOf(const std::string& Name, uint8_t Style, TRLMetaFontMetrics& Metrics);
// The same from a face at hand (nullptr: no face).
void FontMetricsOf(const TRLFontFile* Face, TRLMetaFontMetrics& Metrics);

}  // namespace folha
