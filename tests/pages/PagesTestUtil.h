#pragma once
// Helpers shared by the page model tests.
#include <string>

#include "pages/RLMetaFile.h"

namespace folha::test {

// Lower-case hex of the bytes, no separators.
inline std::string Hex(const std::string& Bytes) {
  static const char* Digits = "0123456789abcdef";
  std::string R;
  for (unsigned char C : Bytes) {
    R += Digits[C >> 4];
    R += Digits[C & 15];
  }
  return R;
}

// Expected byte strings are written as readable hex with spaces; this drops them.
inline std::string Packed(const std::string& Readable) {
  std::string R;
  for (char C : Readable)
    if (C != ' ') R += C;
  return R;
}

inline std::string HexOfAscii(const std::string& Text) { return Hex(Text); }

inline std::string SurfaceBytes(const TRLGraphicSurface& S) {
  TRLMemoryStream M;
  S.SaveToStream(M);
  return M.Data();
}

inline std::string ObjectBytes(const TRLGraphicObject& O) {
  TRLMemoryStream M;
  O.SaveToStream(M);
  return M.Data();
}

}  // namespace folha::test
