// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The workbook records are assembled in a byte buffer and handed to the output
// stream in large pieces; this adds the BIFF record frame to it.
#include <cstdint>

#include "pages/RLBytes.h"

namespace folha {

class TRLXLSBuffer : public TRLByteBuffer {
public:
  // A record whose data stays below the 8,224-byte limit: BeginRecord writes the
  // header (id, length), EndRecord fills in the data length.
  void BeginRecord(uint16_t Id) {
    FRecordStart = Position();
    U16(Id);
    U16(0);
  }
  void EndRecord() { PatchU16(FRecordStart + 2, static_cast<uint16_t>(Position() - FRecordStart - 4)); }

private:
  size_t FRecordStart = 0;
};

}  // namespace folha
