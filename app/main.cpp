// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/RLCommandLine.h"
#include "app/RLExportMain.h"
#include "app/RLFullProgram.h"
#include "app/untRelatorioInventario.h"
#include "db/RLQuery.h"
#include "pages/RLMessages.h"
#include "pages/RLQtTranslations.h"
#include "widgets/RLWindows.h"

namespace {

// A window needs a display; without one Qt would abort the process with advice
// to reinstall. Says so plainly and exits as any other error does.
bool CanShowWindows(const char* Action) {
  const QByteArray Platform = qgetenv("QT_QPA_PLATFORM");
  const bool NeedsDisplay = Platform.isEmpty() || Platform.startsWith("xcb") || Platform.startsWith("wayland");
  if (!NeedsDisplay || !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return true;
  std::fprintf(stderr, "inventario: %s\n", folha::RLMsg(folha::TRLMsg::NoDisplayForAction, Action).c_str());
  return false;
}

// A display that is named but cannot be reached ends in Qt's fatal message while
// the application object is made.
bool StartingWindows = false;
void WindowMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  std::fprintf(stderr, "%s\n", qFormatLogMessage(Type, Context, Message).toLocal8Bit().constData());
  if (Type == QtFatalMsg && StartingWindows) {
    std::fprintf(stderr, "inventario: %s\n",
                 folha::RLMsg(folha::TRLMsg::NoWindowOnDisplay, qgetenv("DISPLAY").constData(),
                              qgetenv("WAYLAND_DISPLAY").constData())
                     .c_str());
    std::_Exit(folha::ExitError);
  }
}

}  // namespace

// The program itself, a module that the start (launcher.cpp) loads.
extern "C" __attribute__((visibility("default"))) int FolhaProgramMain(int argc, char** argv) {
  using namespace folha;
  TRLCommandLine Command;
  if (!ReadProgramArguments(argc, argv, Command)) return ExitError;
  if (Command.Action == TRLCommandLine::caHelp) {
    std::fputs(CommandLineUsage().c_str(), stdout);
    return ExitWritten;
  }
  if (Command.Action == TRLCommandLine::caVersion) {
    std::fputs(VersionText().c_str(), stdout);
    return ExitWritten;
  }
  // An export needs no window library nor a GUI application; the start loads
  // the export module for it, and a run that reaches here exports the same way.
  if (IsPlainExport(Command)) return RunCommandExport(argc, argv, Command);
  InstallCommandPrinting();
  // Printing needs no display: the platform must be chosen before the
  // application object exists.
  if (IsBatchAction(Command)) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(BatchMessageHandler);
  } else {
    if (!CanShowWindows(Command.Action == TRLCommandLine::caOpen ? "--open" : "the program")) return ExitError;
    qInstallMessageHandler(WindowMessageHandler);
    StartingWindows = true;
  }

  // Printing keeps the widget application Qt's printer support expects.
  QApplication App(argc, argv);
  StartingWindows = false;
  // The name is the window class (StartupWMClass of the menu entry) and the
  // desktop file name the Wayland app id, so docks tie the windows to the menu
  // entry; the title "Relatório..." is what message boxes and window titles show.
  QGuiApplication::setApplicationName(QStringLiteral("inventario"));
  QGuiApplication::setApplicationDisplayName(QString::fromUtf8("Relatório..."));
  QGuiApplication::setDesktopFileName(QStringLiteral("consulta-inventario"));
  if (!IsBatchAction(Command)) {
    InstallWindows();
    // A batch run shows no window: looking the icon up in the theme would only
    // load the icon engines.
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("consulta-inventario"),
                                                    QIcon(QStringLiteral(":/icons/consulta-inventario.svg"))));
  }
  InstallQtTranslations();
  if (Command.Action == TRLCommandLine::caOpen && Command.PrintOpened) return PrintOpenReport(Command);
  if (Command.Action == TRLCommandLine::caOpen) return ShowOpenReport(Command.OpenFile);
  if (IsBatchAction(Command)) return RunBatch(Command);

  QPointer<TFrmInventario> Form = new TFrmInventario();
  FrmInventario = Form;
  Form->qryRelatorio->AliasFile = Command.AliasFile;
  Form->show();
  const int Status = QApplication::exec();
  delete Form.data();  // still there when the run ended by termination, not by closing
  return Status;
}
