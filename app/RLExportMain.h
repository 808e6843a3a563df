// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A plain export from the command line (--export, or --open FILE --export),
// made and written without a window and without a GUI application: the pages
// are measured from the face files (pages/RLFontFile.h) and written by the
// pack's own writers. The program's start loads the export module alone for
// it, which links no window library; the whole program runs its exports here
// too.
#include <QtGlobal>

class QMessageLogContext;
class QString;

namespace folha {

struct TRLCommandLine;

// Batch runs report on standard error; Qt's notes about a missing or unusable
// runtime directory (usual under cron, ssh or su) would only be noise there, in
// front of the real message.
void BatchMessageHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message);

// Whether the export module runs Command: an export of the report, or of a
// saved report (--open FILE --export).
bool IsPlainExport(const TRLCommandLine& Command);

// Runs Command (IsPlainExport) on a QCoreApplication made here; the exit status.
int RunCommandExport(int argc, char** argv, const TRLCommandLine& Command);

}  // namespace folha
