// SPDX-License-Identifier: GPL-3.0-or-later
#include "xls/RLXLSCompound.h"

#include <cstring>
#include <string>
#include <vector>

#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLBytes.h"

namespace folha {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFF, kEndOfChain = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD,
                   kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kHeaderDifat = 109, kDifatPerSector = 127;

uint32_t DifatFor(uint32_t F) { return F <= kHeaderDifat ? 0 : (F - kHeaderDifat + kDifatPerSector - 1) / kDifatPerSector; }

void DirEntry(TRLByteBuffer& B, const char* Name, uint8_t Type, uint32_t Child, uint32_t Start,
              uint32_t Size) {
  const size_t Len = std::strlen(Name);
  for (size_t I = 0; I < Len; ++I) B.U16(static_cast<uint8_t>(Name[I]));
  B.Fill(0, 64 - 2 * Len);
  B.U16(Len ? static_cast<uint16_t>(2 * (Len + 1)) : 0);
  B.U8(Type);
  B.U8(Type ? 1 : 0);  // black in used entries
  B.U32(kFree);        // left sibling
  B.U32(kFree);        // right sibling
  B.U32(Child);
  B.Fill(0, 16 + 4 + 8 + 8);  // class id, state bits, times
  B.U32(Start);
  B.U32(Size);
  B.U32(0);
}

}  // namespace

uint32_t TRLCompoundWriter::FatSectors(uint32_t W, uint32_t* DifatSectors) {
  uint32_t F = (W + 1 + 126) / 127;  // a lower bound: the loop raises it
  while (static_cast<uint64_t>(F) * 128 < static_cast<uint64_t>(W) + F + DifatFor(F) + 1) ++F;
  if (DifatSectors) *DifatSectors = DifatFor(F);
  return F;
}

void TRLCompoundWriter::Begin(TRLStream& O) {
  FHeader = O.Position();
  static const char Zero[512] = {};
  O.Write(Zero, sizeof Zero);
}

void TRLCompoundWriter::End(TRLStream& O) {
  const int64_t Length = O.Position() - StreamStart();
  if (Length < 0 || Length > 0xFFFFFFFFLL) throw ERLError(RLMsg(TRLMsg::WorkbookTooLarge));
  const uint32_t L = static_cast<uint32_t>(Length);
  const uint32_t W = (L + 511) / 512;
  if (L % 512) {
    static const char Zero[512] = {};
    O.Write(Zero, 512 - L % 512);
  }
  uint32_t D = 0;
  const uint32_t F = FatSectors(W, &D);
  const uint32_t FirstFat = W, FirstDifat = W + F, Directory = W + F + D;

  TRLByteBuffer B;
  B.Reserve(static_cast<size_t>(F + D + 1) * 512);
  // FAT: the stream's chain, then the FAT, DIFAT and directory sectors, then free.
  for (uint32_t I = 0; I < W; ++I) B.U32(I + 1 < W ? I + 1 : kEndOfChain);
  for (uint32_t I = 0; I < F; ++I) B.U32(kFatSector);
  for (uint32_t I = 0; I < D; ++I) B.U32(kDifatSector);
  B.U32(kEndOfChain);
  B.Fill(0xFF, static_cast<size_t>(F) * 512 - B.Size());
  // DIFAT sectors: the FAT sector numbers beyond the header's 109, 127 a sector,
  // each sector ending with the number of the next (end of chain for the last).
  for (uint32_t J = 0; J < D; ++J) {
    for (uint32_t K = 0; K < kDifatPerSector; ++K) {
      const uint32_t Fat = kHeaderDifat + J * kDifatPerSector + K;
      B.U32(Fat < F ? FirstFat + Fat : kFree);
    }
    B.U32(J + 1 < D ? FirstDifat + J + 1 : kEndOfChain);
  }
  DirEntry(B, "Root Entry", 5, 1, kEndOfChain, 0);
  DirEntry(B, "Workbook", 2, kFree, W ? 0 : kEndOfChain, L);  // an empty stream has no sector
  DirEntry(B, "", 0, kFree, 0, 0);
  DirEntry(B, "", 0, kFree, 0, 0);
  O.Write(B.Data(), B.Size());
  const int64_t EndPos = O.Position();

  TRLByteBuffer H;
  H.Append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  H.Fill(0, 16);
  H.U16(0x003E);
  H.U16(3);
  H.U16(0xFFFE);
  H.U16(9);
  H.U16(6);
  H.Fill(0, 6);
  H.U32(0);  // directory sectors (always 0 in version 3)
  H.U32(F);
  H.U32(Directory);
  H.U32(0);
  H.U32(4096);
  H.U32(kEndOfChain);  // no mini FAT
  H.U32(0);
  H.U32(D ? FirstDifat : kEndOfChain);
  H.U32(D);
  for (uint32_t I = 0; I < kHeaderDifat; ++I) H.U32(I < F ? FirstFat + I : kFree);
  O.Seek(FHeader);
  O.Write(H.Data(), H.Size());
  O.Seek(EndPos);
}

}  // namespace folha
