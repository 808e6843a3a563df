// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows-1252 codec.
#include <gtest/gtest.h>

#include "PagesTestUtil.h"
#include "pages/RLCodec.h"

namespace folha {
namespace {

TEST(Codec, EveryByteRoundTrips) {
  std::string All;
  for (int I = 0; I < 256; ++I) All += static_cast<char>(I);
  const QString U = FromAnsi(All);
  ASSERT_EQ(U.size(), 256);
  EXPECT_EQ(U[0x80].unicode(), 0x20AC);
  EXPECT_EQ(U[0x81].unicode(), 0x0081);  // undefined: the C1 control
  EXPECT_EQ(U[0x9F].unicode(), 0x0178);
  EXPECT_EQ(U[0xE7].unicode(), 0x00E7);
  EXPECT_EQ(ToAnsi(U), All);
  EXPECT_EQ(Utf8ToAnsi(U.toUtf8().toStdString()), All);
  const std::string Wide = AnsiToUtf16LE(All);
  ASSERT_EQ(Wide.size(), 512u);
  EXPECT_EQ(test::Hex(Wide.substr(0x80 * 2, 4)), "ac208100");
}

TEST(Codec, Conversions) {
  // WellFormed: what the strict check says (malformed text takes the slower
  // path through UTF-16 in the query).
  struct TCase { const char* Utf8; std::string Ansi; bool WellFormed; };
  const TCase Cases[] = {
      {"Relat\xc3\xb3rio Invent\xc3\xa1rio", "Relat\xf3rio Invent\xe1rio", true},
      {"\xe2\x82\xac 5 \xe2\x80\x94 \xc5\x93", "\x80 5 \x97 \x9c", true},
      {"\xe4\xb8\xad", "?", true},                 // no Windows-1252 form
      {"\xf0\x9f\x98\x80!", "?!", true},            // outside the BMP: one '?'
      {"\xc2\x80", "?", true},                      // U+0080 is not one of the five undefined bytes
      {"a\xff" "b", "a?b", false},                   // malformed: lone byte
      {"\xc3", "?", false},                          // truncated sequence
      {"\xe2\x82", "?", false},                      // truncated by the end
      {"\xc0\xaf", "?", false},                      // overlong
      {"\xed\xa0\x80", "?", false},                  // surrogate
      {"\xf4\x90\x80\x80", "?", false},              // past U+10FFFF
      {"C\xc3\xb3" "digo de barras 7891 \xc3\x81" "gua", "C\xf3" "digo de barras 7891 \xc1" "gua", true},  // ASCII runs of 8 and more
      {"abcdefghijklmno\xff", "abcdefghijklmno?", false},  // malformed after a long ASCII run
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(test::Hex(Utf8ToAnsi(C.Utf8)), test::Hex(C.Ansi)) << C.Utf8;
    EXPECT_EQ(WellFormedUtf8(C.Utf8), C.WellFormed) << test::Hex(C.Utf8);
    // The one-pass form the query uses: the same text after what Out held, or
    // Out untouched.
    std::string Out = "antes|";
    EXPECT_EQ(AppendWellFormedUtf8AsAnsi(Out, C.Utf8), C.WellFormed) << test::Hex(C.Utf8);
    EXPECT_EQ(test::Hex(Out), test::Hex("antes|" + (C.WellFormed ? C.Ansi : std::string()))) << C.Utf8;
    const QString Q = QString::fromUtf8(C.Utf8);
    if (!Q.contains(QChar(0xFFFD))) {
      EXPECT_EQ(test::Hex(ToAnsi(Q)), test::Hex(C.Ansi)) << C.Utf8;
    }
  }
  EXPECT_TRUE(AnsiSameText("ARIAL", "arial"));
  EXPECT_TRUE(AnsiSameText("\xc7\xc3O", "\xe7\xe3o"));  // ÇÃO, ção
  EXPECT_FALSE(AnsiSameText("\xd7", "\xf7"));         // multiplication and division signs
  EXPECT_FALSE(AnsiSameText("Arial", "Arial "));
}

// Error messages mix UTF-8 (ours, paths, the system's) with Windows-1252 report
// text; each well-formed UTF-8 sequence is UTF-8, each other byte Windows-1252.
TEST(Codec, MessageText) {
  struct TCase { std::string Bytes; const char16_t* Seen; };
  const TCase Cases[] = {
      {"Pre\xc3\xa7o", u"Pre\u00e7o"},                        // UTF-8
      {"Pre\xe7o \x80 5", u"Pre\u00e7o \u20ac 5"},            // Windows-1252
      {"r\xef\xbf\xbd.pdf", u"r\ufffd.pdf"},                 // a U+FFFD in UTF-8 stays one
      {"/tmp/relat\xc3\xb3rio: Rel\xe1t", u"/tmp/relat\u00f3rio: Rel\u00e1t"},  // both in one
      {"\xf0\x9f\x98\x80!", u"\U0001F600!"},                 // outside the BMP
      {"a\xc3", u"a\u00c3"},                                  // truncated: the byte alone
      {"\xc0\xaf", u"\u00c0\u00af"},                          // overlong
      {"\xed\xa0\x80", u"\u00ed\u00a0\u20ac"},                // surrogate
      {"\xf4\x90\x80\x80", u"\u00f4\u0090\u20ac\u20ac"},      // past U+10FFFF
      {"", u""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(MessageText(C.Bytes), QString::fromUtf16(C.Seen)) << test::Hex(C.Bytes);
}

}  // namespace
}  // namespace folha
