// SPDX-License-Identifier: GPL-3.0-or-later
// The surface record reader on damaged input: it must refuse or read what is
// there, never crash, read out of bounds or allocate without bound.
#include <gtest/gtest.h>

#include <random>

#include "PagesTestUtil.h"
#include "pages/RLError.h"
#include "pages/RLPageStore.h"

namespace folha {
namespace {

std::string SampleRecord() {
  TRLGraphicSurface S;
  S.FWidth = 794;
  S.FHeight = 1123;
  S.SetPaperWidth(210);
  S.Font().Name = "Verdana";
  S.FillRect(Rect(0, 0, 10, 10));
  S.Rectangle(1, 2, 3, 4);
  S.Polygon({{1, 1}, {5, 9}, {3, 3}});
  S.TextRectEx(Rect(0, 0, 50, 14), 0, 0, "texto {LastPageNumber}", 1, 1, 5);
  S.SetClipRect(Rect(0, 0, 5, 5));
  S.ResetClipRect();
  S.Add(std::make_unique<TRLPixelObject>());
  S.Add(std::make_unique<TRLLineObject>());
  S.Add(std::make_unique<TRLEllipseObject>());
  (&S.Add(std::make_unique<TRLPolylineObject>()))->FPoints = {{1, 2}};
  (&S.Add(std::make_unique<TRLImageObject>()))->FData = "NIL";
  return test::SurfaceBytes(S);
}

// Loads Bytes; returns "" on success or the error's message.
std::string Load(const std::string& Bytes) {
  TRLGraphicSurface S;
  TRLMemoryStream M(Bytes);
  try {
    S.LoadFromStream(M);
    // Whatever was read can be used: names and display texts of every text object.
    for (int I = 0; I < S.ObjectCount(); ++I)
      if (auto* T = ObjectAs<TRLTextObject>(S.Objects(I))) {
        (void)T->GetDisplayText();
        try { (void)T->FontName(); } catch (const ERLError&) {}
      }
    return "";
  } catch (const ERLError& E) {
    return E.what();
  }
}

TEST(SurfaceReader, Signature) {
  const std::string Good = SampleRecord();
  EXPECT_EQ(Load(Good), "");
  std::string Bad = Good;
  Bad[5] = 'x';
  EXPECT_EQ(Load(Bad), "File is corrupted!");
  EXPECT_EQ(Load(Good.substr(0, 10)), "File is corrupted!");       // ends before 0x1A
  EXPECT_EQ(Load("RLGraphicSurface2\x1a" + Good.substr(18)), "File is corrupted!");
  EXPECT_EQ(Load(std::string(40, 'A')), "File is corrupted!");    // no 0x1A within 20 bytes
  EXPECT_EQ(Load(""), "File is corrupted!");
}

TEST(SurfaceReader, UnknownKindsAreSkippedBySize) {
  TRLGraphicSurface S;
  S.FillRect(Rect(1, 1, 2, 2));
  std::string Bytes = test::SurfaceBytes(S);
  // Append two unknown records (kinds 0 and 12) and a known one after them.
  const std::string Head = Bytes.substr(0, Bytes.size() - (1 + 4 + 28));
  const std::string Fill = Bytes.substr(Head.size());
  std::string Count = Head.substr(Head.size() - 4);
  ASSERT_EQ(test::Hex(Count), "01000000");
  std::string Edited = Head.substr(0, Head.size() - 4) + std::string("\x03\0\0\0", 4) +
                       std::string("\x00\x03\0\0\0abc", 8) + std::string("\x0c\x00\0\0\0", 5) + Fill;
  TRLGraphicSurface T;
  TRLMemoryStream M(Edited);
  T.LoadFromStream(M);
  ASSERT_EQ(T.ObjectCount(), 1);
  EXPECT_EQ(T.Objects(0)->FBoundsRect, Rect(1, 1, 2, 2));

  // A skip beyond the end of the record is damage.
  std::string Beyond = Head.substr(0, Head.size() - 4) + std::string("\x01\0\0\0", 4) + std::string("\x0c\xff\0\0\0", 5);
  EXPECT_EQ(Load(Beyond), "File is corrupted!");
}

// A known object must fill exactly the size its record states: one byte more or
// less would shift every later object.
TEST(SurfaceReader, KnownObjectsAreHeldToTheirSize) {
  TRLGraphicSurface S;
  S.FillRect(Rect(1, 1, 2, 2));
  const std::string Bytes = test::SurfaceBytes(S);
  const size_t SizeAt = Bytes.size() - 28 - 4;  // the fill's size field, before its 28 bytes
  ASSERT_EQ(test::Hex(Bytes.substr(SizeAt - 1, 5)), "051c000000");
  for (const int Size : {27, 29}) {
    std::string Edited = Bytes;
    Edited[SizeAt] = static_cast<char>(Size);
    EXPECT_EQ(Load(Edited), "File is corrupted!") << Size;
    EXPECT_EQ(Load(Edited + '\0'), "File is corrupted!") << Size;
  }
  EXPECT_EQ(Load(Bytes), "");
}

TEST(SurfaceReader, HugeCountsAndLengthsAreRefused) {
  const std::string Good = SampleRecord();
  // The macro list count sits right after the signature, width and height.
  std::string HugeList = Good;
  HugeList.replace(26, 4, std::string("\xff\xff\xff\x7f", 4));
  EXPECT_EQ(Load(HugeList), "File is corrupted!");
  std::string Negative = Good;
  Negative.replace(26, 4, std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(Load(Negative), "File is corrupted!");
}

TEST(SurfaceReader, TruncatedAndMutatedRecords) {
  const std::string Good = SampleRecord();
  for (size_t N = 0; N < Good.size(); ++N) EXPECT_NE(Load(Good.substr(0, N)), "") << N;

  std::mt19937 Rng(20261218);
  std::uniform_int_distribution<size_t> Pos(0, Good.size() - 1);
  std::uniform_int_distribution<int> Byte(0, 255), Mutations(1, 8);
  for (int Round = 0; Round < 3000; ++Round) {
    std::string Bytes = Good;
    for (int I = Mutations(Rng); I > 0; --I) {
      // favour the bytes that make lengths large or negative
      static const unsigned char Nasty[] = {0x00, 0x7f, 0x80, 0xff, 0x1a, 0x0c};
      Bytes[Pos(Rng)] = static_cast<char>(Byte(Rng) < 128 ? Nasty[Byte(Rng) % 6] : Byte(Rng));
    }
    (void)Load(Bytes);
    (void)Load(Bytes.substr(0, Pos(Rng)));
  }
  for (int Round = 0; Round < 500; ++Round) {
    std::string Bytes = "RLGraphicSurface3\x1a";
    for (int I = Byte(Rng); I > 0; --I) Bytes += static_cast<char>(Byte(Rng));
    (void)Load(Bytes);
  }
}

}  // namespace
}  // namespace folha
