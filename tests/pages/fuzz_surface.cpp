// libFuzzer target for the surface record reader (built with -DFOLHA_FUZZ=ON and
// clang; see CMakeLists.txt). The input is the record after its signature, so that
// the fuzzer spends its time on the fields; the signature check has its own tests.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pages/RLError.h"
#include "pages/RLMetaFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Bytes("RLGraphicSurface3\x1a");
  Bytes.append(reinterpret_cast<const char*>(Data), Size);
  folha::TRLGraphicSurface S;
  folha::TRLMemoryStream M(Bytes);
  try {
    S.LoadFromStream(M);
    for (int I = 0; I < S.ObjectCount(); ++I) {
      S.Objects(I)->Scale(0.5, 2);
      S.Objects(I)->Offset(-7, 9);
      if (auto* T = dynamic_cast<folha::TRLTextObject*>(S.Objects(I))) {
        (void)T->GetDisplayText();
        try { (void)T->FFont->GetName(); } catch (const folha::ERLError&) {}
      }
    }
  } catch (const folha::ERLError&) {
  }
  return 0;
}
