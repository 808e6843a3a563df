// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLBytes.h"

#include "pages/RLError.h"

namespace folha {

void TRLByteBuffer::Expand(size_t N) {
  // Powers of two from a small first room (many buffers hold one short record):
  // appends stay amortised constant, and a reserve leaves slack, so that a
  // little more than was reserved does not copy the whole buffer.
  size_t Capacity = FCapacity ? FCapacity * 2 : 256;
  while (Capacity < FSize + N) Capacity *= 2;
  // Not zeroed: every byte below Size() is written before it is read.
  auto Data = std::make_unique_for_overwrite<char[]>(Capacity);
  if (FSize) std::memcpy(Data.get(), FData.get(), FSize);
  FData = std::move(Data);
  FCapacity = Capacity;
}

void TRLByteReader::Corrupted() { throw ERLError(kRLFileCorrupted); }

}  // namespace folha
