// SPDX-License-Identifier: GPL-3.0-or-later
// Libraries opened on their first call: the call reaches the library's own
// function, and a library or function that is not there is an error that says
// what needed it, never a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLSharedLibrary.h"

namespace folha {
namespace {

TEST(SharedLibrary, OpensOnTheFirstCallAndTellsWhatIsMissing) {
  TRLSharedLibrary Z("libz.so.1", TRLMsg::PxlibNeeded);
  auto* Version = reinterpret_cast<const char* (*)()>(Z.Function("zlibVersion"));
  ASSERT_NE(Version, nullptr);
  EXPECT_EQ(std::string(Version()).substr(0, 2), "1.");

  struct TCase {
    const char* SoName;
    const char* Function;
    std::string Message;
  };
  const TCase Cases[] = {
      {"libfolha-none.so.9", "f", "Printing needs the CUPS library (libfolha-none.so.9), which cannot be loaded: "},
      {"libz.so.1", "folhaNoSuchFunction", "Printing needs the CUPS library (libz.so.1), which has no folhaNoSuchFunction"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.SoName);
    TRLSharedLibrary Library(C.SoName, TRLMsg::CupsNeeded);
    for (int Call = 0; Call < 2; ++Call) {  // told again at every call
      try {
        Library.Function(C.Function);
        ADD_FAILURE() << "no error";
      } catch (const ERLError& E) {
        EXPECT_EQ(std::string(E.what()).substr(0, C.Message.size()), C.Message) << E.what();
      }
    }
  }
}

}  // namespace
}  // namespace folha
