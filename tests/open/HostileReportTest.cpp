// SPDX-License-Identifier: GPL-3.0-or-later
// Saved reports are files a user is sent: crafted ones, made here by a small
// generator, are opened, painted at 100 % and 400 % and saved as PDF and workbook
// as a user would. Each ends promptly, either written or with a clear error; the
// sanitizer pass of the suite runs the same table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/RLCommandLine.h"
#include "app/RLOpenReport.h"
#include "pages/RLError.h"
#include "pages/RLMetaPicture.h"
#include "pages/RLPageCoding.h"
#include "pages/RLPageStore.h"
#include "pages/RLReportFile.h"
#include "pages/RLStream.h"
#include "tests/open/OpenTestUtil.h"
#include "tests/open/PaintAndExport.h"

namespace folha::test {
namespace {

// Builds stores through the page API, saves them natively, then loads each file back and runs two
// paint and two export steps on it, collecting the errors they throw. The table of cases says what
// to expect: no error and non-empty outputs, or a set number of failures that share one text. Fill
// functions see only the store they are given, so a new case is just a new row. Two further tests
// aim at loading itself, with a record whose size is claimed but never written and with a FIFO.
// The fixture gives every test its own folder, in which the table's rows reuse the same file
// names.
constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;

std::unique_ptr<TRLGraphicSurface> NewPage(int32_t Width = 794, int32_t Height = 1123) {
  auto S = std::make_unique<TRLGraphicSurface>();
  S->FWidth = Width;
  S->FHeight = Height;
  return S;
}

TRLTextObject* AddText(TRLGraphicSurface* S, const TRect& Bounds, const std::string& Text) {
  auto* T = &S->Add(std::make_unique<TRLTextObject>());
  T->FBoundsRect = Bounds;
  T->FOrigin = {Bounds.Left, Bounds.Top};
  T->FText = Text;
  // The font name is looked up through the text's own surface, so this has to come after Add: the
  // object is built without a surface.
  T->FFont.FNameIndex = T->FSurface->FontIndex("Verdana");
  T->FFont.FSize = 9;
  T->FFont.FPixelsPerInch = 96;
  T->FTextFlags = MetaTextFlagKeepWhole;
  T->FBrush.FStyle = MetaBrushStyleClear;
  return T;
}

TRLLineObject* AddLine(TRLGraphicSurface* S, TPoint From, TPoint To, int32_t Width, uint8_t Style) {
  auto* L = &S->Add(std::make_unique<TRLLineObject>());
  L->FFromPoint = From;
  L->FToPoint = To;
  // Corners are taken as given, not sorted, so a line drawn towards the upper left gets a
  // rectangle whose right edge lies before its left.
  L->FBoundsRect = Rect(From.X, From.Y, To.X, To.Y);
  L->FPen.FWidth = Width;
  L->FPen.FStyle = Style;
  return L;
}

// Every kind of shape with Bounds, its pen Pen wide.
void AddShapes(TRLGraphicSurface* S, const TRect& Bounds, int32_t Pen) {
  auto* P = &S->Add(std::make_unique<TRLPixelObject>());
  P->FBoundsRect = Bounds;
  auto* R = &S->Add(std::make_unique<TRLRectangleObject>());
  R->FBoundsRect = Bounds;
  R->FPen.FWidth = Pen;
  auto* F = &S->Add(std::make_unique<TRLFillRectObject>());
  F->FBoundsRect = Bounds;
  auto* E = &S->Add(std::make_unique<TRLEllipseObject>());
  E->FBoundsRect = Bounds;
  E->FPen.FWidth = Pen;
  auto* G = &S->Add(std::make_unique<TRLPolygonObject>());
  G->FBoundsRect = Bounds;
  // Three corners make a triangle over the upper right half. With reversed bounds the same
  // expression yields points running the other way, which is wanted here.
  G->FPoints = {{Bounds.Left, Bounds.Top}, {Bounds.Right, Bounds.Top}, {Bounds.Right, Bounds.Bottom}};
  G->FPen.FWidth = Pen;
  auto* L = &S->Add(std::make_unique<TRLPolylineObject>());
  L->FBoundsRect = Bounds;
  L->FPoints = G->FPoints;
  L->FPen.FWidth = Pen;
  L->FPen.FStyle = MetaPenStyleDash;
  // Six pixels keep the picture itself cheap, so the cost of painting it comes from the size of
  // Bounds.
  QImage Img(3, 2, QImage::Format_RGB32);
  Img.fill(Qt::red);
  // Both values are added because the flag belongs to the image object and each must cope with the
  // same bounds.
  for (bool Integral : {false, true}) {
    auto* I = &S->Add(std::make_unique<TRLImageObject>());
    I->FBoundsRect = Bounds;
    I->FData = GraphicToString(TGraphic{TGraphic::gkBitmap, Img});
    I->FIntegralWidth = Integral;
  }
  AddLine(S, {Bounds.Left, Bounds.Top}, {Bounds.Right, Bounds.Bottom}, Pen, MetaPenStyleDashDot);
  AddText(S, Bounds, "Texto {Title} justificado")->FAlignment = MetaTextAlignmentJustify;
  AddText(S, Bounds, "Texto \xE0 direita")->FAlignment = MetaTextAlignmentRight;
  AddText(S, Bounds, "Texto centrado")->FLayout = MetaTextLayoutCenter;
}

// The report Fill makes, saved as File.
void SaveCrafted(const std::function<void(TRLGraphicStorage&)>& Fill, const std::string& File) {
  TOwnedStore Owned;
  Fill(*Owned.Store);
  Owned.Store->SaveToFile(File);
}

struct TCase {
  const char* Name;
  std::function<void(TRLGraphicStorage&)> Fill;
  const char* Error;  // nullptr: opened, painted and written; else in every error
  size_t Failing = 0;  // of the four paths, how many fail with Error; 0: the open does
};

// A bitmap file of 54 bytes whose header declares Width x Height pixels.
std::string BitmapHeader(int32_t Width, int32_t Height) {
  // The fields add up to the 54 bytes declared: 14 of file header (2 + 4 + 4 + 4), then 40 of
  // picture header (12 + 2 + 2 + 24). No pixel follows, whatever Width and Height say.
  TRLMemoryStream M;
  M.Write("BM", 2);
  M.WriteInt32(54);  // file size
  M.WriteInt32(0);
  M.WriteInt32(54);  // pixels start
  for (int32_t V : {40, Width, Height}) M.WriteInt32(V);
  M.WriteUInt16(1);   // planes
  M.WriteUInt16(24);  // bits per pixel
  // The rest of the 40-byte header. Its first field is the compression, where zero means plain
  // pixels, so the pixel size follows from width, height and depth alone.
  for (int I = 0; I < 6; ++I) M.WriteInt32(0);
  return M.Data();
}

const TCase kCases[] = {
    {"justified text in a box 2,000,000,000 pixels wide",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
       auto* S = SOwned.get();
       AddText(S, Rect(10, 10, 2'000'000'000, 30), "Produto de limpeza com muitas palavras")->FAlignment =
           MetaTextAlignmentJustify;
       AddText(S, Rect(-2'000'000'000, 40, 2'000'000'000, 60), "a b c d e f g h i j k l m")->FAlignment =
           MetaTextAlignmentJustify;
       auto* A = AddText(S, Rect(-2'000'000'000, 70, 2'000'000'000, 90), std::string(20000, 'x') + " y z");
       A->FAlignment = MetaTextAlignmentJustify;
       A->FTextFlags = MetaTextFlagAutoSize;
       St.Add(std::move(SOwned));
     },
     nullptr},
    {"dashed lines with a pen 0x7FFFFFFF wide",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
       auto* S = SOwned.get();
       for (uint8_t Style = MetaPenStyleDash; Style <= MetaPenStyleDashDotDot; ++Style)
         AddLine(S, {10, 10 * Style}, {700, 10 * Style}, kMax, Style);
       St.Add(std::move(SOwned));
     },
     nullptr},
    {"dashed lines of 4e9 pixels at a normal width",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
       auto* S = SOwned.get();
       AddLine(S, {kMin, 100}, {kMax, 100}, 2, MetaPenStyleDash);
       AddLine(S, {kMin, kMin}, {kMax, kMax}, 3, MetaPenStyleDot);
       AddLine(S, {400, kMin}, {400, kMax}, 2, MetaPenStyleDashDotDot)->FBrush.FStyle = MetaBrushStyleClear;
       St.Add(std::move(SOwned));
     },
     nullptr},
    {"a 1 MB store macro referenced 100,000 times in one text",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
       auto* S = SOwned.get();
       std::string Text;
       for (int I = 0; I < 100'000; ++I) Text += "{Big}";
       AddText(S, Rect(10, 10, 400, 30), Text);
       St.Add(std::move(SOwned));
       St.Macros().Add("Big=" + std::string(1 << 20, 'M'));
     },
     "the macro references of page 1 add more than the limit of 1048576 bytes of text", 0},
    {"a picture of 54 bytes declaring 6,000 x 6,000 pixels",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
       auto* S = SOwned.get();
       auto* I = &S->Add(std::make_unique<TRLImageObject>());
       I->FBoundsRect = Rect(10, 10, 100, 100);
       I->FData = "BMP" + BitmapHeader(6000, 6000);
       St.Add(std::move(SOwned));
     },
     "6000 x 6000 pixels, more than the limit of 16777216", 3},  // the workbook has no pictures
    {"20,000 references to names that none of 20,000 page macros has",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
       auto* S = SOwned.get();
       std::string Text;
       for (int I = 0; I < 20'000; ++I) {
         Text += "{N" + std::to_string(I) + "}";
         S->FMacros.Add("M" + std::to_string(I) + "=v");
       }
       AddText(S, Rect(10, 10, 400, 30), Text);
       St.Add(std::move(SOwned));
     },
     nullptr},
    {"every shape at the ends of the coordinate range",
     [](TRLGraphicStorage& St) {
       for (const TRect& B : {Rect(kMin, kMin, kMax, kMax), Rect(kMax, kMax, kMin, kMin),
                              Rect(kMax - 1, kMax - 1, kMax, kMax), Rect(kMin, 0, kMin + 1, 5)}) {
         auto SOwned = NewPage();
         auto* S = SOwned.get();
         AddShapes(S, B, 3);
         St.Add(std::move(SOwned));
       }
     },
     nullptr},
    {"shapes with pens 0x7FFFFFFF wide, and one clipped to the whole range",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
       auto* S = SOwned.get();
       (&S->Add(std::make_unique<TRLSetClipRectObject>()))->FBoundsRect = Rect(kMin, kMin, kMax, kMax);
       AddShapes(S, Rect(100, 100, 300, 300), kMax);
       AddShapes(S, Rect(-5, -5, 1000, 2000), kMax / 2);
       S->Add(std::make_unique<TRLResetClipRectObject>());
       St.Add(std::move(SOwned));
     },
     nullptr},
    {"a page one unit square: every unit is hundreds of pixels",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage(1, 1);
       auto* S = SOwned.get();
       AddShapes(S, Rect(0, 0, 3'000'000, 3'000'000), 40);
       St.Add(std::move(SOwned));
       auto TOwned = NewPage(kMax, kMin);
       auto* T = TOwned.get();
       AddShapes(T, Rect(0, 0, 10, 10), 2);
       St.Add(std::move(TOwned));
     },
     nullptr},
    {"fonts of 2,147,483,647 points",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
       auto* S = SOwned.get();
       auto* T = AddText(S, Rect(10, 10, 700, 100), "Tamanho enorme");
       T->FFont.FSize = kMax;
       T->FAlignment = MetaTextAlignmentCenter;
       auto* U = AddText(S, Rect(10, 10, 700, 100), "Tamanho negativo");
       U->FFont.FSize = kMin;
       U->FAlignment = MetaTextAlignmentJustify;
       St.Add(std::move(SOwned));
     },
     nullptr},
    {"worksheet rows and columns over the whole range",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
       auto* S = SOwned.get();
       AddText(S, Rect(kMin, kMin, kMax, kMax), "tudo");
       AddText(S, Rect(kMax, kMax, kMin, kMin), "ao contr\xE1rio");
       AddText(S, Rect(0, kMin, 10, kMin + 5), "em cima");
       AddText(S, Rect(kMax - 3, kMax - 20, kMax, kMax), "em baixo");
       AddText(S, Rect(100, 100, 200, 60000000), "linha alta");
       St.Add(std::move(SOwned));
     },
     nullptr},
};

