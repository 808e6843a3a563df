// SPDX-License-Identifier: GPL-3.0-or-later
// Written files read back by qpdf and poppler, and runs that fail or are cancelled.
#include <gtest/gtest.h>

#include <QImage>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <QDir>

#include "PdfTestUtil.h"
#include "pages/RLError.h"

namespace folha {
namespace {

using namespace pdftest;

// Fixture for tests that read files back with outside tools. Each test gets its own temporary
// directory and writer, so directory listings show just what that test left behind. Members die in
// reverse order, so the writer goes before the directory holding its files.
class PdfReaders : public testing::Test {
protected:
  // A fatal failure here keeps gtest from running the test body, so a missing tool shows up as one
  // clear message, not as a failed run later.
  void SetUp() override {
    for (const char* Tool : {"qpdf", "pdfinfo", "pdftotext", "pdffonts", "pdftoppm"})
      ASSERT_TRUE(HaveTool(Tool)) << Tool << " is not installed (scripts/packages.d/test-readers.txt)";
  }
  std::string Path(const char* Name) { return Dir.filePath(QString::fromLatin1(Name)).toStdString(); }
  QTemporaryDir Dir;
  TPdfWriter Writer;
};

TEST_F(PdfReaders, InventoryPages) {
  TStore Store;
  const int Pages = 3, Rows = 40;
  for (int P = 1; P <= Pages; ++P) Store.Add([P](TRLGraphicSurface& S) { BuildInventoryPage(S, P, Rows); });
  const std::string File = Path("inventario.pdf");
  Writer.Run(Store, File);
  ExpectValidPdf(File);
  const QString F = QString::fromStdString(File);

  const TToolResult Info = RunTool(QStringLiteral("pdfinfo"), {F});
  ASSERT_EQ(Info.ExitCode, 0) << Info.Err;
  EXPECT_EQ(InfoField(Info.Out, "Pages"), "3");
  // The page is 794 x 1123 units at 96 per inch, so 794 * 72 / 96 = 595.5 points and 1123 * 72 /
  // 96 = 842.25.
  EXPECT_EQ(InfoField(Info.Out, "Page size"), "595.5 x 842.25 pts (A4)");
  EXPECT_EQ(InfoField(Info.Out, "Creator"), RLCreatorText());
  EXPECT_EQ(InfoField(Info.Out, "PDF version"), "1.2");

  // Every text, in page and line order (content order).
  const TToolResult Text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), F, QStringLiteral("-")});
  ASSERT_EQ(Text.ExitCode, 0) << Text.Err;
  // At moves forward from match to match. Each search starts where the last text was found, so a
  // text that is missing or comes too early in the output fails the test.
  size_t At = 0;
  for (int P = 1; P <= Pages; ++P) {
    for (const std::string& T : {std::string("Relatórios Gerenciais"), std::string("Código"),
                                 std::string("Descrição"), std::string("Custo")}) {
      At = Text.Out.find(T, At);
      ASSERT_NE(At, std::string::npos) << T << " on page " << P;
    }
    for (int R = 1; R <= Rows; ++R) {
      const std::string N = std::to_string(P) + "-" + std::to_string(R);
      // Page 2, row 3 looks for "P2-3", then "Produto 2-3", then "3,50". Rows are searched in
      // rising order, so "P2-1" is met at its own row before "P2-10" could match it.
      for (const std::string& T : {"P" + N, "Produto " + N, std::to_string(R) + ",50"}) {
        At = Text.Out.find(T, At);
        ASSERT_NE(At, std::string::npos) << T;
      }
    }
  }

  const TToolResult Fonts = RunTool(QStringLiteral("pdffonts"), {F});
  ASSERT_EQ(Fonts.ExitCode, 0) << Fonts.Err;
  int Listed = 0;
  for (const QString& Line : QString::fromStdString(Fonts.Out).split(QLatin1Char('\n'))) {
    // simplified() collapses the column padding to single spaces, so Col[1] is the font type and
    // Col[3] the embedded flag. The header and ruler lines drop out because they don't start with
    // Verdana.
    const QStringList Col = Line.simplified().split(QLatin1Char(' '));
    if (Col.size() < 7 || !Col[0].startsWith(QLatin1String("Verdana"))) continue;
    ++Listed;
    EXPECT_EQ(Col[1], QLatin1String("TrueType")) << Line.toStdString();
    EXPECT_EQ(Col[3], QLatin1String("no")) << "embedded: " << Line.toStdString();
  }
  // The trailing space ends the name column, so a longer name such as "Verdana,BoldItalic" does
  // not match.
  EXPECT_NE(Fonts.Out.find("Verdana,Bold "), std::string::npos) << Fonts.Out;
  // The regular and the bold face, each listed once although all three pages use them.
  EXPECT_EQ(Listed, 2) << Fonts.Out;

  // Page 1 at 96 dpi: one pixel per page unit.
  const std::string Png = Path("page");
  // With -singlefile pdftoppm adds just ".png" to the given root, without a page number, hence the
  // name loaded below.
  const TToolResult Render = RunTool(QStringLiteral("pdftoppm"),
      {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
       QStringLiteral("1"), QStringLiteral("-singlefile"), QStringLiteral("-png"), F, QString::fromStdString(Png)});
  ASSERT_EQ(Render.ExitCode, 0) << Render.Err;
  const QImage Img(QString::fromStdString(Png + ".png"));
  ASSERT_FALSE(Img.isNull());
  EXPECT_EQ(Img.width(), 794);
  EXPECT_EQ(Img.height(), 1123);
  auto Grey = [&](int X, int Y) { return qGray(Img.pixel(X, Y)); };
  // Inside the title block, clear of its texts: light grey.
  for (const QPoint P : {QPoint(600, 50), QPoint(740, 80), QPoint(45, 88)}) EXPECT_NEAR(Grey(P.x(), P.y()), 234, 3) << P.x() << "," << P.y();
  // Outside it: white paper.
  for (const QPoint P : {QPoint(600, 30), QPoint(770, 60), QPoint(600, 96), QPoint(20, 20)}) EXPECT_GT(Grey(P.x(), P.y()), 250) << P.x() << "," << P.y();
  // Its black outline on the top edge.
  EXPECT_LT(std::min(Grey(400, 38), Grey(400, 37)), 128);
}

