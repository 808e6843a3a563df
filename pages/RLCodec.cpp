// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLCodec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace folha {
namespace {

// Unicode of the bytes 0x80..0x9F; the five bytes Windows-1252 leaves undefined
// keep their C1 control code so that they survive a round trip.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct TReverseEntry {
  char16_t Code;
  unsigned char Byte;
};

constexpr std::array<TReverseEntry, 32> MakeReverse() {
  std::array<TReverseEntry, 32> R{};
  for (int I = 0; I < 32; ++I) R[I] = {kHigh[I], static_cast<unsigned char>(0x80 + I)};
  // insertion sort: std::sort is not constexpr-friendly enough everywhere
  for (int I = 1; I < 32; ++I)
    for (int J = I; J > 0 && R[J - 1].Code > R[J].Code; --J) {
      TReverseEntry T = R[J]; R[J] = R[J - 1]; R[J - 1] = T;
    }
  return R;
}
constexpr std::array<TReverseEntry, 32> kReverse = MakeReverse();

// The UTF-16 code unit of every Windows-1252 byte.
constexpr std::array<char16_t, 256> MakeUnits() {
  std::array<char16_t, 256> U{};
  for (int I = 0; I < 256; ++I) U[I] = I >= 0x80 && I < 0xA0 ? kHigh[I - 0x80] : static_cast<char16_t>(I);
  return U;
}
constexpr std::array<char16_t, 256> kUnits = MakeUnits();

inline char EncodeCodePoint(char32_t C) {
  if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return static_cast<char>(C);
  if (C > 0xFFFF) return '?';
  auto It = std::lower_bound(kReverse.begin(), kReverse.end(), static_cast<char16_t>(C),
                             [](const TReverseEntry& E, char16_t V) { return E.Code < V; });
  if (It != kReverse.end() && It->Code == C) return static_cast<char>(It->Byte);
  return '?';
}

// Folds the letters of Windows-1252 to lower case (ASCII, Latin-1 and the
// four pairs in 0x80..0x9F).
constexpr std::array<unsigned char, 256> MakeLower() {
  std::array<unsigned char, 256> L{};
  for (int I = 0; I < 256; ++I) L[I] = static_cast<unsigned char>(I);
  for (int I = 'A'; I <= 'Z'; ++I) L[I] = static_cast<unsigned char>(I + 32);
  for (int I = 0xC0; I <= 0xDE; ++I)
    if (I != 0xD7) L[I] = static_cast<unsigned char>(I + 32);
  L[0x8A] = 0x9A; L[0x8C] = 0x9C; L[0x8E] = 0x9E; L[0x9F] = 0xFF;
  return L;
}
constexpr std::array<unsigned char, 256> kLower = MakeLower();

// The UTF-8 sequence at P (N > 0 bytes left): its length, with C its code
// point, or minus the length of a malformed one: a stray byte (1), a sequence
// cut short by a byte that does not continue it or by the end (the bytes
// before that), an overlong form, a surrogate or a code point past U+10FFFF
// (the whole sequence).
int Utf8Sequence(const unsigned char* P, size_t N, char32_t& C) {
  int Extra;
  if (P[0] < 0x80) { C = P[0]; return 1; }
  if ((P[0] & 0xE0) == 0xC0) { Extra = 1; C = P[0] & 0x1F; }
  else if ((P[0] & 0xF0) == 0xE0) { Extra = 2; C = P[0] & 0x0F; }
  else if ((P[0] & 0xF8) == 0xF0) { Extra = 3; C = P[0] & 0x07; }
  else return -1;
  for (int J = 1; J <= Extra; ++J) {
    if (static_cast<size_t>(J) >= N || (P[J] & 0xC0) != 0x80) return -J;
    C = (C << 6) | (P[J] & 0x3F);
  }
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (C < kMin[Extra] || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return -(Extra + 1);
  return Extra + 1;
}

}  // namespace

QString MessageText(std::string_view Message) {
  QString R;
  R.reserve(static_cast<qsizetype>(Message.size()));
  const auto* P = reinterpret_cast<const unsigned char*>(Message.data());
  for (size_t I = 0; I < Message.size();) {
    char32_t C;
    const int Length = Utf8Sequence(P + I, Message.size() - I, C);
    if (Length < 0) {  // retried from the next byte: it may start a sequence
      R += QChar(AnsiCharToUnicode(P[I]));
      ++I;
      continue;
    }
    R += QString::fromUcs4(&C, 1);
    I += static_cast<size_t>(Length);
  }
  return R;
}

