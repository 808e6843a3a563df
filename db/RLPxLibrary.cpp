// SPDX-License-Identifier: GPL-3.0-or-later
// pxlib, opened when the program first reads a Paradox table: linked, it and
// what it needs (libgsf, GIO, libxml2) took over a millisecond of every start.
// These are the functions the Paradox reader calls.
extern "C" {  // the header has no linkage guard of its own
#include <paradox.h>
}

#include "pages/RLMessages.h"
#include "pages/RLSharedLibrary.h"

namespace {
// Stands in for pxlib at link time: each function below defines a name that paradox.h declares and
// passes its arguments unchanged to the function of that name in the library held by Px. The
// Paradox reader can thus call pxlib's API as usual, with no link dependency on it. Px is the one
// state they share, and the file keeps none about documents, so the order of calls stays the
// caller's concern.
folha::TRLSharedLibrary Px("libpx.so.0", folha::TRLMsg::PxlibNeeded);
}

extern "C" {

// With C linkage a signature that differs from the header's is a compile error, since such
// functions cannot be overloaded.
pxdoc_t* PX_new3(void (*errorhandler)(pxdoc_t* p, int type, const char* msg, void* data),
                 void* (*allocproc)(pxdoc_t* p, size_t size, const char* caller),
                 void* (*reallocproc)(pxdoc_t* p, void* mem, size_t size, const char* caller),
                 void (*freeproc)(pxdoc_t* p, void* mem), void* errorhandler_user_data) {
  // The macro also supplies the return, so no body here has one of its own.
  FOLHA_CALL_SHARED(Px, PX_new3, errorhandler, allocproc, reallocproc, freeproc, errorhandler_user_data);
}
int PX_open_fp(pxdoc_t* pxdoc, FILE* fp) { FOLHA_CALL_SHARED(Px, PX_open_fp, pxdoc, fp); }
void PX_close(pxdoc_t* pxdoc) { FOLHA_CALL_SHARED(Px, PX_close, pxdoc); }
void PX_delete(pxdoc_t* pxdoc) { FOLHA_CALL_SHARED(Px, PX_delete, pxdoc); }
pxfield_t* PX_get_field(pxdoc_t* pxdoc, int i) { FOLHA_CALL_SHARED(Px, PX_get_field, pxdoc, i); }
int PX_get_num_fields(pxdoc_t* pxdoc) { FOLHA_CALL_SHARED(Px, PX_get_num_fields, pxdoc); }
int PX_get_num_records(pxdoc_t* pxdoc) { FOLHA_CALL_SHARED(Px, PX_get_num_records, pxdoc); }
int PX_get_recordsize(pxdoc_t* pxdoc) { FOLHA_CALL_SHARED(Px, PX_get_recordsize, pxdoc); }
// The result is a float even for whole numbers, exact only up to 2^24: 16777217 would come back as
// 16777216.
int PX_get_value(pxdoc_t* pxdoc, const char* name, float* value) {
  FOLHA_CALL_SHARED(Px, PX_get_value, pxdoc, name, value);
}
int PX_get_data_alpha(pxdoc_t* pxdoc, char* data, int len, char** value) {
  FOLHA_CALL_SHARED(Px, PX_get_data_alpha, pxdoc, data, len, value);
}
int PX_get_data_bytes(pxdoc_t* pxdoc, char* data, int len, char** value) {
  FOLHA_CALL_SHARED(Px, PX_get_data_bytes, pxdoc, data, len, value);
}
int PX_get_data_double(pxdoc_t* pxdoc, char* data, int len, double* value) {
  FOLHA_CALL_SHARED(Px, PX_get_data_double, pxdoc, data, len, value);
}
// The callee writes a whole long, 8 bytes on 64-bit Linux, so value must not point to an int.
int PX_get_data_long(pxdoc_t* pxdoc, char* data, int len, long* value) {
  FOLHA_CALL_SHARED(Px, PX_get_data_long, pxdoc, data, len, value);
}
int PX_get_data_short(pxdoc_t* pxdoc, char* data, int len, short int* value) {
  FOLHA_CALL_SHARED(Px, PX_get_data_short, pxdoc, data, len, value);
}
int PX_get_data_byte(pxdoc_t* pxdoc, char* data, int len, char* value) {
  FOLHA_CALL_SHARED(Px, PX_get_data_byte, pxdoc, data, len, value);
}
int PX_get_data_bcd(pxdoc_t* pxdoc, unsigned char* data, int len, char** value) {
  FOLHA_CALL_SHARED(Px, PX_get_data_bcd, pxdoc, data, len, value);
}
// Works without a document: sdn is a serial day number, so 2440588 gives 1970, 1, 1.
void PX_SdnToGregorian(long int sdn, int* pYear, int* pMonth, int* pDay) {
  FOLHA_CALL_SHARED(Px, PX_SdnToGregorian, sdn, pYear, pMonth, pDay);
}
char* PX_timestamp2string(pxdoc_t* pxdoc, double value, const char* format) {
  FOLHA_CALL_SHARED(Px, PX_timestamp2string, pxdoc, value, format);
}

}  // extern "C"
