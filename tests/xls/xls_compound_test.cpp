// SPDX-License-Identifier: GPL-3.0-or-later
// The compound document container around the workbook stream.
#include <gtest/gtest.h>

#include <map>

#include "XLSTestUtil.h"
#include "xls/RLXLSCompound.h"

using namespace folha;
using namespace folha::xlstest;

namespace {

// Builds containers with TRLCompoundWriter and checks their bytes sector by sector. Container puts
// the raw stream between Begin and End; ReadBack then finds it again using only what the file
// itself says, from the header through the FAT to the stream's sectors. The tests share no state,
// and the one on sector counts checks only the arithmetic, without building a file. Sector N
// starts at byte 512 * (N + 1) throughout, because the header fills the first 512 bytes.
std::string Container(const std::string& Stream) {
  TRLMemoryStream O;
  TRLCompoundWriter W;
  W.Begin(O);
  O.Write(Stream.data(), Stream.size());
  W.End(O);
  EXPECT_EQ(O.Position(), O.Size());
  return O.Data();
}

// FatSector is a sector number in the file, not an index among the FAT sectors, and Entry must
// stay below 128, the entries one sector holds. Fat(File, 2, 1) reads byte 512 * 3 + 4 = 1540.
uint32_t Fat(const std::string& File, uint32_t FatSector, uint32_t Entry) {
  return U32(File, 512 * (FatSector + 1) + 4 * Entry);
}

// Reads the Workbook stream back the way a reader does: header DIFAT, DIFAT
// sectors, FAT, the directory's start sector and size, the sector chain.
std::string ReadBack(const std::string& File) {
  const uint32_t F = U32(File, 44), D = U32(File, 72);
  std::vector<uint32_t> FatSectors;
  // The header has room for 109 numbers, from byte 76 up to its end at 512.
  for (uint32_t I = 0; I < 109 && I < F; ++I) FatSectors.push_back(U32(File, 76 + 4 * I));
  uint32_t Next = U32(File, 68);
  for (uint32_t J = 0; J < D; ++J) {
    const size_t At = 512 * (Next + 1);
    // A DIFAT sector carries 127 FAT sector numbers and keeps its last four bytes, at 508, for the
    // link to the next one. Stopping at F leaves out the unused entries of the last sector.
    for (uint32_t K = 0; K < 127 && FatSectors.size() < F; ++K) FatSectors.push_back(U32(File, At + 4 * K));
    Next = U32(File, At + 508);
  }
  EXPECT_EQ(Next, 0xFFFFFFFEu);  // end of the DIFAT chain
  std::vector<uint32_t> FatTable;
  for (uint32_t S : FatSectors)
    for (uint32_t K = 0; K < 128; ++K) FatTable.push_back(U32(File, 512 * (S + 1) + 4 * K));
  const size_t Dir = 512 * (U32(File, 48) + 1);
  // Entry 0 is the root, so the stream is the second 128-byte entry. The length 16 is needed
  // because the UTF-16 name has zero bytes, which would end the literal after its first letter.
  EXPECT_EQ(File.substr(Dir + 128, 16), std::string("W\0o\0r\0k\0b\0o\0o\0k\0", 16));
  uint32_t Sector = U32(File, Dir + 128 + 116);
  const uint32_t Size = U32(File, Dir + 128 + 120);
  std::string Out;
  while (Sector != 0xFFFFFFFE) {
    Out += File.substr(512 * (Sector + 1), 512);
    Sector = FatTable.at(Sector);
  }
  // Checked before the resize, which would otherwise hide a chain that is too short by adding
  // zeros.
  EXPECT_GE(Out.size(), Size);
  Out.resize(Size);
  return Out;
}

TEST(XLSCompound, ThousandByteStreamGivesTheSmallestContainer) {
  std::string Stream(1000, '\0');
  for (size_t I = 0; I < Stream.size(); ++I) Stream[I] = static_cast<char>(I * 7 + 1);
  const std::string File = Container(Stream);
  // Five sectors of 512 bytes: the header, two for the stream, one FAT sector and one for the
  // directory.
  ASSERT_EQ(File.size(), 2560u);

  EXPECT_EQ(File.substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  EXPECT_EQ(U16(File, 24), 0x003E);
  EXPECT_EQ(U16(File, 26), 3);
  EXPECT_EQ(U16(File, 28), 0xFFFE);
  // Sector sizes are stored as powers of two: 9 stands for 512 bytes and 6 for 64.
  EXPECT_EQ(U16(File, 30), 9);
  EXPECT_EQ(U16(File, 32), 6);
  EXPECT_EQ(U32(File, 44), 1u);  // FAT sectors
  EXPECT_EQ(U32(File, 48), 3u);  // directory sector
  EXPECT_EQ(U32(File, 56), 4096u);
  EXPECT_EQ(U32(File, 60), 0xFFFFFFFEu);
  EXPECT_EQ(U32(File, 68), 0xFFFFFFFEu);
  EXPECT_EQ(U32(File, 72), 0u);
  EXPECT_EQ(U32(File, 76), 2u);  // the FAT is sector 2
  for (int I = 1; I < 109; ++I) EXPECT_EQ(U32(File, 76 + 4 * I), 0xFFFFFFFFu);

  // Stream in sectors 0 and 1, its last sector filled with zeros.
  EXPECT_EQ(File.substr(512, 1000), Stream);
  // The stream ends at byte 512 + 1000 = 1512, and 24 bytes bring it to two whole sectors.
  EXPECT_EQ(File.substr(1512, 24), std::string(24, '\0'));

  // Sector 0 leads to 1, which ends the stream; sector 2 marks itself as FAT; sector 3 is the
  // directory, a chain of one.
  const uint32_t Expected[4] = {1, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFE};
  for (uint32_t I = 0; I < 4; ++I) EXPECT_EQ(Fat(File, 2, I), Expected[I]) << I;
  for (uint32_t I = 4; I < 128; ++I) EXPECT_EQ(Fat(File, 2, I), 0xFFFFFFFFu) << I;

  const size_t Dir = 512 * 4;
  // NameLen counts bytes in UTF-16 with the closing zero: ten letters give 22. Child 1 makes the
  // root point at the Workbook entry, and unused entries still carry 0xFFFFFFFF in their links.
  struct {
    const char* Name;
    uint16_t NameLen;
    uint8_t Type, Colour;
    uint32_t Child, Start, Size;
  } Entries[4] = {{"Root Entry", 22, 5, 1, 1, 0xFFFFFFFE, 0},
                  {"Workbook", 18, 2, 1, 0xFFFFFFFF, 0, 1000},
                  {"", 0, 0, 0, 0xFFFFFFFF, 0, 0},
                  {"", 0, 0, 0, 0xFFFFFFFF, 0, 0}};
  for (int E = 0; E < 4; ++E) {
    const size_t At = Dir + 128 * static_cast<size_t>(E);
    std::string Name;
    for (size_t I = 0; I < std::strlen(Entries[E].Name); ++I) Name += std::string{Entries[E].Name[I], '\0'};
    EXPECT_EQ(File.substr(At, Name.size()), Name) << E;
    EXPECT_EQ(File.substr(At + Name.size(), 64 - Name.size()), std::string(64 - Name.size(), '\0')) << E;
    EXPECT_EQ(U16(File, At + 64), Entries[E].NameLen) << E;
    EXPECT_EQ(static_cast<uint8_t>(File[At + 66]), Entries[E].Type) << E;
    EXPECT_EQ(static_cast<uint8_t>(File[At + 67]), Entries[E].Colour) << E;
    EXPECT_EQ(U32(File, At + 68), 0xFFFFFFFFu) << E;
    EXPECT_EQ(U32(File, At + 72), 0xFFFFFFFFu) << E;
    EXPECT_EQ(U32(File, At + 76), Entries[E].Child) << E;
    EXPECT_EQ(U32(File, At + 116), Entries[E].Start) << E;
    EXPECT_EQ(U32(File, At + 120), Entries[E].Size) << E;
    EXPECT_EQ(U32(File, At + 124), 0u) << E;
  }
  EXPECT_EQ(ReadBack(File), Stream);
}

// The FAT also needs entries for its own sectors, the DIFAT and the directory, so its size depends
// on itself. With 127 stream sectors, one FAT sector would need 127 + 1 + 1 = 129 entries, hence
// two.
TEST(XLSCompound, FatSectorCounts) {
  struct {
    uint32_t W, F, D;
  } Cases[] = {
      {2, 1, 0},          {126, 1, 0},         // 126 + 1 + 1 entries fill one FAT sector
      {127, 2, 0},        {13842, 109, 0},     // the most the header's DIFAT holds
      {13843, 110, 1},    {100000, 788, 6},    // beyond it, DIFAT sectors
  };
  for (const auto& C : Cases) {
    // A value that no case expects, so a count left unset fails.
    uint32_t D = 99;
    EXPECT_EQ(TRLCompoundWriter::FatSectors(C.W, &D), C.F) << C.W;
    EXPECT_EQ(D, C.D) << C.W;
    EXPECT_GE(128ull * C.F, uint64_t{C.W} + C.F + C.D + 1) << C.W;
  }
}

// Stream in sectors 0 to 2, the FAT in 3 and the directory in 4; a spare filler sector would move
// both.
TEST(XLSCompound, ExactMultipleOfTheSectorSizeHasNoFiller) {
  const std::string Stream(512 * 3, 'x');
  const std::string File = Container(Stream);
  EXPECT_EQ(File.size(), 512u * (1 + 3 + 1 + 1));
  EXPECT_EQ(U32(File, 48), 4u);  // directory right after the one FAT sector
  EXPECT_EQ(Fat(File, 3, 2), 0xFFFFFFFEu);
  EXPECT_EQ(ReadBack(File), Stream);
}

TEST(XLSCompound, LargeStreamsGetDifatSectors) {
  // 13,900 sectors need 110 FAT sectors: one more than the header's DIFAT holds.
  std::string Stream(13900 * 512 - 100, '\0');
  // 509 is not a divisor of 512, so the marks sit at different offsets in neighbouring sectors and
  // swapped sectors show up in ReadBack.
  for (size_t I = 0; I < Stream.size(); I += 509) Stream[I] = static_cast<char>(I / 509);
  const std::string File = Container(Stream);
  const uint32_t W = 13900, F = U32(File, 44), D = U32(File, 72);
  ASSERT_EQ(F, 110u);
  ASSERT_EQ(D, 1u);
  EXPECT_EQ(U32(File, 68), W + F);      // first DIFAT sector after the FAT
  EXPECT_EQ(U32(File, 48), W + F + D);  // then the directory
  const size_t Difat = 512 * (W + F + 1);
  EXPECT_EQ(U32(File, Difat), W + 109);  // the 110th FAT sector
  EXPECT_EQ(U32(File, Difat + 4), 0xFFFFFFFFu);
  EXPECT_EQ(U32(File, Difat + 508), 0xFFFFFFFEu);
  // The FAT marks its own sectors, the DIFAT sector and the directory.
  auto Entry = [&](uint32_t Sector) {
    // The FAT sectors follow one another from sector W on. The directory, sector 14011, has its
    // entry in the FAT sector at W + 109, at index 14011 - 109 * 128 = 59.
    return U32(File, 512 * (W + Sector / 128 + 1) + 4 * (Sector % 128));
  };
  EXPECT_EQ(Entry(W - 1), 0xFFFFFFFEu);
  EXPECT_EQ(Entry(W), 0xFFFFFFFDu);
  EXPECT_EQ(Entry(W + F - 1), 0xFFFFFFFDu);
  EXPECT_EQ(Entry(W + F), 0xFFFFFFFCu);
  EXPECT_EQ(Entry(W + F + 1), 0xFFFFFFFEu);
  EXPECT_EQ(Entry(W + F + 2), 0xFFFFFFFFu);
  EXPECT_EQ(File.size(), 512u * (1 + W + F + D + 1));
  EXPECT_EQ(ReadBack(File), Stream);
}

}  // namespace
