// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The inventory report template, and the small window that runs it.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QGroupBox;
class QLocale;
class QPushButton;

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

// The inventory form: a small window whose show event runs the inventory
// report at once, in the preview.
class TFrmInventario : public QWidget, public TInventoryReport {
  Q_OBJECT
public:
  explicit TFrmInventario(QWidget* Parent = nullptr);
  ~TFrmInventario() override;

  // Event handlers.
  void FormCreate();
  void FormShow();
  void cxButton2Click();  // "Relatório": the report run
  void cxButton1Click();  // "Sair"
  // Returns true when the key was used (Escape closes the form).
  bool FormKeyPress(int Key);
  void FormClose();

  // The end of a run asks the application to terminate; tests replace this.
  std::function<void()> RequestTerminate;

  QGroupBox* GroupBox1;
  QPushButton* cxButton2;
  QPushButton* cxButton1;

protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // Preparation lets the application handle events once per row, so "Relatório"
  // can be pressed again while a run is going; that click is ignored.
  bool FRunning = false;
  // Runs Handler; an exception leaving it is shown in the standard error box and
  // the program goes on.
  void Guarded(const std::function<void()>& Handler);
};

// The form of the running program; cleared when the form closes.
extern TFrmInventario* FrmInventario;

// The standard error box: the application's title, the message, one "OK".
void ShowException(const QString& Message);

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
