// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The byte layout of recorded pages. All integers are little-endian; a string
// is an int32 length and that many bytes (Windows-1252); a string list is an
// int32 count and that many strings.
//
// page record:  "RLGraphicSurface3" 0x1A, width i32, height i32, macros
//               list, font names list, object count i32, then per object:
//               kind u8 (TRLObjectKind), size i32, that many bytes of fields:
//
//   1 pixel       base, colour
//   2 line        base, from point, to point, pen, brush
//   3 rectangle   base, pen, brush
//   4 text        base, alignment u8, layout u8, origin point, flags u16, text string, brush, font
//   5 fill rect   base, brush
//   6 ellipse     base, pen, brush
//   7 polygon     base, pen, brush, points
//   8 polyline    base, pen, points
//   9 image       base, data string ("NIL", "BMP" + bitmap file, "ICO" + icon file), integral width u8
//  10 set clip    base (the clip rectangle)
//  11 reset clip  base
//
//   base     left i32, top i32, right i32, bottom i32, group i32, tag i32 (24 bytes)
//   point    x i32, y i32;  points: count i32, that many points
//   colour   red u8, green u8, blue u8
//   pen      colour, mode u8, style u8, width i32 (9 bytes)
//   brush    colour, style u8 (4 bytes)
//   font     pixels per inch i32, charset u8, colour, height i32, name index i32
//            (into the font names list), pitch u8, size i32, style u8 (22 bytes)
//   A reader skips a record of any other kind by its size.
// native file:  "RLGraphicStorage3" 0x1A, macros list, page count i32, page
//               table (count x i32: each record's size field's offset in the
//               file), then per page: size i32, page record.
#include <cstddef>

#include <vector>

#include "pages/RLBytes.h"

namespace folha {

// The first bytes of a page record and of a native report file.
inline constexpr char kRLSurfaceSignature[] = "RLGraphicSurface3\x1A";
inline constexpr char kRLStorageSignature[] = "RLGraphicStorage3\x1A";
inline constexpr size_t kRLSignatureLength = 18;
static_assert(sizeof kRLSurfaceSignature == kRLSignatureLength + 1 &&
              sizeof kRLStorageSignature == kRLSignatureLength + 1);

class TRLGraphicSurface;

// The page record of S, appended to Out; GroupIdAt, when given, gets where in
// Out each object's group number is (for OffsetGroupIds).
void EncodeSurfaceRecord(TRLByteBuffer& Out, const TRLGraphicSurface& S,
                         std::vector<size_t>* GroupIdAt = nullptr);
// Adds Base to the group numbers at GroupIdAt of a record EncodeSurfaceRecord
// made: a page that numbered its groups from 0 moved after the pages before it.
void OffsetGroupIds(TRLByteBuffer& Record, const std::vector<size_t>& GroupIdAt, int32_t Base);
// S as the page record at In's position gives it (what S held before is gone);
// In ends after the record. Damage (a short record, a count or length beyond
// the bytes left, an object whose fields do not fill the size it states)
// throws ERLError(kRLFileCorrupted).
void DecodeSurfaceRecord(TRLByteReader& In, TRLGraphicSurface& S);

}  // namespace folha
