// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the page model tests.
#include <QDir>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pages/RLPageStore.h"

namespace folha::test {

// Sets (Value non-null) or clears an environment variable for one scope.
class TScopedEnv {
public:
  TScopedEnv(const char* Name, const char* Value) : FName(Name) {
    if (const char* Old = std::getenv(Name)) FOld = Old;
    if (Value) ::setenv(Name, Value, 1); else ::unsetenv(Name);
  }
  ~TScopedEnv() {
    if (FOld) ::setenv(FName.c_str(), FOld->c_str(), 1); else ::unsetenv(FName.c_str());
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  std::string FName;
  std::optional<std::string> FOld;
};

// The names in a folder, hidden ones too.
inline std::vector<std::string> Listing(const QString& Dir) {
  std::vector<std::string> R;
  for (const QString& N : QDir(Dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System))
    R.push_back(N.toStdString());
  return R;
}

// Files in progress: unnamed (the default) or named, as on a file system without O_TMPFILE.
inline const char* NamedTempFiles(bool Named) { return Named ? "1" : nullptr; }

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
