// SPDX-License-Identifier: GPL-3.0-or-later
// The open command: a saved report shown in the preview, or converted to PDF,
// Excel and the native file again, checked by real readers; errors on stderr.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "OpenTestUtil.h"
#include "app/RLCommandLine.h"
#include "app/RLFullProgram.h"
#include "app/RLOpenReport.h"
#include "filters/RLFilters.h"
#include "widgets/RLPreview.h"
#include "tests/app/AppTestUtil.h"

namespace folha {
namespace {

using namespace folha::test;

// Drives the open command end to end on a report that the fixture has just exported. The tests
// hand that file, a cut-down copy or a generated store's file to RunOpenReport, or to
// ShowOpenReport when the preview is wanted, with a polling timer playing the user. Results are
// judged from outside: exit status, captured stderr, external PDF and workbook readers, and byte
// comparison with the saved file. After each test the fixture checks that no temporary page file
// and no active filter is left, so a leak shows up in the test that caused it.
bool Exists(const std::string& Name) {
  struct stat St;
  return ::stat(Name.c_str(), &St) == 0;
}

// The count comes from the "Pages:" line of pdfinfo. A failed run or a missing line gives -1,
// which no test expects, so a broken PDF cannot pass as one with few pages.
int PdfPages(const std::string& Name) {
  const TRunResult R = RunProgram(QStringLiteral("pdfinfo"), {QString::fromStdString(Name)});
  const auto M = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromStdString(R.Out));
  return R.ExitCode == 0 && M.hasMatch() ? M.captured(1).toInt() : -1;
}

// GoogleTest builds a new fixture object for each test, so each has its own folder, removed
// together with FDir, and file names may repeat between tests.
class OpenCommand : public ::testing::Test {
protected:
  // The program's own report of 90 products (two pages), saved natively.
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // saved report.
    ASSERT_TRUE(FDir.isValid());
    // Db goes out of scope with SetUp, so the test bodies work from the saved file alone.
    TInventoryDb Db(NumberedProducts(90));
    TRLCommandLine Command;
    Command.Action = TRLCommandLine::caExport;
    Command.ExportFile = Path("inventario.rpf");
    Command.AliasFile = Db.AliasFile;
    ASSERT_EQ(RunBatch(Command), ExitWritten);
    Saved = Command.ExportFile;
  }
  void TearDown() override {
    // Every run lets its store go, and its own writers with it.
    EXPECT_EQ(TempPageFiles(), 0);
    EXPECT_TRUE(ActiveFilters().empty());
  }
  std::string Path(const char* Name) const { return (FDir.path() + QLatin1Char('/') + QLatin1String(Name)).toStdString(); }

  QTemporaryDir FDir;
  std::string Saved;
};

TEST_F(OpenCommand, ConvertsToPdfExcelAndBack) {
  const std::string Pdf = Path("inventario.pdf"), Part = Path("part.pdf"), Xls = Path("inventario.xls"),
                    Again = Path("again.rpf");
  // A last page of -1 runs to the end of the report: 1 to -1 gives both pages, while 2 to 2 below
  // gives one.
  ASSERT_EQ(RunOpenReport(Saved, Pdf, 1, -1), ExitWritten);
  EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(Pdf)}).ExitCode, 0);
  EXPECT_EQ(PdfPages(Pdf), 2);
  ASSERT_EQ(RunOpenReport(Saved, Part, 2, 2), ExitWritten);
  EXPECT_EQ(PdfPages(Part), 1);

  ASSERT_EQ(RunOpenReport(Saved, Xls, 1, -1), ExitWritten);
  // str() turns numeric cells into text, so the membership tests compare like with like. Both
  // products are looked up on the first sheet, while the sheet count covers the whole workbook.
  const TRunResult Read = RunProgram(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import sys, xlrd\n"
                      "b = xlrd.open_workbook(sys.argv[1])\n"
                      "cells = [str(c.value) for r in range(b.sheet_by_index(0).nrows) "
                      "for c in b.sheet_by_index(0).row(r)]\n"
                      "print(b.nsheets, 'P0001' in cells, 'Produto 0084' in cells)\n"),
       QString::fromStdString(Xls)});
  EXPECT_EQ(Read.ExitCode, 0) << Read.Err;
  EXPECT_EQ(Read.Out, "2 True True\n");

  ASSERT_EQ(RunOpenReport(Saved, Again, 1, -1), ExitWritten);
  EXPECT_EQ(ReadFile(Again), ReadFile(Saved));
}

// Every object kind reaches the PDF writer in a state it can write.
TEST_F(OpenCommand, EveryObjectKindConvertsToPdf) {
  const std::string Every = Path("every.rpf"), Pdf = Path("every.pdf");
  {
    // The block ends the store before the conversion, so the command has only the file to work
    // from.
    TOwnedStore Store;
    FillEveryKindStore(*Store.Store, 3);
    Store.Store->SaveToFile(Every);
  }
  ASSERT_EQ(RunOpenReport(Every, Pdf, 1, -1), ExitWritten);
  EXPECT_EQ(RunProgram(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(Pdf)}).ExitCode, 0);
  EXPECT_EQ(PdfPages(Pdf), 3);
}

