// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace folha {

bool IntersectRect(TRect& Out, const TRect& A, const TRect& B) {
  Out.Left = std::max(A.Left, B.Left);
  Out.Top = std::max(A.Top, B.Top);
  Out.Right = std::min(A.Right, B.Right);
  Out.Bottom = std::min(A.Bottom, B.Bottom);
  if (Out.Left < Out.Right && Out.Top < Out.Bottom) return true;
  Out = TRect{};
  return false;
}

int32_t RLRound(double X) {
  // Not std::nearbyint: that depends on the current rounding mode.
  if (std::isnan(X)) return 0;
  double Floor = std::floor(X);
  double Diff = X - Floor;
  double R;
  if (Diff > 0.5)
    R = Floor + 1;
  else if (Diff < 0.5)
    R = Floor;
  else
    R = std::fmod(Floor, 2.0) == 0 ? Floor : Floor + 1;
  // Out-of-range values saturate instead of being undefined behaviour; damaged
  // pages can carry any number.
  if (R >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (R <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(R);
}

int32_t MulDiv(int32_t A, int32_t B, int32_t C) {
  if (C == 0) return -1;
  int64_t P = static_cast<int64_t>(A) * B;
  int64_t Q = P / C, Rem = P % C;
  // Half away from zero: compare twice the remainder with the divisor.
  if (2 * (Rem < 0 ? -Rem : Rem) >= (C < 0 ? -static_cast<int64_t>(C) : C))
    Q += ((P < 0) != (C < 0)) ? -1 : 1;
  if (Q > std::numeric_limits<int32_t>::max() || Q < std::numeric_limits<int32_t>::min()) return -1;
  return static_cast<int32_t>(Q);
}

}  // namespace folha