char16_t AnsiCharToUnicode(unsigned char C) { return kUnits[C]; }

std::string ToAnsi(const QString& Text) {
  std::string R;
  R.resize(static_cast<size_t>(Text.size()));
  size_t N = 0;
  const QChar* P = Text.constData();
  const qsizetype Len = Text.size();
  for (qsizetype I = 0; I < Len; ++I) {
    char16_t C = P[I].unicode();
    if (QChar::isHighSurrogate(C) && I + 1 < Len && QChar::isLowSurrogate(P[I + 1].unicode())) {
      ++I;  // one character outside the BMP: one '?'
      R[N++] = '?';
      continue;
    }
    R[N++] = EncodeCodePoint(C);
  }
  R.resize(N);
  return R;
}

std::string Utf8ToAnsi(std::string_view Utf8) {
  std::string R;
  R.reserve(Utf8.size());
  const auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  const size_t Len = Utf8.size();
  for (size_t I = 0; I < Len;) {
    if (P[I] < 0x80) {
      R.push_back(static_cast<char>(P[I++]));
      continue;
    }
    char32_t C;
    const int Length = Utf8Sequence(P + I, Len - I, C);
    // A malformed sequence is one '?'.
    R.push_back(Length > 0 ? EncodeCodePoint(C) : '?');
    I += static_cast<size_t>(Length > 0 ? Length : -Length);
  }
  return R;
}

bool AppendWellFormedUtf8AsAnsi(std::string& Out, std::string_view Utf8) {
  const size_t Mark = Out.size();
  const auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  const size_t Len = Utf8.size();
  // At most one byte out for each in: the room is made once, then trimmed.
  Out.resize(Mark + Len);
  char* D = Out.data() + Mark;
  size_t I = 0;
  while (I < Len) {
    // Runs of ASCII (nearly all of a table's text) go eight bytes at a time.
    while (I + 8 <= Len) {
      uint64_t W;
      std::memcpy(&W, P + I, 8);
      if (W & 0x8080808080808080ull) break;
      std::memcpy(D, P + I, 8);
      D += 8;
      I += 8;
    }
    if (I >= Len) break;
    if (P[I] < 0x80) {
      *D++ = static_cast<char>(P[I++]);
      continue;
    }
    char32_t C;
    const int Length = Utf8Sequence(P + I, Len - I, C);
    if (Length < 0) {
      Out.resize(Mark);
      return false;
    }
    *D++ = EncodeCodePoint(C);
    I += static_cast<size_t>(Length);
  }
  Out.resize(static_cast<size_t>(D - Out.data()));
  return true;
}

bool WellFormedUtf8(std::string_view Utf8) {
  const auto* P = reinterpret_cast<const unsigned char*>(Utf8.data());
  const size_t Len = Utf8.size();
  for (size_t I = 0; I < Len;) {
    if (P[I] < 0x80) {
      ++I;
      continue;
    }
    char32_t C;
    const int Length = Utf8Sequence(P + I, Len - I, C);
    if (Length < 0) return false;
    I += static_cast<size_t>(Length);
  }
  return true;
}

QString FromAnsi(std::string_view Ansi) {
  QString R(static_cast<qsizetype>(Ansi.size()), Qt::Uninitialized);
  QChar* D = R.data();
  for (size_t I = 0; I < Ansi.size(); ++I)
    D[I] = QChar(AnsiCharToUnicode(static_cast<unsigned char>(Ansi[I])));
  return R;
}

void AppendUtf16LE(TRLByteBuffer& B, std::string_view Ansi) {
  char* P = B.Grow(2 * Ansi.size());
  for (const char C : Ansi) {
    PutU16LE(P, kUnits[static_cast<unsigned char>(C)]);
    P += 2;
  }
}

std::string AnsiToUtf16LE(std::string_view Ansi) {
  TRLByteBuffer B;
  AppendUtf16LE(B, Ansi);
  return B.Bytes();
}

unsigned char AnsiLowerChar(unsigned char C) { return kLower[C]; }

bool AnsiSameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (kLower[static_cast<unsigned char>(A[I])] != kLower[static_cast<unsigned char>(B[I])])
      return false;
  return true;
}

}  // namespace folha
