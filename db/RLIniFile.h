// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line structure of the INI-like files the program reads: the alias file,
// MariaDB's option file, Firebird's credentials file. Each reader cleans keys
// and values in its own way. Internal to db/.
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace folha {

// S without the white space (space, tab, CR, LF) around it.
std::string Trim(const std::string& S);

struct TIniLines {
  std::string_view Comments;  // a line whose first character is one of these is skipped
  bool SkipBom = false;       // a UTF-8 byte order mark before the first line is skipped
  // "[name]": the text after '[' up to ']' (or the line's end), trimmed.
  std::function<void(const std::string& Name)> Section;
  // Any other line that is not blank: the text before the first '=' trimmed,
  // and the text after it (null when the line has no '=').
  std::function<void(const std::string& Key, const std::string* Value)> Entry;
};

// Hands File's lines to Lines, each without the white space around it. False
// when File cannot be opened or a read fails.
bool ReadIniLines(const std::string& File, const TIniLines& Lines);
// The same from an open stream; false when a read fails.
bool ReadIniLines(std::istream& In, const TIniLines& Lines);

}  // namespace folha
