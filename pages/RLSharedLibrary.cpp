// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLSharedLibrary.h"

#include <dlfcn.h>

#include "pages/RLError.h"
#include "pages/RLMessages.h"

namespace folha {

void* TRLSharedLibrary::Function(const char* Name) {
  std::call_once(FOnce, [this] {
    FHandle = ::dlopen(FSoName, RTLD_NOW | RTLD_LOCAL);
    if (FHandle) return;
    const char* Why = ::dlerror();
    FError = RLMsg(Why ? TRLMsg::LibraryNotLoadedBecause : TRLMsg::LibraryNotLoaded, RLMsg(FNeed), FSoName,
                   Why ? Why : "");
  });
  // Told where the call was made: that run fails with it, as on any error of
  // the library; the runs that do not need it are not kept from starting.
  if (!FHandle) throw ERLError(FError);
  // Looked up in the library itself, never in the program, whose definition
  // of the name is the one calling here.
  void* Address = ::dlsym(FHandle, Name);
  if (!Address) throw ERLError(RLMsg(TRLMsg::LibraryLacks, RLMsg(FNeed), FSoName, Name));
  return Address;
}

}  // namespace folha
