// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RLExportMain.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>

#include "app/RLCommandLine.h"
#include "app/RLOpenReport.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLQtTranslations.h"

namespace folha {

// Carries one export command through to its exit status. RunCommandExport refuses what
// IsPlainExport rejects, routes Qt's messages to standard error through BatchMessageHandler,
// creates the application object, and then lets RunOpenReport convert a saved report or RunBatch
// prepare and write a new one. The handler drops only QStandardPaths messages that also mention
// the runtime directory.
void BatchMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  if (Message.startsWith(QLatin1String("QStandardPaths:")) &&
      (Message.contains(QLatin1String("XDG_RUNTIME_DIR")) || Message.contains(QLatin1String("runtime directory"))))
    return;
  std::fprintf(stderr, "%s\n", qFormatLogMessage(Type, Context, Message).toLocal8Bit().constData());
}

bool IsPlainExport(const TRLCommandLine& Command) {
  return Command.Action == TRLCommandLine::caExport ||
         (Command.Action == TRLCommandLine::caOpen && !Command.ExportFile.empty() && !Command.PrintOpened);
}

int RunCommandExport(int argc, char** argv, const TRLCommandLine& Command) {
  if (!IsPlainExport(Command)) {
    std::fprintf(stderr, "%s\n", RLMsg(TRLMsg::InternalError, "the export module was given another action").c_str());
    return ExitInternalError;
  }
  // Installed before the application object, so that messages given while it is constructed pass
  // the filter too.
  qInstallMessageHandler(BatchMessageHandler);
  // Lives on this stack frame, so it outlasts either run below.
  QCoreApplication App(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("inventario"));
  // The errors Qt's libraries give (a database driver's) in the pack's language.
  InstallQtTranslations();
  if (Command.Action == TRLCommandLine::caOpen)
    return RunOpenReport(Command.OpenFile, Command.ExportFile, Command.FromPage, Command.ToPage, Command.EmbedFonts,
                         Command.XlsValues);
  return RunBatch(Command);
}

}  // namespace folha
