// Saved reports are files a user is sent: crafted ones, made here by a small
// generator, are opened, painted at 100 % and 400 % and saved as PDF and workbook
// as a user would. Each ends promptly, either written or with a clear error; the
// sanitizer pass of the suite runs the same table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>

#include "app/RLCommandLine.h"
#include "app/RLOpenReport.h"
#include "pages/RLError.h"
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

// Rows without an error leave Failing at its default, as it is compared only when Error is set.
// Error is searched for inside the message, so it can be a fragment.
struct TCase {
  const char* Name;
  std::function<void(TRLGraphicStorage&)> Fill;
  const char* Error;  // nullptr: opened, painted and written; else in every error
  size_t Failing = 0;  // of the four paths, how many fail with Error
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

// Each Fill starts with an empty store and moves its finished page into it. The raw pointer to the
// page is only used before that move, so further changes to a page belong above St.Add.
const TCase kCases[] = {
    {"justified text in a box 2,000,000,000 pixels wide",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
  auto* S = SOwned.get();
       AddText(S, Rect(10, 10, 2'000'000'000, 30), "Produto de limpeza com muitas palavras")->FAlignment =
           MetaTextAlignmentJustify;
       // Right minus left is 4,000,000,000 here, more than an int32_t holds (2,147,483,647).
       // Thirteen one-letter words leave twelve gaps to share nearly all of that width.
       AddText(S, Rect(-2'000'000'000, 40, 2'000'000'000, 60), "a b c d e f g h i j k l m")->FAlignment =
           MetaTextAlignmentJustify;
       // One word of 20,000 letters without a break, followed by two short ones, leaves
       // justification only two gaps to widen.
       auto* A = AddText(S, Rect(-2'000'000'000, 70, 2'000'000'000, 90), std::string(20000, 'x') + " y z");
       A->FAlignment = MetaTextAlignmentJustify;
       // Replaces the keep-whole flag set by AddText, so this text takes the auto-size path as
       // well.
       A->FTextFlags = MetaTextFlagAutoSize;
       St.Add(std::move(SOwned));
     },
     nullptr},
    {"dashed lines with a pen 0x7FFFFFFF wide",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
  auto* S = SOwned.get();
       // Relies on the dash styles having consecutive values. Multiplying by the style puts each
       // line on a row of its own, 10 units apart.
       for (uint8_t Style = MetaPenStyleDash; Style <= MetaPenStyleDashDotDot; ++Style)
         AddLine(S, {10, 10 * Style}, {700, 10 * Style}, kMax, Style);
       St.Add(std::move(SOwned));
     },
     nullptr},
    {"dashed lines of 4e9 pixels at a normal width",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
  auto* S = SOwned.get();
       // From kMin to kMax is 4,294,967,295 units, so even the length needs more than 32 bits.
       // Nearly all of it lies off the page, and walking it dash by dash would take far too long.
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
       // The text is only 500,000 bytes (100,000 times 5), but would expand to about 105 GB. A
       // single {Big} is 1,048,576 bytes, exactly the limit, so it is the repetition that exceeds
       // it.
       for (int I = 0; I < 100'000; ++I) Text += "{Big}";
       AddText(S, Rect(10, 10, 400, 30), Text);
       St.Add(std::move(SOwned));
       // The macro goes into the store and not the page, so the reference is resolved across that
       // boundary. Its line has the form Name=Value.
       St.Macros().Lines.push_back("Big=" + std::string(1 << 20, 'M'));
     },
     "limit of 1048576 bytes of expanded text (at {Big})", 4},
    {"a picture of 54 bytes declaring 6,000 x 6,000 pixels",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
  auto* S = SOwned.get();
       auto* I = &S->Add(std::make_unique<TRLImageObject>());
       I->FBoundsRect = Rect(10, 10, 100, 100);
       // Picture data starts with the name of its format, followed by the file's bytes. The header
       // claims 36,000,000 pixels against a limit of 16,777,216 (4096 x 4096), about 108 MB at
       // three bytes each, from 54 bytes of input.
       I->FData = "BMP" + BitmapHeader(6000, 6000);
       St.Add(std::move(SOwned));
     },
     "6000 x 6000 pixels, more than the limit of 16777216", 3},  // the workbook has no pictures
    {"20,000 references to names that none of 20,000 page macros has",
     [](TRLGraphicStorage& St) {
       auto SOwned = NewPage();
  auto* S = SOwned.get();
       std::string Text;
       // References start with N and macros with M, so no lookup ever succeeds. Searching line by
       // line would cost 20,000 x 20,000 = 400 million comparisons each time the text is expanded.
       // An unknown name is no error, hence the nullptr below.
       for (int I = 0; I < 20'000; ++I) {
         Text += "{N" + std::to_string(I) + "}";
         S->FMacros.Lines.push_back("M" + std::to_string(I) + "=v");
       }
       AddText(S, Rect(10, 10, 400, 30), Text);
       St.Add(std::move(SOwned));
     },
     nullptr},
    {"every shape at the ends of the coordinate range",
     [](TRLGraphicStorage& St) {
       // In order: the full range, the same with its corners swapped, a single unit at the far
       // end, and a strip one unit wide at the left end. Each gets its own page, so every path
       // meets them one at a time.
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
       // The second set also reaches past the page of 794 x 1123 on all sides, with a pen of
       // 1,073,741,823.
       AddShapes(S, Rect(-5, -5, 1000, 2000), kMax / 2);
       // Ends the clipping begun by the first object, so the page closes with its clip pair
       // balanced.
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
       // Neither value lies in 1 to 2000, so PaintPage falls back to a device of 794 x 1123, while
       // the surface keeps its own extreme size for the painter and the writers.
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
       // Overrides the 9 points AddText has set. The second text takes the lowest negative value,
       // whose negation does not fit an int32_t.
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
       // This text and the next sit at opposite ends, so their vertical positions on one sheet lie
       // almost 2^32 units apart.
       AddText(S, Rect(0, kMin, 10, kMin + 5), "em cima");
       AddText(S, Rect(kMax - 3, kMax - 20, kMax, kMax), "em baixo");
       // An ordinary top with a bottom of 60,000,000 makes one text more than 50,000 times as high
       // as the page.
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

// Every row must load: LoadReportFile is called outside the try, so an ERLError from it fails the
// test. Refusals are expected from painting and writing only.
TEST_F(HostileReports, EachIsPaintedAndWrittenPromptlyOrRefusedClearly) {
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    const std::string File = FDir + "/crafted.rpf";
    {
      // The block ends the store the case was built in before the clock starts, so the steps below
      // work from what the file holds.
      TOwnedStore Owned;
      C.Fill(*Owned.Store);
      Owned.Store->SaveToFile(File);
    }
    const auto Start = std::chrono::steady_clock::now();
    // The loader's result belongs to its caller, and Hold takes it over for the rest of this
    // round. Store is a reference into it and must not outlive it.
    TRLStorageHold Hold(LoadReportFile(File));
    TRLGraphicStorage& Store = *Hold.Storage();
    std::vector<std::string> Errors;
    const std::function<void()> Steps[] = {
        [&] { PaintPages(Store, 1.0); },
        [&] { PaintPages(Store, 4.0); },
        [&] { ExportPdf(Store, FDir + "/crafted.pdf"); },
        [&] { ExportXls(Store, FDir + "/crafted.xls"); },
    };
    // Each step has its own try, so a failure in one does not keep the others from running. That
    // is what makes Failing a count of paths: the declared 36-million-pixel picture stops both
    // paints and the PDF, giving 3.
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
      // Errors.front() is evaluated only when the expectation fails, thus never on an empty list.
      EXPECT_TRUE(Errors.empty()) << Errors.front();
      EXPECT_GT(ReadFile(FDir + "/crafted.pdf").size(), 0u);
      EXPECT_GT(ReadFile(FDir + "/crafted.xls").size(), 0u);
    } else {
      EXPECT_EQ(Errors.size(), C.Failing);
      for (const std::string& E : Errors) EXPECT_NE(E.find(C.Error), std::string::npos) << E;
    }
    // Without this the next row could pass its size checks on the files left by this one. A
    // refused case may have left nothing to delete, so the result is ignored.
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

}  // namespace
}  // namespace folha::test
