// SPDX-License-Identifier: GPL-3.0-or-later
// Object blocks are kept per thread: objects made on one thread and freed on
// another, and threads ending with blocks kept, must all stay sound.
#include <gtest/gtest.h>

#include <thread>

#include "PagesTestUtil.h"
#include "pages/RLPageStore.h"

using namespace folha;

namespace {

void Record(TRLGraphicSurface& S, int Count) {
  for (int I = 0; I < Count; ++I) {
    S.TextRectEx(Rect(0, I, 100, I + 10), 0, I, "text " + std::to_string(I), 1, 1, 5);
    S.FillRect(Rect(0, I, 5, I + 5));
    S.Polygon({{0, 0}, {I, I}});
  }
}

}  // namespace

TEST(ObjectBlocks, ObjectsCrossThreadsAndOutliveTheirMakers) {
  TRLGraphicSurface Reference;
  Record(Reference, 3000);
  const std::string Expected = test::SurfaceBytes(Reference);

  // Made on a worker, freed here; made here, freed on a worker; a worker that
  // ends holding blocks it freed.
  auto Made = std::make_unique<TRLGraphicSurface>();
  std::thread([&Made] { Record(*Made, 3000); }).join();
  EXPECT_EQ(test::SurfaceBytes(*Made), Expected);
  Made.reset();

  auto Here = std::make_unique<TRLGraphicSurface>();
  Record(*Here, 3000);
  std::thread([&Here] { Here.reset(); }).join();

  // Blocks freed above are reused here; the records come out the same.
  for (int Round = 0; Round < 3; ++Round) {
    TRLGraphicSurface Again;
    Record(Again, 3000);
    EXPECT_EQ(test::SurfaceBytes(Again), Expected);
  }
}
