// SPDX-License-Identifier: GPL-3.0-or-later
// libcups, opened when the program first talks to the print server: linked,
// it and what it needs (GnuTLS, Kerberos, Avahi) took some 4 ms of every
// start, an export's too. These are the functions the printer layer calls.
#include <cups/cups.h>

#include "pages/RLMessages.h"
#include "pages/RLSharedLibrary.h"

namespace {
// Defines CUPS client functions under their own C names and forwards each call through this one
// shared library object. Code such as SubmitJob includes the ordinary cups.h and lands here
// without knowing it. Signatures must therefore match that header exactly, and a further CUPS
// function used by the program needs its own forwarder here, as the library is not linked.
folha::TRLSharedLibrary Cups("libcups.so.2", folha::TRLMsg::CupsNeeded);
}

extern "C" {

// Returns the new option count, which the caller passes to the next call; the array may be
// reallocated, hence the double pointer.
int cupsAddOption(const char* name, const char* value, int num_options, cups_option_t** options) {
  FOLHA_CALL_SHARED(Cups, cupsAddOption, name, value, num_options, options);
}
void cupsFreeOptions(int num_options, cups_option_t* options) {
  FOLHA_CALL_SHARED(Cups, cupsFreeOptions, num_options, options);
}
int cupsCreateJob(http_t* http, const char* name, const char* title, int num_options, cups_option_t* options) {
  FOLHA_CALL_SHARED(Cups, cupsCreateJob, http, name, title, num_options, options);
}
http_status_t cupsStartDocument(http_t* http, const char* name, int job_id, const char* docname, const char* format,
                                int last_document) {
  FOLHA_CALL_SHARED(Cups, cupsStartDocument, http, name, job_id, docname, format, last_document);
}
// SubmitJob goes on only while this returns HTTP_STATUS_CONTINUE.
http_status_t cupsWriteRequestData(http_t* http, const char* buffer, size_t length) {
  FOLHA_CALL_SHARED(Cups, cupsWriteRequestData, http, buffer, length);
}
ipp_status_t cupsFinishDocument(http_t* http, const char* name) {
  FOLHA_CALL_SHARED(Cups, cupsFinishDocument, http, name);
}
ipp_status_t cupsCancelJob2(http_t* http, const char* name, int job_id, int purge) {
  FOLHA_CALL_SHARED(Cups, cupsCancelJob2, http, name, job_id, purge);
}
ipp_status_t cupsLastError(void) { FOLHA_CALL_SHARED(Cups, cupsLastError); }
// Describes the latest request only, so SubmitJob copies the text before it finishes or cancels a
// failed job.
const char* cupsLastErrorString(void) { FOLHA_CALL_SHARED(Cups, cupsLastErrorString); }
const char* ippErrorString(ipp_status_t error) { FOLHA_CALL_SHARED(Cups, ippErrorString, error); }
const char* cupsServer(void) { FOLHA_CALL_SHARED(Cups, cupsServer); }
int ippPort(void) { FOLHA_CALL_SHARED(Cups, ippPort); }
http_encryption_t cupsEncryption(void) { FOLHA_CALL_SHARED(Cups, cupsEncryption); }
http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family, http_encryption_t encryption,
                     int blocking, int msec, int* cancel) {
  FOLHA_CALL_SHARED(Cups, httpConnect2, host, port, addrlist, family, encryption, blocking, msec, cancel);
}
void httpClose(http_t* http) { FOLHA_CALL_SHARED(Cups, httpClose, http); }

}  // extern "C"
