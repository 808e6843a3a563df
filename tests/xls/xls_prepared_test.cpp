// SPDX-License-Identifier: GPL-3.0-or-later
// Pages prepared on several threads and written in order make the workbook that
// pages written one by one make, byte for byte; the run's failures leave no file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <exception>
#include <numeric>
#include <random>
#include <thread>

#include "XLSTestUtil.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::xlstest;

namespace {

const int kOwner = 0;  // the stores' owner: the test

// Many strings (more than one SST record's worth, so CONTINUE records), strings
// repeated on every page, texts longer than a record, a text through the store's
// macros, a page without texts, a font colour outside the palette, numbers.
void FillStore(TRLGraphicStorage& Store) {
  Store.Macros().SetValue("Empresa", "Ferragens Boa Vista");
  for (int P = 0; P < 11; ++P) {
    auto Page = std::make_unique<TRLGraphicSurface>();
    if (P == 4) {
      AddText(*Page, {Rect(38, 38, 300, 52), "{Empresa} \xE7"});
      const auto Long = LongTexts("fim");
      for (size_t I = 0; I < Long.size(); ++I)
        AddText(*Page, {Rect(38, 60 + 20 * int(I), 700, 74 + 20 * int(I)), Long[I], 0, 0x3366AA});
    } else if (P != 7) {
      InventoryPage(*Page, 1 + 45 * P, 45);
    }
    Store.Add(std::move(Page));
  }
}

std::string Serial(TRLGraphicStorage& Store, int First, int Last, bool Values) {
  TRLXLSFilter F;
  F.Options = Values ? foFindValueCells : 0;
  F.OpenDocument();
  for (int N = First; N <= Last; ++N) F.WritePage(Store.Pages(N - 1));
  TRLMemoryStream M;
  F.WriteCompoundDocument(M);
  return M.Data();
}

// Pages read on this thread four at a time (the store's cache keeps them), each
// four prepared at once on threads started in shuffled order, written in order.
std::string Parallel(TRLGraphicStorage& Store, bool Values, unsigned Seed) {
  TRLXLSFilter F;
  F.Options = Values ? foFindValueCells : 0;
  F.OpenDocument();
  TRLSettingsHold Hold(Store);
  std::mt19937 Rng(Seed);
  for (int First = 0; First < Store.PageCount(); First += 4) {
    const int Count = std::min(4, Store.PageCount() - First);
    std::vector<const TRLGraphicSurface*> Pages;
    for (int K = 0; K < Count; ++K) Pages.push_back(Store.Pages(First + K));
    std::vector<int> Order(static_cast<size_t>(Count));
    std::iota(Order.begin(), Order.end(), 0);
    std::shuffle(Order.begin(), Order.end(), Rng);
    std::vector<std::unique_ptr<TRLPreparedPage>> Prepared(static_cast<size_t>(Count));
    std::vector<std::exception_ptr> Errors(static_cast<size_t>(Count));
    std::vector<std::thread> Threads;
    for (int K : Order)
      Threads.emplace_back([&, K] {
        try {
          Prepared[size_t(K)] = F.PreparePage(*Pages[size_t(K)], First + K + 1);
        } catch (...) {
          Errors[size_t(K)] = std::current_exception();
        }
      });
    for (auto& T : Threads) T.join();
    for (auto& E : Errors)
      if (E) std::rethrow_exception(E);
    for (auto& P : Prepared) F.WritePrepared(std::move(P));
  }
  TRLMemoryStream M;
  F.WriteCompoundDocument(M);
  return M.Data();
}

std::string FileBytes(const std::string& Path) {
  QFile File(QString::fromStdString(Path));
  if (!File.open(QIODevice::ReadOnly)) return {};
  return File.readAll().toStdString();
}

// The workbook stream of a compound document whose stream lies in consecutive
// sectors from sector 0, as this writer makes it.
std::string StreamOf(const std::string& Document) {
  const uint32_t Directory = U32(Document, 48);
  const uint32_t Length = U32(Document, 512 + 512 * Directory + 128 + 120);
  return Document.substr(512, Length);
}

}  // namespace

