// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RLOpenReport.h"

#include <QString>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/RLCommandLine.h"
#include "app/RLInventoryReport.h"
#include "filters/RLFilters.h"
#include "filters/RLPDFFilter.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLReportFile.h"
#include "report/RLExport.h"
#include "xls/RLXLSFilter.h"
#include "xls/RLXLSXFilter.h"

namespace folha {
namespace {

void PrintError(const char* Utf8) { std::fprintf(stderr, "%s\n", Utf8); }

}  // namespace

int RunReported(const std::function<int()>& Run) {
  try {
    return Run();
  } catch (const ERLAbort&) {
    PrintError(RLMsg(TRLMsg::OperationAborted).c_str());
    return ExitError;
  } catch (const ERLInternalError& E) {
    PrintError(E.what());
    return ExitInternalError;
  } catch (const std::exception& E) {
    PrintError(E.what());
    return ExitError;
  }
}

namespace {

// The program's own writers when the process has none of that kind live: the
// preview's save dialog and the export both find the writers among the live
// filters, made as the inventory form makes its own.
struct TOpenFilters {
  std::unique_ptr<TRLPDFFilter> Pdf;
  std::unique_ptr<TRLXLSFilter> Xls;
  std::unique_ptr<TRLXLSXFilter> Xlsx;
  std::unique_ptr<TRLCSVFilter> Csv;
  TOpenFilters() {
    if (!SaveFilterByFileExt("report.pdf")) Pdf = NewInventoryPdfFilter();
    // A saved report of this program has the template's table.
    const bool NeedXls = !SaveFilterByFileExt("report.xls"), NeedXlsx = !SaveFilterByFileExt("report.xlsx"),
               NeedCsv = !SaveFilterByFileExt("report.csv");
    if (NeedXls || NeedXlsx || NeedCsv) {
      const TRLDataTable Table = InventoryDataTable();
      if (NeedXls) Xls = NewInventoryXlsFilter(Table);
      if (NeedXlsx) Xlsx = NewInventoryXlsxFilter(Table);
      if (NeedCsv) Csv = NewInventoryCsvFilter(Table);
    }
  }
};

// The reader's messages say what is wrong ("File is corrupted!"); which file is
// added where they do not name it.
TRLGraphicStorage* LoadNamed(const std::string& FileName) {
  try {
    return LoadReportFile(FileName);
  } catch (const ERLAbort&) {
    throw;
  } catch (const ERLError& E) {
    if (std::string(E.what()).find(FileName) != std::string::npos) throw;
    throw ERLError(FileName + ": " + E.what());
  }
}

}  // namespace

int WithOpenReport(const std::string& FileName, const std::function<int(TRLGraphicStorage*)>& Use) {
  return RunReported([&] {
    TOpenFilters Filters;
    // Declared after the filters: the store goes first, while they still exist.
    TRLStorageHold Hold(LoadNamed(FileName));
    return Use(Hold.Storage());
  });
}

int RunOpenReport(const std::string& FileName, const std::string& ExportTo, int FromPage,
                  int ToPage, bool EmbedFonts, bool ValueCells) {
  return WithOpenReport(FileName, [&](TRLGraphicStorage* Store) {
    if (ExportTo.empty()) throw ERLInternalError("a saved report converted to no file");
    const TRLSaveTarget Target = ResolveSaveTarget(ExportTo);
    TRLExport Job;
    Job.Pages = Store;
    Job.Filter = Target.Filter;
    Job.NativeFile = Target.FileName;
    Job.FromPage = FromPage;
    Job.ToPage = ToPage;
    if (Target.Filter) {
      // Whatever a live filter was set to, this run writes the named file quietly
      // and leaves the filter as it was found.
      struct TKept {
        TRLCustomSaveFilter* Filter;
        std::string FileName = Filter->FileName;
        bool ShowProgress = Filter->ShowProgress;
        TRLPDFFilter* Pdf = dynamic_cast<TRLPDFFilter*>(Filter);
        bool EmbedFonts = Pdf && Pdf->EmbedFonts;
        bool ValueCells = Filter->ValueCells();
        ~TKept() {
          Filter->FileName = FileName;
          Filter->ShowProgress = ShowProgress;
          if (Pdf) Pdf->EmbedFonts = EmbedFonts;
          Filter->SetValueCells(ValueCells);
        }
      } Kept{Target.Filter};
      Target.Filter->FileName = Target.FileName;
      Target.Filter->ShowProgress = false;
      if (Kept.Pdf) Kept.Pdf->EmbedFonts = EmbedFonts;
      Target.Filter->SetValueCells(ValueCells);
      RunExport(Job);
    } else if (RunExport(Job).RangeIgnored) {
      PrintError(RLMsg(TRLMsg::RangeNotForNativeFile).c_str());
    }
    return ExitWritten;
  });
}

}  // namespace folha
