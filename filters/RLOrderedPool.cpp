// SPDX-License-Identifier: GPL-3.0-or-later
#include "filters/RLOrderedPool.h"

#include <algorithm>

namespace folha {
namespace {
// Keeps a mutex-guarded list of live pools, entered on construction and left through Unregister,
// from which LivePoolWaits gathers each one's state.
struct TLivePools {
  std::mutex Lock;
  std::vector<const TRLPoolWaits*> Pools;
};
TLivePools& LivePools() {
  static auto* P = new TLivePools;  // never destroyed: pools may outlive static destruction
  return *P;
}
}  // namespace

TRLPoolWaits::TRLPoolWaits() {
  std::lock_guard<std::mutex> L(LivePools().Lock);
  LivePools().Pools.push_back(this);
}

TRLPoolWaits::~TRLPoolWaits() { Unregister(); }

// Blocks while LivePoolWaits is running, so once this returns no listing can call this object's
// Waits.
void TRLPoolWaits::Unregister() {
  std::lock_guard<std::mutex> L(LivePools().Lock);
  auto& P = LivePools().Pools;
  P.erase(std::remove(P.begin(), P.end(), this), P.end());
}

std::string LivePoolWaits() {
  std::lock_guard<std::mutex> L(LivePools().Lock);
  std::string Out;
  // Waits takes the pool's own FLock while Lock is held here; taking the two in the opposite order
  // could deadlock.
  for (const TRLPoolWaits* P : LivePools().Pools) Out += P->Waits() + "\n";
  return Out;
}

}  // namespace folha