TEST(XLSPrepared, ParallelPreparationWritesTheSerialBytes) {
  SetXLSDecimalSeparator(',');
  TRLGraphicStorage Store(&kOwner);
  FillStore(Store);
  for (const bool Values : {false, true}) {
    const std::string Expected = Serial(Store, 1, Store.PageCount(), Values);
    // The fixture reaches what it is meant to: the strings continue over records.
    const auto Records = folha::xlstest::Records(StreamOf(Expected));
    const auto SST = std::find_if(Records.begin(), Records.end(), [](const TRec& R) { return R.Id == 0x00FC; });
    ASSERT_NE(SST, Records.end());
    EXPECT_GE(std::count_if(SST, Records.end(), [](const TRec& R) { return R.Id == 0x003C; }), 5);
    for (unsigned Seed : {1u, 2u, 3u}) EXPECT_TRUE(Parallel(Store, Values, Seed) == Expected) << Values << Seed;
  }
  SetXLSDecimalSeparator(0);
}

TEST(XLSPrepared, RunsWriteTheSerialBytes) {
  // Through the filter's run: a page range (its first sheet is the selected one),
  // and a run cancelled after its second page, whose file holds those two.
  QTemporaryDir Dir;
  TRLGraphicStorage Store(&kOwner);
  FillStore(Store);
  struct {
    int First, Last, CancelAfter, WrittenLast;
  } Cases[] = {{1, -1, 0, 11}, {3, 9, 0, 9}, {2, -1, 2, 3}};
  for (const auto& C : Cases) {
    TRLXLSFilter F;
    F.ShowProgress = false;
    F.FileName = (Dir.path() + QStringLiteral("/run.xls")).toStdString();
    F.OnProgress = [&](int Done, int) {
      if (Done == C.CancelAfter) F.Canceled = true;
    };
    F.FilterPages(&Store, C.First, C.Last, false);
    EXPECT_TRUE(FileBytes(F.FileName) == Serial(Store, C.First, C.WrittenLast, false)) << C.First << C.Last;
  }
}

TEST(XLSPrepared, RangeBeyondTheSheetLimitIsRefusedAtTheStart) {
  // A workbook holds 65,535 sheets: a run of more pages is refused when it
  // opens, before any page is laid out or written.
  TRLXLSFilter F;
  F.FirstPageNo = 1;
  F.LastPageNo = 65535;
  EXPECT_NO_THROW(F.OpenDocument());
  F.AbortDocument();
  F.FirstPageNo = 2;
  F.LastPageNo = 65537;
  try {
    F.OpenDocument();
    ADD_FAILURE() << "no error for 65,536 pages";
  } catch (const ERLError& E) {
    EXPECT_NE(std::string(E.what()).find("65536"), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find(".xlsx"), std::string::npos) << E.what();
  }
}

TEST(XLSPrepared, FailedRunsLeaveTheEarlierFile) {
  // A page that cannot be a worksheet fails the run when its turn comes, named by
  // its sheet's number; so does the sheet beyond the format's limit.
  QTemporaryDir Dir;
  const std::string Path = (Dir.path() + QStringLiteral("/report.xls")).toStdString();
  TRLGraphicStorage Store(&kOwner);
  for (int P = 0; P < 4; ++P) {
    auto Page = std::make_unique<TRLGraphicSurface>();
    if (P == 2)
      for (int I = 0; I < 1025; ++I) AddText(*Page, {Rect(0, 11 * I, 50, 11 * I + 11), "x"});
    else
      InventoryPage(*Page, 1, 30);
    Store.Add(std::move(Page));
  }
  // The file in progress exists from the first page; it is gone after the
  // failure, named (as where files cannot be unnamed) or not.
  for (const bool Named : {false, true})
  for (const int First : {1, 2}) {
    if (Named)
      qputenv("FOLHA_NAMED_TEMP_FILES", "1");
    else
      qunsetenv("FOLHA_NAMED_TEMP_FILES");
    {
      QFile Old(QString::fromStdString(Path));
      ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
      Old.write("earlier report");
    }
    TRLXLSFilter F;
    F.ShowProgress = false;
    F.FileName = Path;
    try {
      F.FilterPages(&Store, First, -1, false);
      ADD_FAILURE() << First;
    } catch (const ERLError& E) {
      const std::string Expected = "A página " + std::to_string(4 - First) + " tem textos em mais de 1024";
      EXPECT_NE(std::string(E.what()).find(Expected), std::string::npos) << E.what();
    }
    EXPECT_EQ(FileBytes(Path), "earlier report");
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("report.xls")});
  }
  qunsetenv("FOLHA_NAMED_TEMP_FILES");

  TRLXLSFilter F;
  F.OpenDocument();
  TRLGraphicSurface Empty;
  for (int I = 0; I < 65535; ++I) F.WritePrepared(F.PreparePage(Empty, I + 1));
  EXPECT_THROW(F.WritePrepared(F.PreparePage(Empty, 65536)), ERLError);
  F.AbortDocument();
}