TEST_F(PdfReaders, CancelledRunIsComplete) {
  TStore Store;
  for (int P = 1; P <= 4; ++P) Store.Add([P](TRLGraphicSurface& S) { BuildInventoryPage(S, P, 5); });
  // Cancelling from the progress callback after page 2 of 4 ends the run early, but the file must
  // still be closed as a valid document with those two pages.
  Writer.Filter.OnProgress = [this](int Done, int) {
    if (Done == 2) Writer.Filter.Canceled = true;
  };
  const std::string File = Path("cancelled.pdf");
  Writer.Run(Store, File);
  ExpectValidPdf(File);
  const TToolResult Info = RunTool(QStringLiteral("pdfinfo"), {QString::fromStdString(File)});
  EXPECT_EQ(InfoField(Info.Out, "Pages"), "2");
}

TEST_F(PdfReaders, BackgroundRuns) {
  // Measuring and font metrics on the worker thread; a failing run reports its
  // error and leaves no file.
  std::vector<std::string> Errors;
  // The handler holds a reference to the local Errors, so it has to be removed before this test
  // returns.
  SetBackgroundErrorHandler([&](const QString& M) { Errors.push_back(M.toStdString()); });
  TStore Store;
  for (int P = 1; P <= 3; ++P) Store.Add([P](TRLGraphicSurface& S) { BuildInventoryPage(S, P, 30); });
  const std::string File = Path("background.pdf");
  Writer.Filter.FileName = File;
  Writer.Filter.FilterPages(Store.Storage, 1, -1, true);
  // The run goes on after FilterPages returns, so neither Errors nor the file may be looked at
  // before this wait.
  WaitForBackgroundRuns();
  EXPECT_TRUE(Errors.empty());
  ExpectValidPdf(File);
  const TToolResult Info = RunTool(QStringLiteral("pdfinfo"), {QString::fromStdString(File)});
  EXPECT_EQ(InfoField(Info.Out, "Pages"), "3");

  Writer.Filter.FileName = Path("missing/background.pdf");
  Writer.Filter.FilterPages(Store.Storage, 1, -1, true);
  WaitForBackgroundRuns();
  // Cleared before the ASSERT below, which would leave the function at once on failure.
  SetBackgroundErrorHandler(nullptr);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("missing/background.pdf"), std::string::npos) << Errors[0];
}

TEST_F(PdfReaders, UnwritableTarget) {
  TStore Store;
  Store.Add([](TRLGraphicSurface& S) { BuildInventoryPage(S, 1, 2); });
  WriteFile(Path("plain"), "not a directory");
  // Two ways a target cannot be created: its directory does not exist, or its parent is an
  // ordinary file.
  for (const std::string& Target : {Path("missing/x.pdf"), Path("plain/x.pdf")}) {
    try {
      Writer.Run(Store, Target);
      ADD_FAILURE() << "no error for " << Target;
    } catch (const ERLError& E) {
      EXPECT_NE(std::string(E.what()).find(Target), std::string::npos) << E.what();
    }
  }
  // The failed runs neither created the missing directory nor left a partial file.
  EXPECT_EQ(ListDir(Dir.path().toStdString()), std::vector<std::string>{"plain"});
}

