// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target for the surface record reader: a libFuzzer program in the fuzz
// preset's build, otherwise a replay of its inputs (tests/CMakeLists.txt). The
// input is the record after its signature, so that the fuzzer spends its time on
// the fields; the signature check has its own tests. A record that decodes is
// painted at 100 % and zoomed in, and saved as PDF and workbook when the native
// file's reader would accept it; run it with a time limit per input
// (-timeout=10).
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
  std::string Bytes("RLGraphicSurface3\x1a");
  Bytes.append(reinterpret_cast<const char*>(Data), Size);
  folha::TRLGraphicSurface S;
  folha::TRLMemoryStream M(Bytes);
  try {
    S.LoadFromStream(M);
  } catch (const folha::ERLError&) {
    return 0;
  }
  try {
    for (int I = 0; I < S.ObjectCount(); ++I)
      if (auto* T = folha::ObjectAs<folha::TRLTextObject>(S.Objects(I))) {
        (void)T->GetDisplayText();
        (void)T->FontName();
      }
  } catch (const folha::ERLError&) {
  }
  // Painting and writing take what the file reader lets through.
  const std::string Record = Bytes.substr(0, static_cast<size_t>(M.Position()));
  try {
    folha::CheckSurfaceRecord(Record);
  } catch (const folha::ERLError&) {
    return 0;
  }
  folha::TRLMemoryStream Page;
  folha::TRLGraphicStorage Store(&Page);  // owned here
  Store.AppendPageRecord(Record.data(), static_cast<int32_t>(Record.size()));
  try {
    folha::test::PaintAndExport(Store, GDir, 12.5);  // 12.5: a 1200 dpi printer's scale
  } catch (const folha::ERLError&) {
  }
  // Scaling and moving go through the same arithmetic as painting.
  for (int I = 0; I < S.ObjectCount(); ++I) {
    S.Objects(I)->Scale(0.5, 2);
    S.Objects(I)->Offset(-7, 9);
  }
  return 0;
}
