// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>
#include <vector>

#include "app/RLCommandLine.h"
#include "app/RLExportMain.h"

// The export module's entry: the start hands it the arguments of a plain
// export, which it reads again as the whole program would.
extern "C" __attribute__((visibility("default"))) int FolhaExportMain(int argc, char** argv) {
  using namespace folha;
  const std::vector<std::string> Args(argv + 1, argv + argc);
  TRLCommandLine Command;
  std::string Error;
  if (!ParseCommandLine(Args, Command, Error)) {
    std::fprintf(stderr, "inventario: %s\n\n%s", Error.c_str(), CommandLineUsage().c_str());
    return ExitError;
  }
  return RunCommandExport(argc, argv, Command);
}
