#pragma once
// Little-endian byte buffer: the workbook records are assembled here and handed
// to the output stream in large pieces. Appends are plain stores into reserved
// room (records are many small fields).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace folha {

class TRLXLSBuffer {
public:
  TRLXLSBuffer() = default;
  TRLXLSBuffer(TRLXLSBuffer&&) noexcept = default;
  TRLXLSBuffer& operator=(TRLXLSBuffer&&) noexcept = default;

  size_t Size() const { return FSize; }
  const char* Data() const { return FData.get(); }
  std::string_view View() const { return {FData.get(), FSize}; }
  std::string Bytes() const { return std::string(View()); }
  void Clear() { FSize = 0; }
  void Reserve(size_t N) {
    if (N > FCapacity) Expand(N);
  }

  // N more bytes at the end, to be filled through the returned pointer.
  char* Grow(size_t N) {
    if (FSize + N > FCapacity) Expand(FSize + N);
    char* P = FData.get() + FSize;
    FSize += N;
    return P;
  }
  void U8(uint8_t V) { *Grow(1) = static_cast<char>(V); }
  void U16(uint16_t V) {
    char* P = Grow(2);
    P[0] = static_cast<char>(V);
    P[1] = static_cast<char>(V >> 8);
  }
  void U32(uint32_t V) {
    char* P = Grow(4);
    for (int I = 0; I < 4; ++I) P[I] = static_cast<char>(V >> (8 * I));
  }
  void F64(double V) {
    uint64_t Bits;
    std::memcpy(&Bits, &V, 8);
    U32(static_cast<uint32_t>(Bits));
    U32(static_cast<uint32_t>(Bits >> 32));
  }
  void Append(const void* P, size_t N) {
    if (N) std::memcpy(Grow(N), P, N);
  }
  void Append(std::string_view S) { Append(S.data(), S.size()); }
  void Fill(uint8_t V, size_t N) {
    if (N) std::memset(Grow(N), V, N);
  }

  void PatchU16(size_t At, uint16_t V) {
    FData[At] = static_cast<char>(V);
    FData[At + 1] = static_cast<char>(V >> 8);
  }
  void PatchU32(size_t At, uint32_t V) {
    for (size_t I = 0; I < 4; ++I) FData[At + I] = static_cast<char>(V >> (8 * I));
  }

  // A record whose data stays below the 8,224-byte limit: BeginRecord writes the
  // header, EndRecord fills in the data length.
  void BeginRecord(uint16_t Id) {
    FRecordStart = FSize;
    U16(Id);
    U16(0);
  }
  void EndRecord() { PatchU16(FRecordStart + 2, static_cast<uint16_t>(FSize - FRecordStart - 4)); }

private:
  void Expand(size_t Need) {
    size_t Cap = FCapacity ? FCapacity : 256;
    while (Cap < Need) Cap *= 2;
    std::unique_ptr<char[]> N(new char[Cap]);
    if (FSize) std::memcpy(N.get(), FData.get(), FSize);
    FData = std::move(N);
    FCapacity = Cap;
  }

  std::unique_ptr<char[]> FData;
  size_t FSize = 0, FCapacity = 0;
  size_t FRecordStart = 0;
};

}  // namespace folha
