// libFuzzer target for the surface record reader (built with -DFOLHA_FUZZ=ON and clang).
#include <cstddef>
#include <cstdint>
#include <string>

#include "pages/RLError.h"
#include "pages/RLMetaFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  folha::TRLGraphicSurface S;
  folha::TRLMemoryStream M(std::string(reinterpret_cast<const char*>(Data), Size));
  try {
    S.LoadFromStream(M);
    for (int I = 0; I < S.ObjectCount(); ++I)
      if (auto* T = dynamic_cast<folha::TRLTextObject*>(S.Objects(I))) {
        (void)T->GetDisplayText();
        try { (void)T->FFont->GetName(); } catch (const folha::ERLError&) {}
      }
  } catch (const folha::ERLError&) {
  }
  return 0;
}
