// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLFeedBack.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/RLConsts.h"
#include "pages/RLError.h"

namespace folha {

TfrmRLFeedBack::TfrmRLFeedBack(const QString& Caption, QWidget* Parent) : QDialog(Parent) {
  WatchForQuit();
  setWindowTitle(Caption);
  setModal(false);
  auto* Layout = new QVBoxLayout(this);
  FProgressBar = new QProgressBar(this);
  FProgressBar->setMinimum(0);
  FProgressBar->setValue(0);
  FCancelButton = new QPushButton(LS(LocaleStrings().LocalizeCancel), this);
  Layout->addWidget(FProgressBar);
  Layout->addWidget(FCancelButton, 0, Qt::AlignHCenter);
  connect(FCancelButton, &QPushButton::clicked, this, [this] {
    if (OnCancel) OnCancel();
  });
  resize(320, sizeHint().height());
}

TfrmRLFeedBack::~TfrmRLFeedBack() = default;

void TfrmRLFeedBack::SetMax(int Max) { FProgressBar->setMaximum(Max); }
void TfrmRLFeedBack::SetPosition(int Position) { FProgressBar->setValue(Position); }

void TfrmRLFeedBack::StepProgress() {
  FProgressBar->setValue(FProgressBar->value() + 1);
  QCoreApplication::processEvents();
  if (ApplicationTerminating()) throw ERLAbort();
}

void TfrmRLFeedBack::reject() {
  // Closing the window (Escape, the window's close box, or the application
  // closing its windows on quit) cancels the run; hiding lets the close go
  // through, so a quit is not held up by this window.
  if (OnCancel) OnCancel();
  QDialog::reject();
}

}  // namespace folha
