// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for recorded objects: they come and go by the hundred per page,
// several times over (recorded, stored, read back), so freed blocks are kept
// per thread for the next ones.
#include <cstdint>
#include <new>

#include "pages/RLMetaObjects.h"

namespace folha {

namespace {

// Blocks of freed objects, by size in steps of 16 bytes, kept for the thread's
// next objects. Bounded, so that a thread freeing what others made does not
// hoard. Sanitizer builds allocate every object afresh, to see every misuse.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPooled = false;  // clang
#else
constexpr bool kPooled = true;
#endif
#else
constexpr bool kPooled = true;
#endif
constexpr size_t kStep = 16, kBuckets = 24, kMaxKept = 4096;

struct TFreeBlock {
  TFreeBlock* Next;
};

// Plain data: usable until the thread ends, also after the cleanup below ran.
thread_local TFreeBlock* tFree[kBuckets];
thread_local uint32_t tKept[kBuckets];
thread_local bool tClosed = false;

struct TBlockCleanup {
  bool Armed = false;
  ~TBlockCleanup() {
    tClosed = true;
    for (size_t B = 0; B < kBuckets; ++B)
      while (TFreeBlock* F = tFree[B]) {
        tFree[B] = F->Next;
        ::operator delete(F);
      }
  }
};
thread_local TBlockCleanup tCleanup;

inline size_t BucketOf(size_t Size) { return (Size + kStep - 1) / kStep; }

}  // namespace

void* TRLGraphicObject::operator new(size_t Size) {
  const size_t B = BucketOf(Size);
  if (!kPooled || B >= kBuckets) return ::operator new(Size);
  if (TFreeBlock* F = tFree[B]) {
    tFree[B] = F->Next;
    --tKept[B];
    return F;
  }
  if (!tClosed) tCleanup.Armed = true;  // registers the cleanup of this thread's blocks
  return ::operator new(B * kStep);
}

void TRLGraphicObject::operator delete(void* P, size_t Size) noexcept {
  if (P == nullptr) return;
  const size_t B = BucketOf(Size);
  if (!kPooled || B >= kBuckets || tClosed || tKept[B] >= kMaxKept) {
    ::operator delete(P);
    return;
  }
  tCleanup.Armed = true;  // this thread may keep blocks it did not allocate
  auto* F = static_cast<TFreeBlock*>(P);
  F->Next = tFree[B];
  tFree[B] = F;
  ++tKept[B];
}

}  // namespace folha
