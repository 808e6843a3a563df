// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/RLClientLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

namespace folha {

void* LoadedClientSymbol(const char* Stem, const char* Symbol) {
  // The driver's plugin loaded the library for itself (not into the global
  // scope), so it is found by its path among the loaded objects.
  struct TSearch {
    const char* Stem;
    std::string Path;
  } Search{Stem, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* Info, size_t, void* Data) -> int {
        auto& S = *static_cast<TSearch*>(Data);
        if (!Info->dlpi_name || !*Info->dlpi_name) return 0;
        const char* Slash = std::strrchr(Info->dlpi_name, '/');
        const char* Base = Slash ? Slash + 1 : Info->dlpi_name;
        if (std::strncmp(Base, S.Stem, std::strlen(S.Stem)) != 0) return 0;
        S.Path = Info->dlpi_name;
        return 1;
      },
      &Search);
  if (Search.Path.empty()) return nullptr;
  void* Lib = dlopen(Search.Path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!Lib) return nullptr;
  void* Found = dlsym(Lib, Symbol);
  dlclose(Lib);  // the driver keeps it loaded
  return Found;
}

}  // namespace folha
