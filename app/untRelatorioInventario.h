// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small window that runs the inventory report.
#include <QString>
#include <QWidget>
#include <functional>

#include "app/RLInventoryReport.h"

class QGroupBox;
class QPushButton;

namespace folha {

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

}  // namespace folha