class HostileReports : public ::testing::Test {
protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp replaces the six X characters in
    // place.
    char Dir[] = "/tmp/folha-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(Dir), nullptr);
    FDir = Dir;
  }
  void TearDown() override { QDir(QString::fromStdString(FDir)).removeRecursively(); }
  std::string FDir;
};

TEST_F(HostileReports, EachIsPaintedAndWrittenPromptlyOrRefusedClearly) {
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    const std::string File = FDir + "/crafted.rpf";
    SaveCrafted(C.Fill, File);
    const auto Start = std::chrono::steady_clock::now();
    std::vector<std::string> Errors;
    if (C.Error && C.Failing == 0) {
      try {
        delete LoadReportFile(File);
        ADD_FAILURE() << "opened";
      } catch (const ERLError& E) {
        EXPECT_NE(std::string(E.what()).find(C.Error), std::string::npos) << E.what();
      }
      continue;
    }
    TRLStorageHold Hold(LoadReportFile(File));
    TRLGraphicStorage& Store = *Hold.Storage();
    const std::function<void()> Steps[] = {
        [&] { PaintPages(Store, 1.0); },
        [&] { PaintPages(Store, 4.0); },
        [&] { ExportPdf(Store, FDir + "/crafted.pdf"); },
        [&] { ExportXls(Store, FDir + "/crafted.xls"); },
    };
    for (const auto& Step : Steps) {
      try {
        Step();
      } catch (const ERLError& E) {
        Errors.push_back(E.what());
      }
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::printf("  %-70s %7.3f s\n", C.Name, Seconds);
    // A hang guard, generous for the sanitizer build; the times are printed above.
    EXPECT_LT(Seconds, 20.0);
    if (!C.Error) {
      EXPECT_TRUE(Errors.empty()) << Errors.front();
      EXPECT_GT(ReadFile(FDir + "/crafted.pdf").size(), 0u);
      EXPECT_GT(ReadFile(FDir + "/crafted.xls").size(), 0u);
    } else {
      EXPECT_EQ(Errors.size(), C.Failing);
      for (const std::string& E : Errors) EXPECT_NE(E.find(C.Error), std::string::npos) << E;
    }
    std::remove((FDir + "/crafted.pdf").c_str());
    std::remove((FDir + "/crafted.xls").c_str());
  }
}

