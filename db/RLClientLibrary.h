// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client libraries under Qt's SQL drivers (libpq, libmariadb), reached for
// what the drivers leave out. Internal to db/.

namespace folha {

// Symbol of the library already loaded whose file name begins with Stem (for
// example "libpq.so"), the one Qt's driver runs on; nullptr when no such library
// is loaded or it has no such symbol. Never loads a library itself.
void* LoadedClientSymbol(const char* Stem, const char* Symbol);

}  // namespace folha