TEST_F(PdfReaders, FailedPageKeepsTheEarlierFile) {
  TStore Store;
  Store.Add([](TRLGraphicSurface& S) { BuildInventoryPage(S, 1, 2); });
  // The second page fails, not the first, so a good page has already gone through the writer when
  // the error comes.
  Store.Add([](TRLGraphicSurface& S) {
    auto* I = &S.Add(std::make_unique<TRLImageObject>());
    I->FBoundsRect = Rect(0, 0, 10, 10);
    I->FData = "BMPnot a bitmap";
  });
  const std::string File = Path("report.pdf");
  WriteFile(File, "earlier report");
  EXPECT_THROW(Writer.Run(Store, File), ERLError);
  EXPECT_EQ(ReadFile(File), "earlier report");
  EXPECT_EQ(ListDir(Dir.path().toStdString()), std::vector<std::string>{"report.pdf"});
  // Driven by hand, a close after the failed page is refused rather than
  // completing a document with a page missing.
  Writer.Filter.PageStore = Store.Storage;
  Writer.Filter.OpenDocument();
  Writer.Filter.WritePage(Store.Storage->Pages(0));
  EXPECT_THROW(Writer.Filter.WritePage(Store.Storage->Pages(1)), ERLError);
  EXPECT_THROW(Writer.Filter.CloseDocument(), ERLError);
  // The filter belongs to the fixture and outlives the local Store, so it must not keep pointing
  // at its storage.
  Writer.Filter.PageStore = nullptr;
  EXPECT_EQ(ReadFile(File), "earlier report");
  EXPECT_EQ(ListDir(Dir.path().toStdString()), std::vector<std::string>{"report.pdf"});
  // The same filter writes the next document normally.
  TStore Good;
  Good.Add([](TRLGraphicSurface& S) { BuildInventoryPage(S, 1, 2); });
  Writer.Run(Good, File);
  ExpectValidPdf(File);
}

TEST_F(PdfReaders, UnreadablePageKeepsTheEarlierFile) {
  TStore Store;
  // Eight pages are more than the five the store keeps decoded, so the first ones have to be read
  // from the page file again.
  for (int P = 1; P <= 8; ++P) Store.Add([P](TRLGraphicSurface& S) { BuildInventoryPage(S, P, 2); });
  Store.Storage->FlushCache();
  // Page 1 has left the cache; its record is gone from the page file.
  ASSERT_EQ(::truncate(Store.Storage->TempFileName().c_str(), 0), 0);
  const std::string File = Path("report.pdf");
  WriteFile(File, "earlier report");
  EXPECT_THROW(Writer.Run(Store, File), ERLError);
  EXPECT_EQ(ReadFile(File), "earlier report");
  EXPECT_EQ(ListDir(Dir.path().toStdString()), std::vector<std::string>{"report.pdf"});
}

// Inside a catch block std::current_exception() is set although the run itself has not failed. The
// run must still finish its file and not take the outer error for its own.
TEST_F(PdfReaders, RunStartedFromAnErrorHandler) {
  TStore Store;
  Store.Add([](TRLGraphicSurface& S) { BuildInventoryPage(S, 1, 2); });
  const std::string File = Path("after-error.pdf");
  try {
    throw std::runtime_error("something else went wrong");
  } catch (const std::exception&) {
    Writer.Run(Store, File);  // a save offered while handling another error
  }
  ExpectValidPdf(File);
}

TEST_F(PdfReaders, FullDisk) {
  // Far more than 64 KiB of pages.
  TStore Store;
  for (int P = 1; P <= 30; ++P) Store.Add([P](TRLGraphicSurface& S) { BuildInventoryPage(S, P, 60); });

  // A file size limit fails the writes as a full disk does, wherever the tests run:
  // an error, the earlier file as it was, nothing left beside it.
  {
    const std::string File = Path("limited.pdf");
    WriteFile(File, "earlier report");
    std::string Error;
    {
      // The limit has a block of its own, so it ends before the checks and before the second half
      // of the test writes again.
      test::TFileSizeLimit Limit(64 * 1024);
      ASSERT_TRUE(Limit.Ok());
      // A run that does not throw leaves Error empty, and the search for the file name below then
      // fails.
      try {
        Writer.Run(Store, File);
      } catch (const ERLError& E) {
        Error = E.what();
      }
    }
    // The writer's own error, naming its file (not one of the page store's).
    EXPECT_NE(Error.find("limited.pdf"), std::string::npos) << "error: " << Error;
    EXPECT_EQ(ReadFile(File), "earlier report");
    EXPECT_EQ(ListDir(Dir.path().toStdString()), std::vector<std::string>{"limited.pdf"});
  }

  const std::string Mount = Path("small");
  ASSERT_TRUE(QDir().mkdir(QString::fromStdString(Mount)));
  // Mounting needs privileges. Without them the test is skipped here, after the size limit half
  // has already run.
  if (::mount("tmpfs", Mount.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  // Unmounts on every way out of the test, before the fixture removes its directory tree.
  // MNT_DETACH lets the unmount go ahead even if something on it is still in use.
  struct TUnmount {
    std::string Dir;
    ~TUnmount() { ::umount2(Dir.c_str(), MNT_DETACH); }
  } Unmount{Mount};
  const std::string File = Mount + "/full.pdf";
  try {
    Writer.Run(Store, File);
    ADD_FAILURE() << "no error on a full disk";
  } catch (const ERLError& E) {
    SUCCEED() << E.what();
  }
  // Checked while the tmpfs is still mounted: the bare directory under it is empty in any case and
  // would prove nothing.
  EXPECT_EQ(ListDir(Mount), std::vector<std::string>{});
}

}  // namespace
}  // namespace folha
