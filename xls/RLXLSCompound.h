// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Compound document container (major version 3, 512-byte sectors) holding one
// stream named "Workbook": header, the stream in consecutive sectors, the FAT,
// DIFAT sectors when more than 109 FAT sectors are needed, one directory sector.
#include <cstdint>

#include "pages/RLStream.h"

namespace folha {

class TRLCompoundWriter {
public:
  // Writes the header placeholder at O's position; the stream's bytes follow.
  void Begin(TRLStream& O);
  // Stream position where the stream's first byte goes.
  int64_t StreamStart() const { return FHeader + 512; }
  // The stream ends at O's current position: pads its last sector with zeros, writes
  // the FAT, DIFAT and directory, then the header over its placeholder. O ends
  // positioned after the directory sector.
  void End(TRLStream& O);

  // FAT sector count F for W stream sectors (and the DIFAT sector count): the least
  // F whose 128 F entries cover the stream, the FAT, the DIFAT and the directory.
  static uint32_t FatSectors(uint32_t StreamSectors, uint32_t* DifatSectors = nullptr);

private:
  int64_t FHeader = 0;
};

}  // namespace folha
