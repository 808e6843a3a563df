#pragma once
// Little-endian byte buffer: the workbook records are assembled here and handed
// to the output stream in large pieces.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace folha {

class TRLXLSBuffer {
public:
  size_t Size() const { return FData.size(); }
  const char* Data() const { return FData.data(); }
  const std::string& Bytes() const { return FData; }
  void Clear() { FData.clear(); }
  void Reserve(size_t N) { FData.reserve(N); }

  void U8(uint8_t V) { FData.push_back(static_cast<char>(V)); }
  void U16(uint16_t V) {
    char B[2] = {static_cast<char>(V), static_cast<char>(V >> 8)};
    FData.append(B, 2);
  }
  void U32(uint32_t V) {
    char B[4] = {static_cast<char>(V), static_cast<char>(V >> 8), static_cast<char>(V >> 16),
                 static_cast<char>(V >> 24)};
    FData.append(B, 4);
  }
  void F64(double V) {
    uint64_t Bits;
    std::memcpy(&Bits, &V, 8);
    U32(static_cast<uint32_t>(Bits));
    U32(static_cast<uint32_t>(Bits >> 32));
  }
  void Append(const void* P, size_t N) { FData.append(static_cast<const char*>(P), N); }
  void Append(std::string_view S) { FData.append(S); }
  void Fill(uint8_t V, size_t N) { FData.append(N, static_cast<char>(V)); }
  // N more bytes at the end, to be filled through the returned pointer.
  char* Grow(size_t N) {
    const size_t At = FData.size();
    FData.resize(At + N);
    return FData.data() + At;
  }

  void PatchU16(size_t At, uint16_t V) {
    FData[At] = static_cast<char>(V);
    FData[At + 1] = static_cast<char>(V >> 8);
  }
  void PatchU32(size_t At, uint32_t V) {
    for (int I = 0; I < 4; ++I) FData[At + static_cast<size_t>(I)] = static_cast<char>(V >> (8 * I));
  }
  uint16_t GetU16(size_t At) const {
    return static_cast<uint16_t>(static_cast<uint8_t>(FData[At]) |
                                 static_cast<uint8_t>(FData[At + 1]) << 8);
  }

  // A record whose data stays below the 8,224-byte limit: BeginRecord writes the
  // header, EndRecord fills in the data length.
  void BeginRecord(uint16_t Id) {
    FRecordStart = FData.size();
    U16(Id);
    U16(0);
  }
  void EndRecord() { PatchU16(FRecordStart + 2, static_cast<uint16_t>(FData.size() - FRecordStart - 4)); }

private:
  std::string FData;
  size_t FRecordStart = 0;
};

}  // namespace folha