// A native file with one page whose record claims Size bytes, the file being
// made that long without writing them (sparse); Head is the record's start.
std::string SparseReport(const std::string& Dir, int32_t Size, const std::string& Head) {
  TRLMemoryStream M;
  M.Write(kRLStorageSignature, kRLSignatureLength);
  M.WriteStrings({});
  M.WriteInt32(1);                                   // pages
  // The size is taken before this entry is written, and adding its 4 bytes gives the record's
  // offset. With an 18-byte signature, 4 bytes for the empty macro list and 4 for the page count,
  // that is 26 + 4 = 30.
  M.WriteInt32(static_cast<int32_t>(M.Size()) + 4);  // the page table's one entry
  M.WriteInt32(Size);
  M.Write(Head.data(), Head.size());
  const std::string File = Dir + "/sparse.rpf";
  WriteFile(File, M.Data());
  // Head is part of the claimed Size, so its length is taken off before Size is added. With an
  // empty head, 34 + 1,500,000,000 bytes result. The claim thus agrees with the file's length, and
  // a check of that alone cannot refuse it.
  EXPECT_EQ(truncate(File.c_str(), M.Size() - static_cast<int64_t>(Head.size()) + Size), 0);
  return File;
}

TEST_F(HostileReports, HugeRecordIsRefusedBeforeItIsRead) {
  // Twenty zero bytes fill the fields after a surface signature up to and including the object
  // count (8 + 4 + 4 + 4). The record then says it has no objects, yet about 1.5 GB remain in it.
  std::string Zeros(20, '\0');
  const std::string Heads[] = {
      std::string(),                                            // no signature: zeros
      std::string(kRLSurfaceSignature, kRLSignatureLength) + Zeros,  // signature, no object, and more
  };
  for (const std::string& Head : Heads) {
    const std::string File = SparseReport(FDir, 1'500'000'000, Head);
    const auto Start = std::chrono::steady_clock::now();
    try {
      // Deleting the result keeps a wrongly accepted file from leaking its store; the next line is
      // reached only in that case.
      delete LoadReportFile(File);
      ADD_FAILURE() << "accepted";
    } catch (const ERLError& E) {
      EXPECT_STREQ(E.what(), kRLFileCorrupted);
    }
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::printf("  1.5 GB record, head of %zu bytes: refused in %.3f s\n", Head.size(), Seconds);
    EXPECT_LT(Seconds, 5.0);  // a hang guard: reading it whole takes longer
  }
}

// A plain open for reading blocks on a FIFO until a writer comes, and none does here. Hence the
// file type has to be found out without waiting, or the test would never end.
TEST_F(HostileReports, FifoAsSavedReportFailsAtOnce) {
  const std::string Fifo = FDir + "/pipe.rpf";
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  try {
    delete LoadReportFile(Fifo);
    ADD_FAILURE() << "a FIFO was read";
  } catch (const ERLError& E) {
    EXPECT_EQ(std::string(E.what()), "Cannot open file \"" + Fifo + "\": not a regular file");
  }
  // The open command says so and ends with its error status.
  TStderrCapture Err;
  EXPECT_EQ(RunOpenReport(Fifo, FDir + "/out.pdf", 1, -1), ExitError);
  EXPECT_NE(Err.Text().find("not a regular file"), std::string::npos);
}

// ---- what a crafted report may cost the program ------------------------------

// A bitmap file of Width x Height pixels in 8-bit run-length coding whose runs
// are one end-of-bitmap mark: about a kilobyte for any size. Variant changes a
// colour of the palette (a different picture); Tail bytes after the mark change
// the bytes and not the pixels.
std::string RleBitmap(int32_t Width, int32_t Height, uint8_t Variant, size_t Tail = 0) {
  TRLMemoryStream M;
  const int32_t PixelsAt = 14 + 40 + 256 * 4;
  const int32_t Size = PixelsAt + 2 + static_cast<int32_t>(Tail);
  M.Write("BM", 2);
  M.WriteInt32(Size);
  M.WriteInt32(0);
  M.WriteInt32(PixelsAt);
  for (int32_t V : {40, Width, Height}) M.WriteInt32(V);
  M.WriteUInt16(1);  // planes
  M.WriteUInt16(8);  // bits per pixel
  for (int32_t V : {1 /* BI_RLE8 */, Size - PixelsAt, 2835, 2835, 256, 0}) M.WriteInt32(V);
  for (int I = 0; I < 256; ++I) M.WriteInt32(I == 0 ? Variant << 8 | 0x40 : I);
  const char End[2] = {0, 1};
  M.Write(End, 2);
  M.Write(std::string(Tail, '\x55').data(), Tail);
  return "BMP" + M.Data();
}

void AddPicture(TRLGraphicSurface* S, const TRect& Bounds, const std::string& Data) {
  auto* I = &S->Add(std::make_unique<TRLImageObject>());
  I->FBoundsRect = Bounds;
  I->FData = Data;
}

// Texts {M<k>} over a store of Lines macro lines, or the page's own (OnPage).
void ManyMacroLines(TRLGraphicStorage& St, int Lines, int Texts, int ReferencesEach, bool OnPage) {
  std::vector<std::string> List;
  List.reserve(static_cast<size_t>(Lines));
  for (int I = 0; I < Lines; ++I) List.push_back("M" + std::to_string(I) + "=" + std::to_string(I % 97));
  const int PerPage = 100;
  for (int First = 0; First < Texts; First += PerPage) {
    auto Page = NewPage();
    for (int T = First; T < std::min(Texts, First + PerPage); ++T) {
      std::string Text;
      for (int R = 0; R < ReferencesEach; ++R) Text += "{m" + std::to_string((T * 7919 + R * 104729) % Lines) + "} ";
      const int32_t Y = 10 + (T - First) * 11;
      AddText(Page.get(), Rect(10, Y, 780, Y + 10), Text);
    }
    if (OnPage) Page->FMacros.SetLines(List);
    St.Add(std::move(Page));
  }
  if (!OnPage) St.Macros().SetLines(std::move(List));
}

struct TCostCase {
  const char* Name;
  std::function<void(TRLGraphicStorage&)> Fill;
  const char* Output;   // the file of the conversion
  const char* Refusal;  // nullptr: written; else in the program's error
  double Seconds;       // user + system time
  int64_t MiB;          // peak resident memory
  int64_t Bytes;        // the output's size
};

constexpr int64_t kMiB = int64_t{1} << 20;
const std::string kLargeValue(kRLMaxDisplayText - 1, 'M');

const TCostCase kCostCases[] = {
    {"a 1 MiB store macro in 1,000 texts of one page",
     [](TRLGraphicStorage& St) {
       auto Page = NewPage();
       for (int I = 0; I < 1000; ++I) AddText(Page.get(), Rect(10, I, 400, I + 10), "{a}");
       St.Add(std::move(Page));
       St.Macros().Add("a=" + kLargeValue);
     },
     "out.pdf", "the macro references of page 1 add more than the limit of 1048576 bytes of text", 2, 300, 0},
    {"a 1 MiB store macro in one text on each of 1,000 pages",
     [](TRLGraphicStorage& St) {
       for (int I = 0; I < 1000; ++I) {
         auto Page = NewPage();
         AddText(Page.get(), Rect(10, 10, 400, 30), "{a}");
         St.Add(std::move(Page));
       }
       St.Macros().Add("a=" + kLargeValue);
     },
     "out.pdf", "add more than the limit of 67108864 bytes of text (at page 65)", 2, 300, 0},
    {"300,000 store macro lines and 3,000 texts of 40 references",
     [](TRLGraphicStorage& St) { ManyMacroLines(St, 300'000, 3000, 40, false); }, "out.pdf", nullptr, 8, 600,
     50 * kMiB},
    {"300,000 macro lines on each of 2 pages and 200 texts of 40 references",
     [](TRLGraphicStorage& St) { ManyMacroLines(St, 300'000, 200, 40, true); }, "out.xls", nullptr, 8, 600, 20 * kMiB},
    {"50 different 4096 x 4096 pictures of a kilobyte",
     [](TRLGraphicStorage& St) {
       auto Page = NewPage();
       for (int I = 0; I < 50; ++I)
         AddPicture(Page.get(), Rect(10, 10 + I, 400, 400), RleBitmap(4096, 4096, uint8_t(I)));
       St.Add(std::move(Page));
     },
     "out.pdf", "its different pictures hold more than the limit of 67108864 pixels (at page 1)", 2, 300, 0},
    {"one 4096 x 4096 picture drawn 17 times",
     [](TRLGraphicStorage& St) {
       auto Page = NewPage();
       for (int I = 0; I < 17; ++I) AddPicture(Page.get(), Rect(10, 10 + I, 400, 400), RleBitmap(4096, 4096, 1));
       St.Add(std::move(Page));
     },
     "out.pdf", "counted each time one is drawn, hold more than the limit of 268435456 pixels", 2, 300, 0},
    // Written once: four copies would take four times the bytes.
    {"one 4096 x 4096 picture on each of 4 pages",
     [](TRLGraphicStorage& St) {
       for (int I = 0; I < 4; ++I) {
         auto Page = NewPage();
         AddPicture(Page.get(), Rect(10, 10, 400, 400), RleBitmap(4096, 4096, 1));
         St.Add(std::move(Page));
       }
     },
     "out.pdf", nullptr, 8, 700, 110 * kMiB},
    {"4 pictures of the same 4096 x 4096 pixels in different bytes",
     [](TRLGraphicStorage& St) {
       auto Page = NewPage();
       for (size_t I = 0; I < 4; ++I) AddPicture(Page.get(), Rect(10, 10, 400, 400), RleBitmap(4096, 4096, 1, I));
       St.Add(std::move(Page));
     },
     "out.pdf", nullptr, 8, 700, 110 * kMiB},
};

// The sanitizers' builds take more time and memory for the same work.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlower = 10, kLarger = 3;
#else
constexpr double kSlower = 1, kLarger = 1;
#endif

struct TRun {
  int Status = -1;
  double Seconds = 0;
  int64_t MiB = 0;
};

// The program converting Saved to Output, its time and memory from the kernel's
// account of it; it may not write a file of 2 GB or more.
TRun Convert(const std::string& Saved, const std::string& Output, const std::string& Errors) {
  const pid_t Child = ::fork();
  if (Child == 0) {
    const rlimit Files{int64_t{2'000'000'000}, int64_t{2'000'000'000}};
    const int Err = ::open(Errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (Err < 0 || ::dup2(Err, 2) < 0 || ::setrlimit(RLIMIT_FSIZE, &Files) != 0) ::_exit(126);
    ::execl(INVENTARIO, INVENTARIO, "--open", Saved.c_str(), "--export", Output.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  TRun Run;
  rusage Usage{};
  if (Child < 0 || ::wait4(Child, &Run.Status, 0, &Usage) != Child) return Run;
  Run.Seconds = Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec + (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
  Run.MiB = Usage.ru_maxrss / 1024;
  return Run;
}

TEST_F(HostileReports, CostlyReportsStayWithinTimeMemoryAndOutput) {
  for (const TCostCase& C : kCostCases) {
    SCOPED_TRACE(C.Name);
    const std::string Saved = FDir + "/costly.rpf", Output = FDir + "/" + C.Output, Errors = FDir + "/errors.txt";
    SaveCrafted(C.Fill, Saved);
    const int64_t SavedBytes = static_cast<int64_t>(ReadFile(Saved).size());
    EXPECT_LT(SavedBytes, 10 * kMiB);
    const TRun Run = Convert(Saved, Output, Errors);
    struct stat Out {};
    const int64_t Written = ::stat(Output.c_str(), &Out) == 0 ? Out.st_size : -1;
    std::printf("  %-72s %6.2f s %5lld MiB, %lld bytes -> %lld\n", C.Name, Run.Seconds, static_cast<long long>(Run.MiB),
                static_cast<long long>(SavedBytes), static_cast<long long>(Written));
    ASSERT_TRUE(WIFEXITED(Run.Status)) << "status " << Run.Status;
    const std::string Said = ReadFile(Errors);
    if (C.Refusal) {
      EXPECT_EQ(WEXITSTATUS(Run.Status), ExitError);
      EXPECT_NE(Said.find(C.Refusal), std::string::npos) << Said;
      EXPECT_EQ(Written, -1);
    } else {
      EXPECT_EQ(WEXITSTATUS(Run.Status), ExitWritten) << Said;
      EXPECT_GT(Written, 0);
      EXPECT_LE(Written, C.Bytes);
    }
    EXPECT_LE(Run.Seconds, C.Seconds * kSlower);
    EXPECT_LE(Run.MiB, static_cast<int64_t>(C.MiB * kLarger));
    std::remove(Output.c_str());
  }
}

// Each limit a saved report is held to, with one case at it (opened) and one
// past it (refused, naming the limit).
TEST_F(HostileReports, LimitsHoldAtTheirBoundaries) {
  const std::string Half(kRLMaxPageMacroText / 2, 'h');
  struct TLimitCase {
    const char* Name;
    std::function<void(TRLGraphicStorage&)> Fill;
    const char* Refusal;
  };
  // Drawn pictures of 4096 x 4096 in Different kinds, and one of a pixel (Pixel).
  auto Pictures = [](int Different, int Drawn, bool Pixel = false) {
    return [=](TRLGraphicStorage& St) {
      auto Page = NewPage();
      for (int I = 0; I < Drawn; ++I)
        AddPicture(Page.get(), Rect(10, 10, 90, 90), RleBitmap(4096, 4096, uint8_t(I % Different)));
      if (Pixel) AddPicture(Page.get(), Rect(1, 1, 2, 2), RleBitmap(1, 1, 200));
      St.Add(std::move(Page));
    };
  };
  // One picture of 4096 x 4096 on each page, in the variant Variants gives
  // (the same bytes for the same variant, else bytes of the same length).
  auto PicturePages = [](std::vector<uint8_t> Variants) {
    return [=](TRLGraphicStorage& St) {
      for (const uint8_t V : Variants) {
        auto Page = NewPage();
        AddPicture(Page.get(), Rect(10, 10, 90, 90), RleBitmap(4096, 4096, V));
        St.Add(std::move(Page));
      }
    };
  };
  auto MacroPages = [&](int Pages, const char* Last) {
    return [=](TRLGraphicStorage& St) {
      for (int I = 0; I < Pages; ++I) {
        auto Page = NewPage();
        AddText(Page.get(), Rect(10, 10, 400, 30), "{h}");
        AddText(Page.get(), Rect(10, 40, 400, 60), I + 1 == Pages ? Last : "{h}");
        St.Add(std::move(Page));
      }
      St.Macros().Add("h=" + Half);
      St.Macros().Add("x=x");
    };
  };
  const int kWholeReport = static_cast<int>(kRLMaxReportMacroText / kRLMaxPageMacroText);
  const TLimitCase Cases[] = {
      {"texts adding 1 MiB to a page", MacroPages(1, "{h}"), nullptr},
      {"texts adding 1 MiB and a byte to a page", MacroPages(1, "{h}{x}"),
       "the macro references of page 1 add more than the limit of 1048576 bytes of text"},
      {"texts adding 1 MiB to each of 64 pages", MacroPages(kWholeReport, "{h}"), nullptr},
      {"and a byte more on a 65th page",
       [&](TRLGraphicStorage& St) {
         MacroPages(kWholeReport, "{h}")(St);
         auto Page = NewPage();
         AddText(Page.get(), Rect(10, 10, 400, 30), "{x}");
         St.Add(std::move(Page));
       },
       "the macro references of its texts add more than the limit of 67108864 bytes of text (at page 65)"},
      {"4 different pictures of 4096 x 4096", Pictures(4, 4), nullptr},
      {"and one of a pixel", Pictures(4, 4, true),
       "its different pictures hold more than the limit of 67108864 pixels (at page 1)"},
      {"a 4096 x 4096 picture drawn 16 times", Pictures(1, 16), nullptr},
      {"and a picture of a pixel", Pictures(1, 16, true),
       "its pictures, counted each time one is drawn, hold more than the limit of 268435456 pixels (at page 1)"},
      // Across pages: a picture of the page before is the same only in every byte.
      {"4 different pictures on 5 pages", PicturePages({1, 2, 1, 3, 4}), nullptr},
      {"and a fifth on the page after", PicturePages({1, 2, 1, 3, 4, 5}),
       "its different pictures hold more than the limit of 67108864 pixels (at page 6)"},
      {"one picture on each of 16 pages", PicturePages(std::vector<uint8_t>(16, 1)), nullptr},
      {"and on a 17th page", PicturePages(std::vector<uint8_t>(17, 1)),
       "its pictures, counted each time one is drawn, hold more than the limit of 268435456 pixels (at page 17)"},
  };
  for (const TLimitCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = FDir + "/limit.rpf";
    SaveCrafted(C.Fill, File);
    try {
      delete LoadReportFile(File);
      EXPECT_EQ(C.Refusal, nullptr) << "opened";
    } catch (const ERLError& E) {
      ASSERT_NE(C.Refusal, nullptr) << E.what();
      EXPECT_EQ(std::string(E.what()), std::string("The report cannot be opened: ") + C.Refusal);
    }
  }

  // One text may expand to 1 MiB, not a byte more.
  TRLGraphicStorage Store;
  auto Page = NewPage();
  const TRLTextObject* Text = AddText(Page.get(), Rect(10, 10, 400, 30), "{h}{h}");
  Store.Add(std::move(Page));
  Store.Macros().Add("h=" + Half);
  EXPECT_EQ(Text->GetDisplayText().size(), kRLMaxDisplayText);
  Store.Macros().SetValue("h", Half + "h");
  EXPECT_THROW(Text->GetDisplayText(), ERLError);

  // One picture may hold 4096 x 4096 pixels, not a row more.
  EXPECT_EQ(StringToGraphic(RleBitmap(4096, 4096, 0)).Width(), 4096);
  try {
    StringToGraphic(RleBitmap(4096, 4097, 0));
    ADD_FAILURE() << "decoded";
  } catch (const ERLError& E) {
    EXPECT_NE(std::string(E.what()).find("4096 x 4097 pixels, more than the limit of 16777216"), std::string::npos)
        << E.what();
  }
}

// A page record of Count objects followed by Skipped records of an unknown kind
// (5 bytes each, read and skipped), in a native file.
std::string ObjectCountFile(int32_t Count, int32_t Skipped) {
  TRLMemoryStream Record;
  Record.Write(kRLSurfaceSignature, kRLSignatureLength);
  for (int32_t V : {794, 1123, 0, 0, Count}) Record.WriteInt32(V);
  for (int32_t I = 0; I < Skipped; ++I) {
    Record.Write("\x63", 1);
    Record.WriteInt32(0);
  }
  TRLMemoryStream M;
  M.Write(kRLStorageSignature, kRLSignatureLength);
  M.WriteStrings({});
  M.WriteInt32(1);
  M.WriteInt32(static_cast<int32_t>(M.Size()) + 4);
  M.WriteInt32(static_cast<int32_t>(Record.Size()));
  M.Write(Record.Data().data(), Record.Data().size());
  return M.Data();
}

// An object takes at least 5 bytes: a count that the bytes left hold exactly is
// read, one more is damage (and is refused before anything is reserved for it).
TEST_F(HostileReports, ObjectCountIsHeldToTheBytesLeft) {
  const std::string File = FDir + "/count.rpf";
  ASSERT_TRUE(WriteFile(File, ObjectCountFile(1000, 1000)));
  TRLStorageHold Hold(LoadReportFile(File));
  ASSERT_EQ(Hold.Storage()->PageCount(), 1);
  EXPECT_EQ(Hold.Storage()->Pages(0)->ObjectCount(), 0);
  for (int32_t Count : {1001, INT32_MAX}) {
    ASSERT_TRUE(WriteFile(File, ObjectCountFile(Count, 1000)));
    try {
      delete LoadReportFile(File);
      ADD_FAILURE() << Count << " objects in 5,000 bytes";
    } catch (const ERLError& E) {
      EXPECT_STREQ(E.what(), kRLFileCorrupted);
    }
  }
}

// The image reader leaves what a bitmap file does not cover as the memory it
// was given: those pixels must not show it (it may be another document's).
TEST_F(HostileReports, PicturesShowNothingTheirFileLeavesOut) {
  // Memory of the size the decoder asks for is left holding a pattern.
  for (int I = 0; I < 4; ++I) {
    void* Used = std::malloc(64 * 64);
    std::memset(Used, 0xAB, 64 * 64);
    std::free(Used);
  }
  // Run-length data ending at once: every pixel is colour 0 (here 0, 1, 64).
  const TGraphic G = StringToGraphic(RleBitmap(64, 64, 1));
  ASSERT_EQ(G.Width(), 64);
  int Other = 0;
  for (int Y = 0; Y < 64; ++Y)
    for (int X = 0; X < 64; ++X) Other += G.Image.pixelColor(X, Y) != QColor(0, 1, 64);
  EXPECT_EQ(Other, 0);
  // An uncompressed bitmap whose file lacks rows is not valid.
  EXPECT_THROW(StringToGraphic("BMP" + BitmapHeader(64, 64) + std::string(10, '\x11')), ERLError);
}

}  // namespace
}  // namespace folha::test
