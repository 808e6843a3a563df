// SPDX-License-Identifier: GPL-3.0-or-later
// HarfBuzz's subsetter, opened when a PDF first embeds a font subset
// (--embed-fonts): most exports never do. The rest of HarfBuzz is linked (Qt
// needs it anyway). These are the subsetter's functions the embedding calls.
#include <hb-subset.h>

#include "pages/RLMessages.h"
#include "pages/RLSharedLibrary.h"

namespace {
folha::TRLSharedLibrary Subset("libharfbuzz-subset.so.0", folha::TRLMsg::FontSubsetNeeded);
}

extern "C" {

hb_subset_input_t* hb_subset_input_create_or_fail(void) { FOLHA_CALL_SHARED(Subset, hb_subset_input_create_or_fail); }
void hb_subset_input_destroy(hb_subset_input_t* input) { FOLHA_CALL_SHARED(Subset, hb_subset_input_destroy, input); }
hb_set_t* hb_subset_input_unicode_set(hb_subset_input_t* input) {
  FOLHA_CALL_SHARED(Subset, hb_subset_input_unicode_set, input);
}
hb_face_t* hb_subset_or_fail(hb_face_t* source, const hb_subset_input_t* input) {
  FOLHA_CALL_SHARED(Subset, hb_subset_or_fail, source, input);
}

}  // extern "C"
