// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLIniFile.h"

#include <fstream>

namespace folha {

std::string Trim(const std::string& S) {
  const char* Ws = " \t\r\n";
  const size_t B = S.find_first_not_of(Ws);
  if (B == std::string::npos) return {};
  return S.substr(B, S.find_last_not_of(Ws) - B + 1);
}

bool ReadIniLines(const std::string& File, const TIniLines& Lines) {
  std::ifstream In(File, std::ios::binary);
  // A file that cannot be opened returns false before any callback has run.
  return In && ReadIniLines(In, Lines);
}

bool ReadIniLines(std::istream& In, const TIniLines& Lines) {
  std::string Line;
  bool FirstLine = true;
  while (std::getline(In, Line)) {
    if (FirstLine && Lines.SkipBom && Line.rfind("\xEF\xBB\xBF", 0) == 0) Line.erase(0, 3);
    FirstLine = false;
    const std::string T = Trim(Line);
    if (T.empty() || Lines.Comments.find(T[0]) != std::string_view::npos) continue;
    if (T[0] == '[') {
      const size_t E = T.find(']');
      // The closing bracket's index counts from the opening one, so "[ab]" has E = 3 and a length
      // of 2; text after it is dropped.
      if (Lines.Section) Lines.Section(Trim(T.substr(1, E == std::string::npos ? std::string::npos : E - 1)));
      continue;
    }
    const size_t Eq = T.find('=');
    if (!Lines.Entry) continue;
    if (Eq == std::string::npos) {
      Lines.Entry(T, nullptr);
    } else {
      // Only the first '=' splits: "a = b=c" gives key "a" and value " b=c", its leading space
      // kept.
      const std::string Value = T.substr(Eq + 1);
      Lines.Entry(Trim(T.substr(0, Eq)), &Value);
    }
  }
  // Reaching the end sets eofbit and failbit too, so only badbit tells a failed read.
  return !In.bad();
}

}  // namespace folha
