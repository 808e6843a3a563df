// SPDX-License-Identifier: GPL-3.0-or-later
// Byte layouts of the object records, the surface record and the native file.
#include <gtest/gtest.h>

#include <functional>

#include "PagesTestUtil.h"
#include "pages/RLPageStore.h"

namespace folha {
namespace {

using test::Hex;
using test::Packed;

// Six 32-bit little-endian integers, 24 bytes: the bounds rectangle, then the group id, then the
// tag. Each object's expected data starts with them.
const char* const kBase = "01000000 02000000 03000000 04000000 05000000 06000000";
const char* const kPen = "112233 0f 03 02000000";  // colour, mode Xor, style Dot, width 2
const char* const kBrush = "445566 07";               // colour, style Cross

// The values written here must match kBase. All six differ, so two fields written in the wrong
// order change the bytes.
void FillBase(TRLGraphicObject& O) {
  O.FBoundsRect = Rect(1, 2, 3, 4);
  O.FGroupId = 5;
  O.FTag = 6;
}

// Must match kPen, whose parts add up to 3 + 1 + 1 + 4 = 9 bytes. With the 4 bytes of kBrush they
// explain the lengths below: a rectangle is 24 + 9 + 4 = 37.
void FillPen(TRLMetaPen& P) {
  P.FColor = {0x11, 0x22, 0x33};
  P.FMode = MetaPenModeXor;
  P.FStyle = MetaPenStyleDot;
  P.FWidth = 2;
}

void FillBrush(TRLMetaBrush& B) {
  B.FColor = {0x44, 0x55, 0x66};
  B.FStyle = MetaBrushStyleCross;
}

// Make may set up the surface as it likes, but must add the object under test last, since the test
// takes the surface's last object. Length is given apart from Expected, so a slip in the hex text
// shows up as well.
struct TLayoutCase {
  const char* Name;
  std::function<void(TRLGraphicSurface&)> Make;
  std::string Expected;  // readable hex of the object data
  size_t Length;         // documented length of the data
};

// Checks each kind three ways: the bytes it writes, the same bytes after reading them into a fresh
// object, and the same bytes from a copy. The cases stand in the order of their kind bytes, so a
// new one must go at its kind's place.
TEST(RecordLayout, EveryObjectKind) {
  const std::string B = kBase, P = kPen, Br = kBrush;
  const std::vector<TLayoutCase> Cases = {
      {"pixel", [](TRLGraphicSurface& S) { auto* O = &S.Add(std::make_unique<TRLPixelObject>()); FillBase(*O); O->FColor = {0xaa, 0xbb, 0xcc}; },
       B + " aabbcc", 27},
      {"line", [](TRLGraphicSurface& S) {
         auto* O = &S.Add(std::make_unique<TRLLineObject>()); FillBase(*O);
         // The -1 shows that coordinates are signed: it is written as ffffffff.
         O->FFromPoint = {7, 8}; O->FToPoint = {9, -1}; FillPen(O->FPen); FillBrush(O->FBrush); },
       B + " 07000000 08000000 09000000 ffffffff " + P + " " + Br, 53},
      {"rectangle", [](TRLGraphicSurface& S) { auto* O = &S.Add(std::make_unique<TRLRectangleObject>()); FillBase(*O); FillPen(O->FPen); FillBrush(O->FBrush); },
       B + " " + P + " " + Br, 37},
      {"text", [](TRLGraphicSurface& S) {
         // Takes index 0 of the font table, so that Verdana below gets index 1 and the name index
         // in the record differs from zero.
         S.FontIndex("Arial");
         auto* O = &S.Add(std::make_unique<TRLTextObject>()); FillBase(*O);
         O->FAlignment = MetaTextAlignmentCenter; O->FLayout = MetaTextLayoutBottom;
         // The flags take two bytes, low byte first, so 0x0104 is written as 04 01. The text
         // follows its 32-bit length as raw bytes, braces included.
         O->FOrigin = {0x10, 0x20}; O->FTextFlags = 0x0104; O->FText = "Ab{x}";
         FillBrush(O->FBrush);
         O->FFont.FPixelsPerInch = 96; O->FFont.FCharset = 1; O->FFont.FColor = {1, 2, 3};
         O->FFont.FHeight = -12; O->FFont.FNameIndex = O->FSurface->FontIndex("Verdana"); O->FFont.FPitch = MetaFontPitchFixed;
         O->FFont.FSize = 9; O->FFont.FStyle = MetaFontStyleBold | MetaFontStyleUnderline; },
       // alignment, layout, origin, flags, text, brush, then the font:
       // ppi, charset, colour, height, name index 1, pitch, size, style
       B + " 03 02 10000000 20000000 0401 05000000 41627b787d " + Br +
           " 60000000 01 010203 f4ffffff 01000000 03 09000000 05",
       66 + 5},
      {"fill rectangle", [](TRLGraphicSurface& S) { auto* O = &S.Add(std::make_unique<TRLFillRectObject>()); FillBase(*O); FillBrush(O->FBrush); },
       B + " " + Br, 28},
      {"ellipse", [](TRLGraphicSurface& S) { auto* O = &S.Add(std::make_unique<TRLEllipseObject>()); FillBase(*O); FillPen(O->FPen); FillBrush(O->FBrush); },
       B + " " + P + " " + Br, 37},
      {"polygon", [](TRLGraphicSurface& S) {
         // The 41 fixed bytes are base, pen, brush and a 32-bit point count; each point adds 8.
         auto* O = &S.Add(std::make_unique<TRLPolygonObject>()); FillBase(*O); FillPen(O->FPen); FillBrush(O->FBrush);
         O->FPoints = {{1, 2}, {3, 4}}; },
       B + " " + P + " " + Br + " 02000000 01000000 02000000 03000000 04000000", 41 + 16},
      {"polyline", [](TRLGraphicSurface& S) {
         // No brush in this record, hence 4 fixed bytes fewer than the polygon: 24 + 9 + 4 = 37.
         auto* O = &S.Add(std::make_unique<TRLPolylineObject>()); FillBase(*O); FillPen(O->FPen); O->FPoints = {{-2, 5}}; },
       B + " " + P + " 01000000 feffffff 05000000", 37 + 8},
      {"image", [](TRLGraphicSurface& S) { auto* O = &S.Add(std::make_unique<TRLImageObject>()); FillBase(*O); O->FData = "NIL"; O->FIntegralWidth = true; },
       B + " 03000000 4e494c 01", 29 + 3},
      {"set clip", [](TRLGraphicSurface& S) { FillBase(*&S.Add(std::make_unique<TRLSetClipRectObject>())); }, B, 24},
      {"reset clip", [](TRLGraphicSurface& S) { FillBase(*&S.Add(std::make_unique<TRLResetClipRectObject>())); }, B, 24},
  };
  // Kind bytes run from 1 without gaps, so the counter goes up by one with each case and ends on
  // 11 for the last.
  uint8_t Kind = 1;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRLGraphicSurface S;
    C.Make(S);
    TRLGraphicObject& O = *S.Objects(S.ObjectCount() - 1);
    EXPECT_EQ(static_cast<uint8_t>(O.Kind()), Kind++);
    const std::string Data = test::ObjectBytes(O);
    EXPECT_EQ(Hex(Data), Packed(C.Expected));
    EXPECT_EQ(Data.size(), C.Length);

    // Read back into a fresh object of the same kind: every field survives.
    TRLGraphicSurface T;
    // A text record holds the index of its font name, not the name, so the fresh surface needs the
    // same table for index 1 to mean Verdana there too.
    T.FFonts = S.FFonts;
    TRLGraphicObject& Back = T.Add(NewObject(O.Kind()));
    TRLMemoryStream M(Data);
    Back.LoadFromStream(M);
    // Loading must use up exactly the record's bytes, neither stopping short nor reading on.
    EXPECT_EQ(M.Position(), static_cast<int64_t>(Data.size()));
    EXPECT_EQ(Hex(test::ObjectBytes(Back)), Hex(Data));

    // A copy has every recorded field, on no page.
    const std::unique_ptr<TRLGraphicObject> Copy = CopyObject(O);
    EXPECT_EQ(Copy->Kind(), O.Kind());
    EXPECT_EQ(Hex(test::ObjectBytes(*Copy)), Hex(Data));
    EXPECT_EQ(Copy->FSurface, nullptr);
  }
  // 0 and 12 are the nearest bytes outside the valid range of 1 to 11.
  TRLObjectKind K;
  EXPECT_FALSE(KindOfByte(0, K));
  EXPECT_FALSE(KindOfByte(12, K));
  ASSERT_TRUE(KindOfByte(11, K));
  EXPECT_EQ(K, TRLObjectKind::ResetClipRect);
}

TEST(RecordLayout, SurfaceRecord) {
  TRLGraphicSurface S;
  S.FWidth = 794;
  S.FHeight = 1123;
  S.FMacros.SetLines({"A=1"});
  auto* O = &S.Add(std::make_unique<TRLSetClipRectObject>());
  O->FBoundsRect = Rect(1, 2, 3, 4);
  O->FGroupId = 0;
  // No object uses this font, yet the name is expected in the record: the table is written whole,
  // and ahead of the objects although it was filled after one was added.
  S.FontIndex("Arial");
  const std::string Expected = Hex("RLGraphicSurface3\x1a") +
                               Packed("1a030000 63040000"          // width, height
                                      " 01000000 03000000 413d31"  // macros
                                      " 01000000 05000000 417269616c"  // font names
                                      " 01000000"                       // object count
                                      " 0a 18000000"                    // kind, size
                                      " 01000000 02000000 03000000 04000000 00000000 00000000");
  EXPECT_EQ(Hex(test::SurfaceBytes(S)), Expected);
}

TEST(RecordLayout, NativeFile) {
  {
    // An empty store still writes its signature, then a zero macro count and a zero page count,
    // with no table after them.
    TRLGraphicStorage Store;
    TRLMemoryStream M;
    Store.SaveToStream(M);
    EXPECT_EQ(Hex(M.Data()), Hex("RLGraphicStorage3\x1a") + Packed("00000000 00000000"));
  }
  TRLGraphicStorage Store;
  for (int I = 0; I < 3; ++I) {
    auto S = std::make_unique<TRLGraphicSurface>();
    S->FWidth = 10;
    S->FHeight = 20 + I;
    for (int J = 0; J < I; ++J) S->Add(std::make_unique<TRLSetClipRectObject>());  // pages of different sizes
    Store.Add(std::move(S));
  }
  Store.SetTitle("X");
  TRLMemoryStream M;
  Store.SaveToStream(M);
  // signature, macros ("Title=X"), count, table of three, then the records
  const std::string Head = Hex("RLGraphicStorage3\x1a") + Packed("01000000 07000000") + Hex("Title=X") +
                           Packed("03000000");
  // 49 bytes: signature, macro count, length of the macro line, its 7 characters, page count, and
  // three 4-byte table entries.
  const int32_t First = 18 + 4 + 4 + 7 + 4 + 12;
  // An empty page takes 38 bytes: an 18-byte signature, width, height and three zero counts. Each
  // clip object adds 29: kind byte, 4-byte size and 24 bytes of data.
  const int32_t Size0 = 38, Size1 = 38 + 29, Size2 = 38 + 58;
  auto Le = [](int32_t V) { std::string S(4, '\0'); for (int I = 0; I < 4; ++I) S[I] = static_cast<char>(V >> (8 * I)); return Hex(S); };
  // Entries are offsets from the start of the file to each record's 4-byte size prefix, not to the
  // surface signature behind it: 49, then 49 + 4 + 38 = 91, then 91 + 4 + 67 = 162.
  const std::string Table = Le(First) + Le(First + 4 + Size0) + Le(First + 4 + Size0 + 4 + Size1);
  // Stops the test on a short file, as substr throws when its start lies past the end.
  ASSERT_GE(M.Data().size(), static_cast<size_t>(First));
  EXPECT_EQ(Hex(M.Data().substr(0, First)), Head + Table);
  // The 12 is the three size prefixes: 49 + 12 + 38 + 67 + 96 = 262 bytes, with nothing after the
  // last record.
  EXPECT_EQ(M.Data().size(), static_cast<size_t>(First + 12 + Size0 + Size1 + Size2));
  // The first record: its size, then the surface record of page 0.
  EXPECT_EQ(Hex(M.Data().substr(First, 4 + Size0)),
            Le(Size0) + Hex("RLGraphicSurface3\x1a") + Packed("0a000000 14000000 00000000 00000000 00000000"));
}

}  // namespace
}  // namespace folha
