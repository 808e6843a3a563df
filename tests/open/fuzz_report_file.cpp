// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the native file reader: a libFuzzer program in the fuzz
// preset's build, otherwise a replay of its inputs (tests/CMakeLists.txt). The
// input is the file after its signature, so that the fuzzer spends its time on
// the macros, the page table and the records. A file the reader accepts must give
// back every page it counted, and is then used as a user would: every page
// painted at 100 % and zoomed in, and saved as PDF and workbook. Run it with a
// time limit per input (-timeout=10): a saved report is a file a user is sent,
// and none may make painting or saving hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pages/RLError.h"
#include "pages/RLPageStore.h"
#include "pages/RLReportFile.h"
#include "tests/open/PaintAndExport.h"

namespace {
std::string GDir;
}

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
  GDir = folha::test::StartFuzzing(Argc, Argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Bytes("RLGraphicStorage3\x1a");
  Bytes.append(reinterpret_cast<const char*>(Data), Size);
  folha::TRLMemoryStream M(Bytes);
  folha::TRLGraphicStorage Store(&M);  // owned here
  try {
    folha::LoadReportFromStream(M, Store);
  } catch (const folha::ERLError&) {
    return 0;
  }
  for (int I = 0; I < Store.PageCount(); ++I) {
    folha::TRLGraphicSurface* P = Store.Pages(I);
    if (!P) std::abort();  // accepted, yet a page does not read back
    for (int J = 0; J < P->ObjectCount(); ++J)
      if (auto* T = folha::ObjectAs<folha::TRLTextObject>(P->Objects(J))) {
        try {
          (void)T->GetDisplayText();
        } catch (const folha::ERLError&) {  // a text expanding past the cap
        }
        (void)T->FontName();  // the reader checked every font index
      }
  }
  folha::TRLMemoryStream Out;
  Store.SaveToStream(Out);
  if (Out.Data() != Bytes) std::abort();  // an accepted file is saved back unchanged
  try {
    folha::test::PaintAndExport(Store, GDir, 12.5);  // 12.5: a 1200 dpi printer's scale
  } catch (const folha::ERLError&) {
  }
  return 0;
}
