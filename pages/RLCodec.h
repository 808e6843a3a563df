// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows-1252 is the text encoding inside the system ("ANSI"): every std::string
// that holds report text holds these bytes. Convert only at the edges.
#include <QString>
#include <string>
#include <string_view>

#include "pages/RLBytes.h"

namespace folha {

// Unicode to Windows-1252; a character without a Windows-1252 form becomes '?'.
std::string ToAnsi(const QString& Text);
std::string Utf8ToAnsi(std::string_view Utf8);
// Strict UTF-8: shortest forms only, no surrogates, nothing beyond U+10FFFF.
bool WellFormedUtf8(std::string_view Utf8);
// Appends Utf8ToAnsi(Utf8) to Out when Utf8 is well formed, in one pass over
// it; otherwise leaves Out as it was and returns false.
bool AppendWellFormedUtf8AsAnsi(std::string& Out, std::string_view Utf8);
// Windows-1252 to Unicode. The five undefined bytes map to the C1 controls.
QString FromAnsi(std::string_view Ansi);
// The text of an error message for the user. Messages carry UTF-8 (ours, file
// names, the system's texts) and may quote recorded report text, which is
// Windows-1252: every well-formed UTF-8 sequence is read as UTF-8 (a U+FFFD
// written in UTF-8 stays U+FFFD), every other byte as Windows-1252.
QString MessageText(std::string_view Message);
// Windows-1252 to UTF-16LE, as the workbook stores wide strings: two bytes a
// character, appended to B or returned.
void AppendUtf16LE(TRLByteBuffer& B, std::string_view Ansi);
std::string AnsiToUtf16LE(std::string_view Ansi);
// Unicode code point of one Windows-1252 byte.
char16_t AnsiCharToUnicode(unsigned char C);
// Case-insensitive comparison of Windows-1252 texts (ASCII and accented letters).
bool AnsiSameText(std::string_view A, std::string_view B);
unsigned char AnsiLowerChar(unsigned char C);

}  // namespace folha
