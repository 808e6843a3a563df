#pragma once
// The byte layout of recorded pages. All integers are little-endian; a string
// is an int32 length and that many bytes (Windows-1252); a string list is an
// int32 count and that many strings.
//
// page record:  "RLGraphicSurface3" 0x1A, width i32, height i32, macros
//               list, font names list, object count i32, then per object:
//               kind u8 (1..11), size i32, that many bytes of the kind's fields
//               (layouts in RLPageCoding.cpp).
// native file:  "RLGraphicStorage3" 0x1A, macros list, page count i32, page
//               table (count x i32: each record's size field's offset in the
//               file), then per page: size i32, page record.
#include <cstddef>

namespace folha {

// The first bytes of a page record and of a native report file.
inline constexpr char kRLSurfaceSignature[] = "RLGraphicSurface3\x1A";
inline constexpr char kRLStorageSignature[] = "RLGraphicStorage3\x1A";
inline constexpr size_t kRLSignatureLength = 18;
static_assert(sizeof kRLSurfaceSignature == kRLSignatureLength + 1 &&
              sizeof kRLStorageSignature == kRLSignatureLength + 1);

}  // namespace folha
