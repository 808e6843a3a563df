// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The inventory report template, what it prints and the writers it offers. It
// makes no widget: a batch run makes this alone, and the export module links
// no window library.
#include <QString>
#include <memory>
#include <string>

class QLocale;

namespace folha {

class TField;
class TQuery;
class TRLBand;
class TRLCustomText;
struct TRLPrintContext;
class TRLDBText;
class TRLDraw;
class TRLLabel;
class TRLPDFFilter;
class TRLReport;
class TRLSystemInfo;
class TRLXLSFilter;
class TRLXLSXFilter;
class TRLCSVFilter;
struct TRLDataTable;

// The inventory report template: the query, the report with its bands and
// controls, and the export filters (their presence makes PDF and Excel saving
// available). It makes no widget: a batch run makes this alone.
class TInventoryReport {
public:
  TInventoryReport();
  virtual ~TInventoryReport();
  TInventoryReport(const TInventoryReport&) = delete;
  TInventoryReport& operator=(const TInventoryReport&) = delete;

  // The cost as the report prints it (FormatCost's text, in Windows-1252).
  void rldbtxtcustoBeforePrint(const TRLPrintContext& Print, std::string& Text, bool& PrintIt);

  std::unique_ptr<TRLReport> RLReport1;
  TRLBand* RLBand1;
  TRLDraw* RLDraw1;
  TRLLabel* RLLabel1;
  TRLLabel* RLLabel2;
  TRLLabel* RLLabel17;
  TRLSystemInfo* RLSystemInfo1;
  TRLSystemInfo* RLSystemInfo2;
  TRLLabel* RLLabel4;
  TRLSystemInfo* RLSystemInfo3;
  TRLBand* RLBand5;
  TRLDraw* RLDraw2;
  TRLLabel* RLLabel6;
  TRLLabel* RLLabel3;
  TRLLabel* RLLabel5;
  TRLBand* RLBand2;
  TRLDBText* RLDBText3;
  TRLDBText* rldbtxtcusto;
  TRLDBText* RLDBText2;
  TRLBand* RLBand4;

  // DataSource1 is the query itself here: the data texts read it directly.
  std::unique_ptr<TQuery> qryRelatorio;
  TField* qryRelatorioCODIGO;
  TField* qryRelatorioNOME;
  TField* qryRelatorioSALDO_ATU;
  TField* qryRelatorioPRECO_CUST;
  TField* qryRelatorioSALDO;

  std::unique_ptr<TRLPDFFilter> RLPDFFilter1;
  std::unique_ptr<TRLXLSFilter> RLXLSFilter1;
  // The table's writers: one row per product line.
  std::unique_ptr<TRLXLSXFilter> RLXLSXFilter1;
  std::unique_ptr<TRLCSVFilter> RLCSVFilter1;

  // Where the report template puts the product lines and the title block on its
  // pages, for the table's writers.
  TRLDataTable DataTable() const;

private:
  void CreateReport();
  void CreateQuery();
};

// The form's export filters, under the names and display names it gives them.
std::unique_ptr<TRLPDFFilter> NewInventoryPdfFilter();
std::unique_ptr<TRLXLSFilter> NewInventoryXlsFilter(const TRLDataTable& Table);
std::unique_ptr<TRLXLSXFilter> NewInventoryXlsxFilter(const TRLDataTable& Table);
std::unique_ptr<TRLCSVFilter> NewInventoryCsvFilter(const TRLDataTable& Table);
// The inventory report template's table (TFrmInventario::DataTable), for writers
// made without the form (a saved report opened by itself).
TRLDataTable InventoryDataTable();

// "#,###,##0.00" with Locale's separators: at least one integer digit, groups of
// three, two decimals rounded half away from zero, a leading minus when negative.
QString FormatCost(double Value, const QLocale& Locale);
// A display text of the cost field read back as a number: empty or unreadable is 0.
double CostTextToFloat(const std::string& Text, const QLocale& Locale);

}  // namespace folha
