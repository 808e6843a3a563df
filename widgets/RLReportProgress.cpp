// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLReportProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/RLConsts.h"

namespace folha {

TfrmRLReportProgress::TfrmRLReportProgress(QWidget* Parent) : QDialog(Parent) {
  const TRLLocaleStrings& L = LocaleStrings();
  setWindowTitle(LS(L.LocalizeReportProgressCaption));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  FLine = new QLabel(LS(L.LocalizeWaitLine), this);
  FBar = new QProgressBar(this);
  FBar->setTextVisible(false);
  FCancelButton = new QPushButton(LS(L.LocalizeCancel), this);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(FLine);
  Layout->addWidget(FBar);
  Layout->addWidget(FCancelButton, 0, Qt::AlignHCenter);
  setMinimumWidth(320);
  connect(FCancelButton, &QPushButton::clicked, this, [this] {
    if (OnCancel) OnCancel();
  });
}

TfrmRLReportProgress::~TfrmRLReportProgress() = default;

void TfrmRLReportProgress::SetMax(int Max) {
  FBar->setRange(0, Max > 0 ? Max : 1);
  FBar->setValue(0);
}

void TfrmRLReportProgress::SetPosition(int Position) { FBar->setValue(Position); }

void TfrmRLReportProgress::StepProgress() {
  if (FBar->value() < FBar->maximum()) FBar->setValue(FBar->value() + 1);
}

void TfrmRLReportProgress::SetPage(int PageNo) {
  // Setting the same text again would still schedule a repaint per row.
  if (PageNo == FLastPage) return;
  FLastPage = PageNo;
  FLine->setText(LS(LocaleStrings().LocalizePageWord) + QLatin1Char(' ') +
                 QString::number(PageNo));
}

void TfrmRLReportProgress::reject() {
  // Escape or the window's close button cancel like the button; the report
  // closes the window itself when Prepare ends.
  if (OnCancel) OnCancel();
}

}  // namespace folha