TEST_F(OpenCommand, ErrorsGoToStandardErrorWithStatus2) {
  std::string Damaged = ReadFile(Saved);
  // One byte missing at the end is enough for the reader to refuse the whole file.
  Damaged.resize(Damaged.size() - 1);
  WriteFile(Path("damaged.rpf"), Damaged);
  struct TCase {
    std::string File, ExportTo, Message;
  };
  // Message is matched as a substring. Where only a path is given, the wording after it is left
  // open, and for the unwritable targets the match stops before the extension.
  const TCase Cases[] = {
      {Path("missing.rpf"), "", Path("missing.rpf")},
      {Path("damaged.rpf"), "", Path("damaged.rpf") + ": File is corrupted!\n"},
      {Path("damaged.rpf"), Path("out.pdf"), Path("damaged.rpf") + ": File is corrupted!\n"},
      {Saved, Path("no/such/dir/out.pdf"), Path("no/such/dir/out")},
      {Saved, Path("no/such/dir/out.rpf"), Path("no/such/dir/out")},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File + " -> " + C.ExportTo);
    TStderrCapture Err;
    EXPECT_EQ(RunOpenReport(C.File, C.ExportTo, 1, -1), ExitError);
    const std::string Text = Err.Text();
    EXPECT_NE(Text.find(C.Message), std::string::npos) << Text;
    EXPECT_EQ(TempPageFiles(), 0);
  }
  // One damaged case named out.pdf as its target; a refused report must not leave an output file
  // there.
  EXPECT_FALSE(Exists(Path("out.pdf")));
}

TEST_F(OpenCommand, NativeTargetIgnoresThePageRangeAndSaysSo) {
  const std::string Again = Path("again.rpf");
  TStderrCapture Err;
  ASSERT_EQ(RunOpenReport(Saved, Again, 2, 2), ExitWritten);
  EXPECT_NE(Err.Text().find("every page is written"), std::string::npos);
  // Pages 2 to 2 were asked for, yet the copy must equal the complete two-page file byte for byte.
  EXPECT_EQ(ReadFile(Again), ReadFile(Saved));
}

// Runs the open command without a target, closes the preview once it shows and
// tells what it showed.
struct TPreviewSeen {
  int Status = -1;
  // Stays -1 when no preview was seen, which keeps that apart from a preview showing 0 pages.
  int Pages = -1;
  bool PdfOffered = false, XlsOffered = false;
};
TPreviewSeen OpenInPreview(const std::string& File) {
  TPreviewSeen Seen;
  QElapsedTimer Clock;
  Clock.start();
  QTimer Poll;
  // The lambda holds references to the locals. Poll is declared last and so destroyed first, which
  // means no timeout can reach Seen or Clock after they are gone.
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    for (QWidget* W : QApplication::topLevelWidgets()) {
      auto* Form = qobject_cast<TRLPreviewForm*>(W);
      if (!Form || !Form->isVisible()) continue;
      Seen.Pages = Form->PageCount();
      // Asked while the preview is still open, because TearDown expects no active filters once the
      // run is over.
      Seen.PdfOffered = SaveFilterByFileExt("x.pdf") != nullptr;
      Seen.XlsOffered = SaveFilterByFileExt("x.xls") != nullptr;
      Form->close();
      Poll.stop();
      return;
    }
    // With a tick every 20 ms this is about 1000 polls. Pages is still -1 then, so the test fails
    // instead of hanging.
    if (Clock.elapsed() > 20000) {  // no preview came: end whatever window runs instead
      Poll.stop();
      for (QWidget* W : QApplication::topLevelWidgets()) W->close();
    }
  });
  Poll.start(20);
  // The timer needs a running event loop, so it is started first and fires while this call is
  // showing the window.
  Seen.Status = ShowOpenReport(File);
  return Seen;
}

TEST_F(OpenCommand, PreviewShowsThePagesWithTheWritersOffered) {
  const TPreviewSeen Seen = OpenInPreview(Saved);
  EXPECT_EQ(Seen.Status, ExitWritten);
  EXPECT_EQ(Seen.Pages, 2);
  EXPECT_TRUE(Seen.PdfOffered);
  EXPECT_TRUE(Seen.XlsOffered);
}

TEST_F(OpenCommand, PreviewOfAReportWithoutPages) {
  const std::string Empty = Path("empty.rpf");
  {
    TOwnedStore Store;
    Store.Store->SaveToFile(Empty);
  }
  const TPreviewSeen Seen = OpenInPreview(Empty);
  EXPECT_EQ(Seen.Status, ExitWritten);
  // A report with no pages still opens a window and counts as success; it is not treated as a
  // damaged file.
  EXPECT_EQ(Seen.Pages, 0);
}

}  // namespace
}  // namespace folha
