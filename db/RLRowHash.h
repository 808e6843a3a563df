// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The hash of one row's values as the database gave them, for a query's digest
// of its rows (TQuery::Digest). Texts are hashed as their UTF-8, before any
// conversion, and numbers as the double read, so that a reading for the page
// (Windows-1252, cut to the field's size) and one for the table's writers
// (UTF-8, whole) of the same rows hash alike. Internal to db/.
#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "db/RLQuery.h"
#include "db/RLQueryText.h"

namespace folha {

// Not a cryptographic hash: a change of the data, not an adversary, is what it
// tells. 128-bit multiply-and-fold mixing over 8 bytes a step.
class TRowHash {
public:
  void Null() { Word(0x1); }
  void Number(double V) {
    std::uint64_t Bits;
    std::memcpy(&Bits, &V, sizeof Bits);
    Word(0x2);
    Word(Bits);
  }
  void Text(std::string_view Utf8) {
    Word(0x3);
    Word(Utf8.size());
    const char* P = Utf8.data();
    size_t N = Utf8.size();
    for (; N >= 8; P += 8, N -= 8) {
      std::uint64_t W;
      std::memcpy(&W, P, 8);
      Word(W);
    }
    if (N) {
      std::uint64_t W = 0;
      std::memcpy(&W, P, N);
      Word(W);
    }
  }
  // A value of a field of Kind as a Qt driver gives it, hashed as the field
  // would read it: a number field's number, a text field's text.
  void Value(TFieldKind Kind, const QVariant& V) {
    if (V.isNull()) return Null();
    if (Kind == TFieldKind::fkFloat) return Number(NumberOf(V));
    const QByteArray Utf8 = V.toString().toUtf8();
    Text(std::string_view(Utf8.constData(), size_t(Utf8.size())));
  }
  // The row's hash, well spread over its 64 bits (the digest adds them up).
  std::uint64_t Finish() const {
    std::uint64_t H = FH;
    H ^= H >> 33;
    H *= 0xff51afd7ed558ccdULL;
    H ^= H >> 33;
    H *= 0xc4ceb9fe1a85ec53ULL;
    H ^= H >> 33;
    return H;
  }

private:
  static constexpr std::uint64_t kK1 = 0xa0761d6478bd642fULL, kK2 = 0xe7037ed1a0b428dbULL;
  // The other side of the step that mixes in a word: never kK1, whose product
  // would be 0 whatever the word.
  static constexpr std::uint64_t kStep = 0x8bb84b93962eacc9ULL;
  static std::uint64_t Mix(std::uint64_t A, std::uint64_t B) {
    const unsigned __int128 R = static_cast<unsigned __int128>(A ^ kK2) * (B ^ kK1);
    return static_cast<std::uint64_t>(R) ^ static_cast<std::uint64_t>(R >> 64);
  }
  void Word(std::uint64_t W) { FH = Mix(FH ^ W, kStep); }
  std::uint64_t FH = 0x8ebc6af09c88c6e3ULL;
};

}  // namespace folha
