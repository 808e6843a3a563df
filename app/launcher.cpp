// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start. It answers what needs no library (the usage, the
// version) at once, then loads the program itself, a module, and hands it the
// run: the process pays for loading Qt and the pack only when it uses them.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include "app/RLCommandLine.h"

#ifndef FOLHA_MODULE_DIR
#error "FOLHA_MODULE_DIR: the modules' folder from the program's, with a trailing slash"
#endif

namespace {

// The folder this executable is in, with its trailing slash.
std::string ProgramFolder() {
  char Path[PATH_MAX];
  const ssize_t N = readlink("/proc/self/exe", Path, sizeof Path - 1);
  if (N <= 0) return std::string();
  const std::string Exe(Path, size_t(N));
  return Exe.substr(0, Exe.find_last_of('/') + 1);
}

// A module's entry: the program, given the arguments.
using TProgramMain = int (*)(int, char**);

// Whether the arguments ask for a plain export: --export FILE (of the report,
// or of a saved report named by --open FILE or alone) with none but the
// options that go with it. Such a run needs no window library, and the export
// module, which links none, runs it. Only the arguments' shape counts here:
// anything else (printing, an argument this start does not know) goes to the
// whole program; the module reads every argument again, as the whole program
// would, and tells a wrong one the same way.
bool PlainExport(int argc, char** argv) {
  static const char* const WithValue[] = {"--export", "--open", "--from", "--to", "--aliases", "--threads"};
  static const char* const Alone[] = {"--embed-fonts", "--xls-values"};
  bool Export = false;
  for (int I = 1; I < argc; ++I) {
    const char* A = argv[I];
    auto Is = [A](const char* Option) { return std::strcmp(A, Option) == 0; };
    if (std::any_of(std::begin(WithValue), std::end(WithValue), Is)) {
      Export = Export || Is("--export");
      if (++I >= argc) return false;
    } else if (A[0] == '-' && !std::any_of(std::begin(Alone), std::end(Alone), Is)) {
      return false;
    }
  }
  return Export;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace folha;
  // The two requests that need nothing else, asked alone as scripts and
  // package checks ask them; anything more (a wrong argument too, whose
  // message speaks the user's language) is the program's to read.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(VersionText().c_str(), stdout);
    return ExitWritten;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(CommandLineUsage().c_str(), stdout);
    return ExitWritten;
  }
  // fontconfig reads its configuration and caches (some 3 ms) before the first
  // text can be measured: on a thread of its own while the program loads (5 to
  // 10 ms), it is ready when Qt or the report first asks; the program links
  // the same library, which the loader then finds loaded. It is opened first,
  // as the loader loads one library at a time, and bound at once, so that the
  // thread never waits for the loader. (Asked before the thread is done,
  // fontconfig loads them again: no worse than without it.)
  // Joined when the start returns, however it returns.
  std::jthread FontWarmUp;
  if (void* Fc = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL))
    if (auto Init = reinterpret_cast<int (*)()>(dlsym(Fc, "FcInit"))) try {
        FontWarmUp = std::jthread(Init);
      } catch (const std::system_error&) {  // no thread: the fonts load when first used
      }
  // Installed, the modules are in the library folder; in the build tree, beside
  // the program. Only these two places: nothing from the environment decides
  // what code the program runs.
  const bool Export = PlainExport(argc, argv);
  const std::string Folder = ProgramFolder(), Name = Export ? "inventario-export.so" : "inventario-program.so";
  const char* Entry = Export ? "FolhaExportMain" : "FolhaProgramMain";
  std::string Tried;
  for (const std::string& Path : {Folder + FOLHA_MODULE_DIR + Name, Folder + Name}) {
    if (access(Path.c_str(), F_OK) != 0) {
      Tried += "\n  " + Path + ": not there";
      continue;
    }
    void* Module = dlopen(Path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!Module) {
      Tried += std::string("\n  ") + dlerror();
      continue;
    }
    auto Run = reinterpret_cast<TProgramMain>(dlsym(Module, Entry));
    if (!Run) {
      Tried += "\n  " + Path + ": no " + Entry;
      continue;
    }
    return Run(argc, argv);
  }
  std::fprintf(stderr, "inventario: the program's module cannot be loaded (a broken installation):%s\n", Tried.c_str());
  return ExitError;
}
