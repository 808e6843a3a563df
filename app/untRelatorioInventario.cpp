// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/untRelatorioInventario.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "db/RLQuery.h"
#include "pages/RLCodec.h"
#include "report/RLReport.h"
#include "widgets/RLPreview.h"
#include "widgets/RLWindows.h"

namespace folha {

// The window in use, or null. FormClose and the destructor clear it only when it points to the
// form concerned, so destroying a template form leaves the real window registered.
TFrmInventario* FrmInventario = nullptr;

namespace {

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

}  // namespace

void ShowException(const QString& Message) {
  QMessageBox Box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), Message,
                  QMessageBox::Ok);
  Box.exec();
}

// ---- the form --------------------------------------------------------------

TFrmInventario::TFrmInventario(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(U("Consulta Inventário"));
  setFixedSize(275, 93);
  QFont FormFont(QStringLiteral("MS Sans Serif"));
  FormFont.setPixelSize(11);
  setFont(FormFont);
  setBackgroundRole(QPalette::Button);  // clBtnFace
  setAutoFillBackground(true);

  GroupBox1 = new QGroupBox(U("Inventário"), this);
  GroupBox1->setGeometry(11, 8, 254, 73);
  QFont GroupFont(QStringLiteral("Verdana"));
  GroupFont.setPixelSize(11);
  GroupBox1->setFont(GroupFont);

  cxButton2 = new QPushButton(U("Relatório"), GroupBox1);
  cxButton2->setGeometry(46, 31, 75, 25);
  cxButton1 = new QPushButton(U("Sair"), GroupBox1);
  cxButton1->setGeometry(134, 31, 75, 25);
  setTabOrder(cxButton2, cxButton1);
  connect(cxButton2, &QPushButton::clicked, this, [this] { Guarded([this] { cxButton2Click(); }); });
  connect(cxButton1, &QPushButton::clicked, this, [this] { Guarded([this] { cxButton1Click(); }); });
  // Key preview: the form sees every key before the focused control.
  for (QWidget* W : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(cxButton2),
                     static_cast<QWidget*>(cxButton1)})
    W->installEventFilter(this);

  InstallWindows();  // the report's progress window and error box

  RequestTerminate = [] {
    // Posted: the show event runs before the message loop does, and the loop
    // must see the request when it starts.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  };

  // Centred on the screen (the design position is overridden).
  if (QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());

  FormCreate();
}

TFrmInventario::~TFrmInventario() {
  if (FrmInventario == this) FrmInventario = nullptr;
}

// An exception must not travel back through Qt's signal dispatch, so whatever a button handler
// throws ends here in a message box and the window stays usable.
void TFrmInventario::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    ShowException(MessageText(E.what()));
  }
}

void TFrmInventario::FormCreate() {}

// Goes through the button and not straight to cxButton2Click, so that the call passes through
// Guarded and a failing query is shown as a message.
void TFrmInventario::FormShow() { cxButton2->click(); }

void TFrmInventario::cxButton2Click() {
  if (FRunning) return;
  struct TRunning {
    bool& Flag;
    explicit TRunning(bool& F) : Flag(F) { Flag = true; }
    ~TRunning() { Flag = false; }
  } Running(FRunning);
  // The preview's save of the table checks the rows it reads again against
  // those its pages are made from: this reading digests them.
  qryRelatorio->KeepDigest = true;
  qryRelatorio->Close();
  qryRelatorio->Open();
  if (qryRelatorio->RecordCount() <= 0) {
    QMessageBox Box(QMessageBox::Warning, U("Aviso"), U("Não Retornou Dados!"), QMessageBox::Ok);
    Box.exec();
  } else {
    PreviewReport(*RLReport1);
  }
  if (RequestTerminate) RequestTerminate();
}

void TFrmInventario::cxButton1Click() { close(); }

// True tells both callers that the key is used up and must go no further.
bool TFrmInventario::FormKeyPress(int Key) {
  if (Key != Qt::Key_Escape) return false;
  close();
  return true;
}

void TFrmInventario::FormClose() {
  // Set on closing and not in the constructor, because template forms live on the stack and must
  // never delete themselves. The deletion comes after this event, so the global pointer is cleared
  // now.
  setAttribute(Qt::WA_DeleteOnClose);  // caFree
  if (FrmInventario == this) FrmInventario = nullptr;
}

void TFrmInventario::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Showing the form runs the report; the window system re-showing it (a restore
  // from minimized) is spontaneous and does not.
  if (!Event->spontaneous()) FormShow();
}

void TFrmInventario::keyPressEvent(QKeyEvent* Event) {
  // Handles keys that reach the form itself; those meant for a control pass through eventFilter
  // first.
  if (!FormKeyPress(Event->key())) QWidget::keyPressEvent(Event);
}

bool TFrmInventario::eventFilter(QObject* Watched, QEvent* Event) {
  // Returning true keeps Escape from the focused control. The cast is valid only because the event
  // type is tested before it.
  if (Event->type() == QEvent::KeyPress && FormKeyPress(static_cast<QKeyEvent*>(Event)->key()))
    return true;
  return QWidget::eventFilter(Watched, Event);
}

void TFrmInventario::closeEvent(QCloseEvent* Event) {
  // Every way of closing passes here, by the button, Escape or the title bar, so the cleanup needs
  // no other caller.
  FormClose();
  Event->accept();
}

}  // namespace folha
