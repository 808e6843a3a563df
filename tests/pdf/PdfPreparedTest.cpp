// SPDX-License-Identifier: GPL-3.0-or-later
// Pages made ready on other threads, in any order, and written in page order
// give the bytes of the writer driven page by page.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <exception>
#include <latch>
#include <numeric>
#include <random>
#include <thread>

#include "PdfTestUtil.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMetaVCL.h"

namespace folha {
namespace {

using namespace pdftest;

void Text(TRLGraphicSurface& S, const char* Font, uint8_t Style, int Y, const std::string& T,
          TRLMetaTextAlignment Alignment = MetaTextAlignmentLeft) {
  S.Font().Name = Font;
  S.Font().SetSize(9);
  S.Font().Style = Style;
  S.TextRectEx(Rect(100, Y, 400, Y + 20), 102, Y + 2, T, Alignment, MetaTextLayoutTop, 0);
}

TGraphic Picture(int W, int H, QColor Fill) {
  QImage I(W, H, QImage::Format_RGB32);
  I.fill(Fill);
  return TGraphic{TGraphic::gkBitmap, I};
}

// Seven pages: every kind of object, pictures new and repeated (and one that
// holds nothing), texts with macros, and fonts that first appear on later pages,
// in an order of their own.
void AddPages(TStore& Store) {
  Store.Storage->Macros().SetValue("Title", "Invent\xE1rio (geral)");
  const TGraphic A = Picture(3, 2, QColor(0x12, 0xAB, 0xEF));
  const TGraphic B = Picture(2, 2, QColor(200, 10, 10));
  const TGraphic C = Picture(1, 3, QColor(0, 120, 0));
  Store.Add([&](TRLGraphicSurface& S) {
    Text(S, "Verdana", 0, 40, "Relat\xF3rio {Title}");
    S.StretchDraw(Rect(600, 30, 700, 80), A);
    S.Pen().Width = 1;
    S.Rectangle(30, 30, 760, 90);
  });
  Store.Add([&](TRLGraphicSurface& S) {
    auto& Px = S.Add(std::make_unique<TRLPixelObject>());
    Px.FBoundsRect = Rect(4, 8, 5, 9);
    Px.FColor = {0, 255, 0};
    auto& L = S.Add(std::make_unique<TRLLineObject>());
    L.FFromPoint = {0, 0};
    L.FToPoint = {96, 96};
    L.FPen.FStyle = MetaPenStyleDash;
    auto& F = S.Add(std::make_unique<TRLFillRectObject>());
    F.FBoundsRect = Rect(0, 1103, 96, 1123);
    F.FBrush.FColor = {250, 250, 250};
    auto& E = S.Add(std::make_unique<TRLEllipseObject>());
    E.FBoundsRect = Rect(0, 1023, 200, 1123);
    S.Polygon({{10, 10}, {96, 10}, {96, 96}});
    auto& P = S.Add(std::make_unique<TRLPolylineObject>());
    P.FPoints = {{0, 1123}, {8, 1115}, {20, 1100}};
    S.SetClipRect(Rect(90, 100, 300, 130));
    Text(S, "Verdana", fsBold, 100, "Cortado pelo recorte {Title}", MetaTextAlignmentRight);
    S.ResetClipRect();
    S.Add(std::make_unique<TRLImageObject>()).FData = "NIL";
    S.StretchDraw(Rect(0, 200, 40, 240), B);
    S.StretchDraw(Rect(0, 300, 40, 340), A);
  });
  Store.Add([](TRLGraphicSurface& S) { BuildInventoryPage(S, 3, 30); });
  Store.Add([&](TRLGraphicSurface& S) {
    Text(S, "Courier New", 0, 40, "primeira vez");
    Text(S, "DejaVu Serif", fsItalic, 70, "it\xE1lico", MetaTextAlignmentCenter);
    Text(S, "VERDANA", 0, 100, "o mesmo nome");
    S.StretchDraw(Rect(0, 300, 40, 340), C);
    S.StretchDraw(Rect(50, 300, 90, 340), B);
  });
  Store.Add([](TRLGraphicSurface&) {});
  Store.Add([](TRLGraphicSurface& S) {
    Text(S, "Helvetica", 0, 40, "padr\xE3o");
    Text(S, "Courier New", 0, 70, "de novo \\ (x)");
  });
  Store.Add([](TRLGraphicSurface& S) { BuildInventoryPage(S, 7, 30); });
}

enum class TOrder { Reversed, Racing };

// The writer driven by hand as a parallel run drives it: the pages, read on
// this thread (the store's), are made ready on other threads, Batch at a time
// (the store keeps five pages decoded), then written in order.
std::string PreparedApart(TStore& Store, TRLPDFFilter& Filter, const std::string& Path, TOrder Order) {
  constexpr int Batch = 4;
  Filter.FileName = Path;
  Filter.PageStore = Store.Storage;
  TRLSettingsHold Hold(*Store.Storage);
  Filter.OpenDocument();
  std::mt19937 Random(17);
  const int Count = Store.Storage->PageCount();
  for (int First = 0; First < Count; First += Batch) {
    const int N = std::min(Batch, Count - First);
    std::vector<const TRLGraphicSurface*> Pages;
    for (int I = 0; I < N; ++I) Pages.push_back(Store.Storage->Pages(First + I));
    std::vector<std::unique_ptr<TRLPreparedPage>> Prepared(static_cast<size_t>(N));
    std::vector<std::exception_ptr> Errors(static_cast<size_t>(N));
    auto Prepare = [&](int I) {
      try {
        Prepared[static_cast<size_t>(I)] = Filter.PreparePage(*Pages[static_cast<size_t>(I)], First + I + 1);
      } catch (...) {
        Errors[static_cast<size_t>(I)] = std::current_exception();
      }
    };
    std::vector<int> Indexes(static_cast<size_t>(N));
    std::iota(Indexes.begin(), Indexes.end(), 0);
    if (Order == TOrder::Reversed) {
      // Later pages strictly first, on a thread of their own.
      std::thread([&] {
        for (int I = N - 1; I >= 0; --I) Prepare(I);
      }).join();
    } else {
      std::shuffle(Indexes.begin(), Indexes.end(), Random);
      std::latch Start(N);
      std::vector<std::thread> Threads;
      for (const int I : Indexes)
        Threads.emplace_back([&, I] {
          Start.arrive_and_wait();
          Prepare(I);
        });
      for (std::thread& T : Threads) T.join();
    }
    for (int I = 0; I < N; ++I) {
      if (Errors[static_cast<size_t>(I)]) std::rethrow_exception(Errors[static_cast<size_t>(I)]);
      if (First + I > 0) Filter.AdvancePage();
      Filter.WritePrepared(std::move(Prepared[static_cast<size_t>(I)]));
    }
  }
  Filter.CloseDocument();
  Filter.PageStore = nullptr;
  return ReadFile(Path);
}

TEST(PdfPrepared, PagesMadeReadyApartWriteTheSameBytes) {
  for (const bool Embed : {false, true}) {
    SCOPED_TRACE(Embed ? "fonts embedded" : "fonts named");
    QTemporaryDir Dir;
    TStore Store;
    AddPages(Store);
    TPdfWriter Serial;
    Serial.Filter.EmbedFonts = Embed;
    const std::string Expected = Serial.Run(Store, Dir.filePath(QStringLiteral("serial.pdf")).toStdString());
    // Numbered by first use across the pages, whichever page was made ready first.
    std::vector<std::pair<std::string, uint8_t>> Fonts;
    for (const TRLPDFFilterFont& F : Serial.Filter.Fonts()) Fonts.emplace_back(F.FontName, F.FontStyle);
    const std::vector<std::pair<std::string, uint8_t>> FirstUse = {
        {"Verdana", 0}, {"Verdana", fsBold}, {"Courier New", 0}, {"DejaVu Serif", fsItalic}, {"Helvetica", 0}};
    EXPECT_EQ(Fonts, FirstUse);
    // Each page names the document's numbers, not its own order of first use.
    const TPdfFile File(Expected);
    const std::string Fourth = File.PageContent(3), Sixth = File.PageContent(5), Second = File.PageContent(1);
    for (const char* Op : {"/F3 9 Tf", "/F4 9 Tf", "/F1 9 Tf", "/Image3 Do", "/Image2 Do"})
      EXPECT_EQ(Count(Fourth, Op), 1) << Op;
    EXPECT_EQ(Count(Sixth, "/F5 9 Tf"), 1);
    EXPECT_EQ(Count(Sixth, "/F3 9 Tf"), 1);
    EXPECT_EQ(Serial.Filter.ImageCount(), 3);
    // The picture that holds nothing is not drawn; the two others are.
    EXPECT_EQ(Count(Second, " Do"), 2);
    EXPECT_LT(Second.find("/Image2 Do"), Second.find("/Image1 Do"));

    for (const TOrder Order : {TOrder::Reversed, TOrder::Racing}) {
      SCOPED_TRACE(Order == TOrder::Reversed ? "reversed" : "racing");
      TPdfWriter Apart;
      Apart.Filter.EmbedFonts = Embed;
      const std::string P = Dir.filePath(QStringLiteral("apart.pdf")).toStdString();
      const std::string Bytes = PreparedApart(Store, Apart.Filter, P, Order);
      EXPECT_TRUE(Bytes == Expected) << "the files differ first at byte "
                                     << std::mismatch(Bytes.begin(), Bytes.end(), Expected.begin(), Expected.end())
                                                .first -
                                            Bytes.begin();
      ExpectValidPdf(P);
    }
  }
}

TEST(PdfPrepared, FailedPreparationLeavesTheDocumentAsItWas) {
  QTemporaryDir Dir;
  TStore Store;
  Store.Add([](TRLGraphicSurface& S) { Text(S, "Verdana", 0, 40, "um"); });
  Store.Add([](TRLGraphicSurface& S) { Text(S, "Courier New", 0, 40, "dois"); });
  TPdfWriter Writer;
  const std::string P = Dir.filePath(QStringLiteral("p.pdf")).toStdString();
  Writer.Filter.FileName = P;
  Writer.Filter.PageStore = Store.Storage;
  Writer.Filter.OpenDocument();
  TRLGraphicSurface* Second = Store.Storage->Pages(1);
  // Damaged data: a font index outside the page's table.
  static_cast<TRLTextObject*>(Second->Objects(0))->FFont.FNameIndex = 9;
  EXPECT_THROW(Writer.Filter.PreparePage(*Second, 2), ERLError);
  const int32_t Objects = Writer.Filter.LastObjectNumber();
  EXPECT_TRUE(Writer.Filter.Fonts().empty());
  // Nothing of it reached the document: the other page is written as if alone.
  Writer.Filter.WritePrepared(Writer.Filter.PreparePage(*Store.Storage->Pages(0), 1));
  EXPECT_EQ(Writer.Filter.LastObjectNumber(), Objects + 4);  // page, content, length, font
  Writer.Filter.CloseDocument();
  Writer.Filter.PageStore = nullptr;
  ExpectValidPdf(P);
  EXPECT_EQ(TPdfFile(ReadFile(P)).Kids().size(), 1u);
}

}  // namespace
}  // namespace folha
