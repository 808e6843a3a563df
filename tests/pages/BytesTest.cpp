// SPDX-License-Identifier: GPL-3.0-or-later
// The byte-coding module every file format writes through.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PagesTestUtil.h"
#include "pages/RLBytes.h"
#include "pages/RLError.h"

namespace folha {
namespace {

// Each width in its little-endian bytes, read back to the same value.
TEST(Bytes, WidthsAreLittleEndianAndRoundTrip) {
  TRLByteBuffer B;
  B.U8(0xA5);
  B.U16(0x1234);
  B.U32(0xDEADBEEF);
  B.I32(-2);
  B.F64(1.5);  // 0x3FF8000000000000
  B.F64(-0.0);
  B.Append("xy", 2);
  B.Fill(0xFF, 3);
  EXPECT_EQ(test::Hex(B.Bytes()),
            "a5" "3412" "efbeadde" "feffffff" "000000000000f83f" "0000000000000080" "7879" "ffffff");

  TRLByteReader R(B.View());
  EXPECT_EQ(R.U8(), 0xA5);
  EXPECT_EQ(R.U16(), 0x1234);
  EXPECT_EQ(R.U32(), 0xDEADBEEFu);
  EXPECT_EQ(R.I32(), -2);
  EXPECT_EQ(R.F64(), 1.5);
  const double NegZero = R.F64();
  EXPECT_TRUE(NegZero == 0.0 && std::signbit(NegZero));
  EXPECT_EQ(std::string_view(R.Take(2), 2), "xy");
  R.Skip(3);
  EXPECT_TRUE(R.AtEnd());

  char P[8];
  PutI32LE(P, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(GetI32LE(P), std::numeric_limits<int32_t>::min());
  PutU64LE(P, 0x0102030405060708ull);
  EXPECT_EQ(P[0], 8);
  EXPECT_EQ(GetU64LE(P), 0x0102030405060708ull);
}

// Growth keeps what was written; patches rewrite in place; Clear keeps nothing.
TEST(Bytes, GrowsAndPatches) {
  TRLByteBuffer B;
  const size_t At = B.Position();
  B.U32(0);
  for (uint32_t I = 0; I < 100000; ++I) B.U16(static_cast<uint16_t>(I));
  B.PatchU32(At, 0xCAFEF00D);
  B.PatchU16(4 + 2 * 777, 0xBEEF);
  ASSERT_EQ(B.Size(), 4u + 200000u);
  TRLByteReader R(B.View());
  EXPECT_EQ(R.U32(), 0xCAFEF00Du);
  for (uint32_t I = 0; I < 100000; ++I)
    ASSERT_EQ(R.U16(), I == 777 ? 0xBEEF : static_cast<uint16_t>(I)) << I;

  char* Room = B.Room(3);
  Room[0] = 'a';
  Room[1] = 'b';
  B.Commit(2);
  EXPECT_EQ(B.View().substr(B.Size() - 2), "ab");
  B.Clear();
  EXPECT_TRUE(B.Empty());
  B.U8(7);
  EXPECT_EQ(B.Bytes(), "\x07");
}

// A read past the bytes left throws and takes nothing; a sub-reader ends where
// its range does, whatever follows it.
TEST(Bytes, ReadsAreHeldToTheBytesLeft) {
  const std::string Data("\x01\x02\x03\x04\x05", 5);
  TRLByteReader R(Data);
  EXPECT_THROW(R.F64(), ERLError);
  EXPECT_EQ(R.Left(), 5u);
  TRLByteReader Sub = R.Sub(3);
  EXPECT_EQ(R.Left(), 2u);
  EXPECT_EQ(Sub.U16(), 0x0201);
  EXPECT_THROW(Sub.U16(), ERLError);
  EXPECT_EQ(Sub.U8(), 3);
  char C;
  EXPECT_FALSE(Sub.TryU8(C));
  EXPECT_THROW(R.Sub(3), ERLError);
  EXPECT_THROW(R.Skip(3), ERLError);
  EXPECT_EQ(R.U16(), 0x0504);
  try {
    R.U8();
    FAIL();
  } catch (const ERLError& E) {
    EXPECT_STREQ(E.what(), kRLFileCorrupted);
  }
}

}  // namespace
}  // namespace folha
