#include "pages/RLBytes.h"

#include <algorithm>

#include "pages/RLError.h"

namespace folha {

void TRLByteBuffer::Expand(size_t N) {
  // Doubling keeps appends amortised constant; the first room is small, as many
  // buffers hold one short record.
  const size_t Capacity = std::max({FCapacity * 2, FSize + N, size_t{256}});
  // Not zeroed: every byte below Size() is written before it is read.
  auto Data = std::make_unique_for_overwrite<char[]>(Capacity);
  if (FSize) std::memcpy(Data.get(), FData.get(), FSize);
  FData = std::move(Data);
  FCapacity = Capacity;
}

void TRLByteReader::Corrupted() { throw ERLError(kRLFileCorrupted); }

}  // namespace folha
