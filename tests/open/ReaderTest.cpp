// SPDX-License-Identifier: GPL-3.0-or-later
// The native file reader: a saved store reopens unchanged, and damaged files are
// refused without leaving a page file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstring>
#include <functional>

#include "OpenTestUtil.h"
#include "pages/RLError.h"
#include "pages/RLReportFile.h"

namespace folha {
namespace {

using namespace folha::test;

// Checks that LoadReportFile rebuilds a saved store exactly and refuses damaged input with one
// fixed message. The round-trip tests save a store, reopen it and compare pages, macros or title.
// The damage tests start from SmallFile, which saves a two-page store to memory and works out
// where its parts lie; each case then edits a copy of those bytes at the offsets in TLayout. These
// offsets hold only for the exact contents SmallFile adds, so its pages, the offset sums and the
// damage table have to change together.
TEST(ReportFile, ReopensEveryPageAndObjectUnchanged) {
  QTemporaryDir Dir;
  const std::string Saved = (Dir.path() + QStringLiteral("/every.rpf")).toStdString();
  const std::string Again = (Dir.path() + QStringLiteral("/again.rpf")).toStdString();
  TOwnedStore Original;
  FillEveryKindStore(*Original.Store, 7);  // more pages than the cache holds
  // A page changed after it was stored is saved (and so reopened) as changed.
  Original.Store->Pages(6)->TextRectEx(Rect(0, 0, 10, 10), 0, 0, "later", 1, 1, 5);
  Original.Store->SaveToFile(Saved);

  std::string TempName;
  {
    // Hold keeps the loaded store for this block only; leaving the block releases it, which the
    // check on the page file after the block relies on.
    TRLStorageHold Hold(LoadReportFile(Saved));
    TRLGraphicStorage& Store = *Hold.Storage();
    // Taken now because the store is gone by the time the name is needed.
    TempName = Store.TempFileName();
    ASSERT_EQ(Store.PageCount(), 7);
    EXPECT_EQ(Store.Macros().Lines(), Original.Store->Macros().Lines());
    for (int I = 0; I < 7; ++I) {
      TRLGraphicSurface* P = Store.Pages(I);
      ASSERT_NE(P, nullptr) << Store.LastError();
      // Compares the serialized surfaces, so a difference in a field that is not checked by name
      // below is caught too.
      EXPECT_EQ(SurfaceBytes(*P), SurfaceBytes(*Original.Store->Pages(I))) << "page " << I + 1;
    }

    TRLGraphicSurface* P = Store.Pages(2);
    ASSERT_EQ(P->ObjectCount(), 13);
    EXPECT_EQ(P->FMacros.Value("PaperWidth"), "210.0000");
    // These casts are unchecked and rely on the order in which FillEveryKindStore adds its
    // objects; reordering them there breaks the indexes here.
    auto* Title = static_cast<TRLTextObject*>(P->Objects(4));
    // Text is compared as single-byte characters, not UTF-8: 0xF3 is one byte in the stored
    // string.
    EXPECT_EQ(Title->FText, "Relat\xF3rios Gerenciais");
    EXPECT_EQ(Title->FontName(), "Verdana");
    EXPECT_EQ(Title->FFont.FStyle, MetaFontStyleBold);
    auto* PageText = static_cast<TRLTextObject*>(P->Objects(5));
    EXPECT_EQ(PageText->GetDisplayText(), "P\xE1gina 1 de 7");  // store macros are back
    EXPECT_EQ(PageText->FontName(), "Arial");
    EXPECT_EQ(static_cast<TRLTextObject*>(P->Objects(6))->GetDisplayText(),
              "Invent\xE1rio \x80 Invent\xE1rio geral");
    auto* Poly = static_cast<TRLPolygonObject*>(P->Objects(9));
    EXPECT_EQ(Poly->FPoints[2], (TPoint{764, 61}));
    EXPECT_EQ(Poly->FGroupId, 210);
    auto* Image = static_cast<TRLImageObject*>(P->Objects(11));
    // The image data has to decode into a picture again, not just come back as bytes.
    EXPECT_EQ(StringToGraphic(Image->FData).Width(), 3);
    // The filled page has objects 0 to 12, so the text added later is number 13.
    EXPECT_EQ(static_cast<TRLTextObject*>(Store.Pages(6)->Objects(13))->FText, "later");

    Store.SaveToFile(Again);
    // Saving is repeatable: a reopened store writes the same bytes it was read from.
    EXPECT_EQ(ReadFile(Again), ReadFile(Saved));
  }
  struct stat St;
  EXPECT_NE(::stat(TempName.c_str(), &St), 0) << "the reopened store's page file stays";
}

TEST(ReportFile, EmptyStoreReopens) {
  QTemporaryDir Dir;
  const std::string Saved = (Dir.path() + QStringLiteral("/empty.rpf")).toStdString();
  TOwnedStore Original;
  Original.Store->SetTitle("nada");
  Original.Store->SaveToFile(Saved);
  TRLStorageHold Hold(LoadReportFile(Saved));
  // Zero pages is a valid count, so the file is accepted and the title still comes back.
  EXPECT_EQ(Hold.Storage()->PageCount(), 0);
  EXPECT_EQ(Hold.Storage()->Title(), "nada");
}

// memcpy is used because offsets in the file need not be aligned for an int32. Nothing checks the
// range: At + 4 must lie within F.
void PokeInt32(std::string& F, size_t At, int32_t V) { std::memcpy(&F[At], &V, 4); }
int32_t PeekInt32(const std::string& F, size_t At) {
  int32_t V;
  std::memcpy(&V, &F[At], 4);
  return V;
}

// Where things are in the small file of the damage table: two pages, the first
// holding one text, the second a clip pair.
struct TLayout {
  std::string File;
  size_t Count = 0;   // page count
  size_t Table = 0;   // page table
  size_t Rec0 = 0;    // page records (their int32 size)
  size_t Rec1 = 0;
  size_t Objects1 = 0;  // page 1's object count
};

// Saves to memory and derives each offset from the one before it, reading back only the first
// record's size. Two pages are the minimum for the cases on page order and shared offsets.
TLayout SmallFile() {
  TOwnedStore Source;
  auto Text = std::make_unique<TRLGraphicSurface>();
  Text->TextRectEx(Rect(1, 2, 30, 14), 1, 2, "abc", 1, 1, 5);
  Source.Store->Add(std::move(Text));
  auto Clip = std::make_unique<TRLGraphicSurface>();
  Clip->SetClipRect(Rect(0, 0, 5, 5));
  Clip->ResetClipRect();
  Source.Store->Add(std::move(Clip));
  Source.Store->SetFirstPageNumber(1);
  Source.Store->SetTitle("t");
  TRLMemoryStream M;
  Source.Store->SaveToStream(M);
  TLayout L;
  L.File = M.Data();
  // The signature takes 18 bytes and the macro count 4. Each macro line then adds a 4-byte length
  // and its text, so a 5-byte line moves the page count on by 9.
  L.Count = 18 + 4;
  for (const std::string& Line : Source.Store->Macros().Lines()) L.Count += 4 + Line.size();
  L.Table = L.Count + 4;
  // The table has one 4-byte offset per page, 8 bytes for two, and the first record follows at
  // once.
  L.Rec0 = L.Table + 8;
  // A record is a 4-byte size and that many bytes; with Rec0 at 100 and a size of 60, Rec1 would
  // be 164.
  L.Rec1 = L.Rec0 + 4 + static_cast<size_t>(PeekInt32(L.File, L.Rec0));
  // Past the record size come the 18-byte surface signature, 8 further bytes and two empty int32
  // counts, which puts the object count 38 bytes into the record.
  L.Objects1 = L.Rec1 + 4 + 18 + 8 + 4 + 4;  // no page macros or fonts on page 1
  return L;
}

// Guards the table below. Every damage case expects the same message, so a shifted offset would
// hit the wrong bytes and could still be refused, hiding that the intended check was never
// reached.
TEST(ReportFile, SmallFileLayoutIsAsTheDamageTableAssumes) {
  const TLayout L = SmallFile();
  EXPECT_EQ(PeekInt32(L.File, L.Count), 2);
  EXPECT_EQ(PeekInt32(L.File, L.Table), static_cast<int32_t>(L.Rec0));
  EXPECT_EQ(PeekInt32(L.File, L.Table + 4), static_cast<int32_t>(L.Rec1));
  EXPECT_EQ(PeekInt32(L.File, L.Objects1), 2);
  EXPECT_EQ(L.File[L.Objects1 + 4], 10);  // set clip
  EXPECT_EQ(PeekInt32(L.File, L.Rec1 - 10), 0);  // the text's font name index
}

TEST(ReportFile, DamagedFilesAreRefused) {
  struct TDamage {
    const char* What;
    std::function<void(std::string&, const TLayout&)> Apply;
  };
  // Offsets 18 and 22 are the macro count and the length of the first macro, so the file needs at
  // least one macro line. Cases that grow or cut the end act on page 1, whose record is the last.
  const TDamage Cases[] = {
      {"empty file", [](std::string& F, const TLayout&) { F.clear(); }},
      {"bad signature", [](std::string& F, const TLayout&) { F[0] = 'X'; }},
      {"another version's signature", [](std::string& F, const TLayout&) { F[16] = '2'; }},
      {"signature without its end byte", [](std::string& F, const TLayout&) { F[17] = 'x'; }},
      {"truncated in the signature", [](std::string& F, const TLayout&) { F.resize(10); }},
      {"truncated in the macros", [](std::string& F, const TLayout&) { F.resize(18 + 6); }},
      {"negative macro count", [](std::string& F, const TLayout&) { PokeInt32(F, 18, -1); }},
      {"macro longer than the file", [](std::string& F, const TLayout&) { PokeInt32(F, 22, 0x7fffffff); }},
      {"truncated before the page count", [](std::string& F, const TLayout& L) { F.resize(L.Count + 2); }},
      {"negative page count", [](std::string& F, const TLayout& L) { PokeInt32(F, L.Count, -1); }},
      {"page count the file cannot hold", [](std::string& F, const TLayout& L) { PokeInt32(F, L.Count, 1000000); }},
      {"page count one too high", [](std::string& F, const TLayout& L) { PokeInt32(F, L.Count, 3); }},
      {"page count one too low", [](std::string& F, const TLayout& L) { PokeInt32(F, L.Count, 1); }},
      {"truncated in the page table", [](std::string& F, const TLayout& L) { F.resize(L.Table + 6); }},
      {"page offset outside the file",
       [](std::string& F, const TLayout& L) { PokeInt32(F, L.Table + 4, static_cast<int32_t>(F.size() + 100)); }},
      {"negative page offset", [](std::string& F, const TLayout& L) { PokeInt32(F, L.Table, -4); }},
      {"first page not right after the table",
       [](std::string& F, const TLayout& L) { PokeInt32(F, L.Table, static_cast<int32_t>(L.Rec0 + 1)); }},
      {"two pages at one offset",
       [](std::string& F, const TLayout& L) { PokeInt32(F, L.Table + 4, static_cast<int32_t>(L.Rec0)); }},
      {"truncated in a record size", [](std::string& F, const TLayout& L) { F.resize(L.Rec1 + 2); }},
      {"truncated in a record", [](std::string& F, const TLayout&) { F.resize(F.size() - 5); }},
      {"record size past the end", [](std::string& F, const TLayout& L) { PokeInt32(F, L.Rec1, 0x7ffffff0); }},
      {"negative record size", [](std::string& F, const TLayout& L) { PokeInt32(F, L.Rec0, -1); }},
      {"record size one short",
       [](std::string& F, const TLayout& L) { PokeInt32(F, L.Rec1, PeekInt32(F, L.Rec1) - 1); }},
      {"bytes after the last record", [](std::string& F, const TLayout&) { F += '\0'; }},
      {"record with bytes after its last object",
       [](std::string& F, const TLayout& L) {
         // The record size grows with the added byte, so the file adds up as a whole and only the
         // check inside the record can notice it.
         F += '\0';
         PokeInt32(F, L.Rec1, PeekInt32(F, L.Rec1) + 1);
       }},
      {"corrupt surface signature", [](std::string& F, const TLayout& L) { F[L.Rec0 + 4 + 2] = 'x'; }},
      {"negative object count", [](std::string& F, const TLayout& L) { PokeInt32(F, L.Objects1, -1); }},
      {"object count one too high", [](std::string& F, const TLayout& L) { PokeInt32(F, L.Objects1, 3); }},
      {"object size disagreeing with its fields",
       [](std::string& F, const TLayout& L) { PokeInt32(F, L.Objects1 + 5, 20); }},
      {"object of another kind", [](std::string& F, const TLayout& L) { F[L.Objects1 + 4] = 1; }},
      {"text naming no font of its page", [](std::string& F, const TLayout& L) { PokeInt32(F, L.Rec1 - 10, 1); }},
  };
  const TLayout L = SmallFile();
  QTemporaryDir Dir;
  const std::string Name = (Dir.path() + QStringLiteral("/damaged.rpf")).toStdString();
  // A baseline rather than zero, so that only page files left by the loads below count.
  const int PageFilesBefore = TempPageFiles();
  for (const TDamage& D : Cases) {
    SCOPED_TRACE(D.What);
    std::string F = L.File;
    D.Apply(F, L);
    // An edit that changes nothing would make the case meaningless, so it stops the test here.
    ASSERT_NE(F, L.File);
    WriteFile(Name, F);
    try {
      // The caller owns the returned store. Deleting it keeps a wrongly accepted file from also
      // upsetting the page file count.
      delete LoadReportFile(Name);
      ADD_FAILURE() << "accepted";
    } catch (const ERLError& E) {
      EXPECT_STREQ(E.what(), "File is corrupted!");
    }
    EXPECT_EQ(TempPageFiles(), PageFilesBefore);
  }
}

// The surface reader skips objects of kinds it does not know by their size; the
// file reader accepts them too and keeps the record as it was.
TEST(ReportFile, UnknownObjectKindsAreKept) {
  const TLayout L = SmallFile();
  std::string F = L.File;
  // One kind byte, a little-endian size of 3 and three bytes of content, 8 bytes in all. The
  // explicit length is needed because the string contains zeros.
  const std::string Unknown = std::string("\x0C\x03\0\0\0abc", 8);
  // Goes in directly after the object count, ahead of the two clip objects. Both records start
  // before this point, so the page table stays valid.
  F.insert(L.Objects1 + 4, Unknown);
  // The count goes from 2 to 3 and the record size grows by 8; without either change the file
  // would be refused as damaged.
  PokeInt32(F, L.Objects1, 3);
  PokeInt32(F, L.Rec1, PeekInt32(F, L.Rec1) + 8);
  QTemporaryDir Dir;
  const std::string Name = (Dir.path() + QStringLiteral("/newer.rpf")).toStdString();
  const std::string Again = (Dir.path() + QStringLiteral("/again.rpf")).toStdString();
  WriteFile(Name, F);
  TRLStorageHold Hold(LoadReportFile(Name));
  ASSERT_EQ(Hold.Storage()->PageCount(), 2);
  TRLGraphicSurface* P = Hold.Storage()->Pages(1);
  ASSERT_NE(P, nullptr);
  // The file counts three objects, but the surface holds only the two it knows.
  EXPECT_EQ(P->ObjectCount(), 2);
  Hold.Storage()->SaveToFile(Again);
  // Page 1 was loaded before this save, so reading a page must not cause its record to be written
  // anew without the unknown object.
  EXPECT_EQ(ReadFile(Again), F);
}

TEST(ReportFile, UnreadableFileNamesIt) {
  try {
    delete LoadReportFile("/nonexistent/report.rpf");
    ADD_FAILURE() << "opened";
  } catch (const ERLError& E) {
    // A file that cannot be opened is reported with its path, unlike the fixed text for damaged
    // contents.
    EXPECT_NE(std::string(E.what()).find("/nonexistent/report.rpf"), std::string::npos) << E.what();
  }
}

}  // namespace
}  // namespace folha
