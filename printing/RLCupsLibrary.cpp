// libcups, loaded the first time the program talks to the print server.
//
// Linked as a library it would be loaded with every run, with what it needs
// (GnuTLS, Kerberos, Avahi): some 4 ms of each start, an export's too, for
// the runs that print. The functions the printer layer calls are defined here
// instead, each handing the call to libcups, which is opened on the first one.
// The definitions are checked against cups.h: a parameter list that differs
// from the library's does not compile.
#include <cups/cups.h>
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "pages/RLError.h"

namespace {

// The library's run-time name (its soname, that of every CUPS 2 release).
constexpr char kCupsLibrary[] = "libcups.so.2";

void* CupsHandle() {
  static std::once_flag Once;
  static void* Handle = nullptr;
  static std::string Error;
  std::call_once(Once, [] {
    Handle = ::dlopen(kCupsLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
      const char* Why = ::dlerror();
      Error = std::string("Printing needs the CUPS library ") + kCupsLibrary + ", which cannot be loaded" +
              (Why ? std::string(": ") + Why : std::string());
    }
  });
  // Said where the call was made: a print run fails with it, as one without a
  // print server does; the rest of the program needs no libcups.
  if (!Handle) throw folha::ERLError(Error);
  return Handle;
}

template <class F>
F CupsFunction(const char* Name) {
  void* Address = ::dlsym(CupsHandle(), Name);
  if (!Address) throw folha::ERLError(std::string("The CUPS library ") + kCupsLibrary + " has no " + Name);
  return reinterpret_cast<F>(Address);
}

}  // namespace

// Each looks its function up once; the lookup is thread-safe (a local static).
#define FOLHA_CUPS_CALL(Name, ...)                                       \
  static const auto Real = CupsFunction<decltype(&::Name)>(#Name);      \
  return Real(__VA_ARGS__)

extern "C" {

int cupsAddOption(const char* name, const char* value, int num_options, cups_option_t** options) {
  FOLHA_CUPS_CALL(cupsAddOption, name, value, num_options, options);
}
void cupsFreeOptions(int num_options, cups_option_t* options) {
  FOLHA_CUPS_CALL(cupsFreeOptions, num_options, options);
}
int cupsCreateJob(http_t* http, const char* name, const char* title, int num_options, cups_option_t* options) {
  FOLHA_CUPS_CALL(cupsCreateJob, http, name, title, num_options, options);
}
http_status_t cupsStartDocument(http_t* http, const char* name, int job_id, const char* docname, const char* format,
                                int last_document) {
  FOLHA_CUPS_CALL(cupsStartDocument, http, name, job_id, docname, format, last_document);
}
http_status_t cupsWriteRequestData(http_t* http, const char* buffer, size_t length) {
  FOLHA_CUPS_CALL(cupsWriteRequestData, http, buffer, length);
}
ipp_status_t cupsFinishDocument(http_t* http, const char* name) {
  FOLHA_CUPS_CALL(cupsFinishDocument, http, name);
}
ipp_status_t cupsCancelJob2(http_t* http, const char* name, int job_id, int purge) {
  FOLHA_CUPS_CALL(cupsCancelJob2, http, name, job_id, purge);
}
ipp_status_t cupsLastError(void) { FOLHA_CUPS_CALL(cupsLastError); }
const char* cupsLastErrorString(void) { FOLHA_CUPS_CALL(cupsLastErrorString); }
const char* ippErrorString(ipp_status_t error) { FOLHA_CUPS_CALL(ippErrorString, error); }
const char* cupsServer(void) { FOLHA_CUPS_CALL(cupsServer); }
int ippPort(void) { FOLHA_CUPS_CALL(ippPort); }
http_encryption_t cupsEncryption(void) { FOLHA_CUPS_CALL(cupsEncryption); }
http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family, http_encryption_t encryption,
                     int blocking, int msec, int* cancel) {
  FOLHA_CUPS_CALL(httpConnect2, host, port, addrlist, family, encryption, blocking, msec, cancel);
}
void httpClose(http_t* http) { FOLHA_CUPS_CALL(httpClose, http); }

}  // extern "C"
