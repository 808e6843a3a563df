// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RLCommandLine.h"
#include "app/RLExportMain.h"

// The export module's entry: the start hands it the arguments of a plain
// export, which it reads again as the whole program would.
extern "C" __attribute__((visibility("default"))) int FolhaExportMain(int argc, char** argv) {
  using namespace folha;
  TRLCommandLine Command;
  if (!ReadProgramArguments(argc, argv, Command)) return ExitError;
  return RunCommandExport(argc, argv, Command);
}
