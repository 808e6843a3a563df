// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Little-endian byte coding, the one home for it: the page records, the workbook
// records, the compound file and the PDF output all go through here.
// - Put*LE / Get*LE: one value at a pointer, whatever the host's byte order.
// - TRLByteBuffer: a growable buffer written at its end (Position), whose earlier
//   bytes can be patched (a size known only once its record is written). Fields
//   are plain stores into room grown ahead, so a record of many small fields
//   costs no call per field.
// - TRLByteReader: reads over a range of bytes, each one checked against the
//   bytes left; running short throws ERLError(kRLFileCorrupted).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace folha {

namespace bytes_detail {
template <class T>
inline T ToLE(T V) {
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(V));
    if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(V));
    if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(V));
  }
  return V;
}
template <class T>
inline void Store(void* P, T V) {
  V = ToLE(V);
  std::memcpy(P, &V, sizeof V);
}
template <class T>
inline T Load(const void* P) {
  T V;
  std::memcpy(&V, P, sizeof V);
  return ToLE(V);
}
}  // namespace bytes_detail

inline void PutU16LE(void* P, uint16_t V) { bytes_detail::Store(P, V); }
inline void PutU32LE(void* P, uint32_t V) { bytes_detail::Store(P, V); }
inline void PutU64LE(void* P, uint64_t V) { bytes_detail::Store(P, V); }
inline void PutI32LE(void* P, int32_t V) { bytes_detail::Store(P, static_cast<uint32_t>(V)); }
inline void PutF64LE(void* P, double V) { bytes_detail::Store(P, std::bit_cast<uint64_t>(V)); }
inline uint16_t GetU16LE(const void* P) { return bytes_detail::Load<uint16_t>(P); }
inline uint32_t GetU32LE(const void* P) { return bytes_detail::Load<uint32_t>(P); }
inline uint64_t GetU64LE(const void* P) { return bytes_detail::Load<uint64_t>(P); }
inline int32_t GetI32LE(const void* P) { return static_cast<int32_t>(bytes_detail::Load<uint32_t>(P)); }
inline double GetF64LE(const void* P) { return std::bit_cast<double>(bytes_detail::Load<uint64_t>(P)); }

class TRLByteBuffer {
public:
  TRLByteBuffer() = default;
  TRLByteBuffer(TRLByteBuffer&&) noexcept = default;
  TRLByteBuffer& operator=(TRLByteBuffer&&) noexcept = default;

  const char* Data() const { return FData.get(); }
  char* Data() { return FData.get(); }
  size_t Size() const { return FSize; }
  bool Empty() const { return FSize == 0; }
  // Where the next byte goes: the offset to patch later.
  size_t Position() const { return FSize; }
  std::string_view View() const { return {FData.get(), FSize}; }
  std::string Bytes() const { return std::string(View()); }
  // Forgets the bytes, keeps the room.
  void Clear() { FSize = 0; }
  void Reserve(size_t N) {
    if (N > FCapacity) Expand(N - FSize);
  }

  // Room for N more bytes at the end, to be filled and then taken with Commit.
  [[gnu::always_inline]] char* Room(size_t N) {
    if (N > FCapacity - FSize) [[unlikely]]
      Expand(N);
    return FData.get() + FSize;
  }
  void Commit(size_t N) { FSize += N; }
  // N more bytes at the end, to be filled through the returned pointer.
  [[gnu::always_inline]] char* Grow(size_t N) {
    char* P = Room(N);
    FSize += N;
    return P;
  }
  // Keeps the first N bytes (N at most Size()).
  void Truncate(size_t N) { FSize = N; }

  [[gnu::always_inline]] void Append(const void* P, size_t N) {
    if (N) std::memcpy(Grow(N), P, N);
  }
  void Append(std::string_view S) { Append(S.data(), S.size()); }
  void Fill(uint8_t V, size_t N) {
    if (N) std::memset(Grow(N), V, N);
  }
  [[gnu::always_inline]] void U8(uint8_t V) { *Grow(1) = static_cast<char>(V); }
  [[gnu::always_inline]] void U16(uint16_t V) { PutU16LE(Grow(2), V); }
  [[gnu::always_inline]] void U32(uint32_t V) { PutU32LE(Grow(4), V); }
  [[gnu::always_inline]] void I32(int32_t V) { PutI32LE(Grow(4), V); }
  [[gnu::always_inline]] void F64(double V) { PutF64LE(Grow(8), V); }

  // Rewrites bytes already written (At + width at most Size()).
  void PatchU16(size_t At, uint16_t V) { PutU16LE(FData.get() + At, V); }
  void PatchU32(size_t At, uint32_t V) { PutU32LE(FData.get() + At, V); }
  void PatchI32(size_t At, int32_t V) { PutI32LE(FData.get() + At, V); }

private:
  // Grows the room to hold N bytes more than Size(); out of line, as it is rare.
  [[gnu::noinline]] void Expand(size_t N);

  std::unique_ptr<char[]> FData;
  size_t FSize = 0, FCapacity = 0;
};

class TRLByteReader {
public:
  TRLByteReader(const char* Begin, const char* End) : FP(Begin), FEnd(End) {}
  explicit TRLByteReader(std::string_view S) : FP(S.data()), FEnd(S.data() + S.size()) {}

  size_t Left() const { return static_cast<size_t>(FEnd - FP); }
  bool AtEnd() const { return FP == FEnd; }
  const char* Pos() const { return FP; }

  // The next byte into C, or false at the end (no throw).
  bool TryU8(char& C) {
    if (FP == FEnd) return false;
    C = *FP++;
    return true;
  }
  [[gnu::always_inline]] void Bytes(void* Out, size_t N) { std::memcpy(Out, Take(N), N); }
  [[gnu::always_inline]] uint8_t U8() { return static_cast<uint8_t>(*Take(1)); }
  [[gnu::always_inline]] uint16_t U16() { return GetU16LE(Take(2)); }
  [[gnu::always_inline]] uint32_t U32() { return GetU32LE(Take(4)); }
  [[gnu::always_inline]] int32_t I32() { return GetI32LE(Take(4)); }
  [[gnu::always_inline]] double F64() { return GetF64LE(Take(8)); }
  void Skip(size_t N) { Take(N); }
  // The next N bytes, in place.
  [[gnu::always_inline]] const char* Take(size_t N) {
    if (N > Left()) [[unlikely]]
      Corrupted();
    const char* P = FP;
    FP += N;
    return P;
  }
  // A reader over the next N bytes; this one moves past them.
  TRLByteReader Sub(size_t N) {
    const char* P = Take(N);
    return TRLByteReader(P, P + N);
  }

  [[noreturn, gnu::noinline, gnu::cold]] static void Corrupted();

private:
  const char* FP;
  const char* FEnd;
};

}  // namespace folha
