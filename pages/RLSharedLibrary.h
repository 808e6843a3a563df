// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared libraries that only some runs need (printing, Paradox tables), opened
// on their first call instead of linked: a linked library is loaded and
// relocated, with all it needs, at every start of the program.
//
// A module defines the library's functions it calls, with the declarations of
// the library's header (a parameter list that differs does not compile), each
// handing the call on:
//
//   static TRLSharedLibrary Cups("libcups.so.2", TRLMsg::CupsNeeded);
//   extern "C" int cupsAddOption(const char* name, ...) { FOLHA_CALL_SHARED(Cups, cupsAddOption, name, ...); }
//
// The calls bind to those definitions, in the program, instead of the library's.
#include <mutex>
#include <string>

namespace folha {

enum class TRLMsg;  // pages/RLMessages.h

class TRLSharedLibrary {
public:
  // SoName: the library's run-time name; Need: the message of what needs it, the
  // start of the one when it cannot be loaded.
  constexpr TRLSharedLibrary(const char* SoName, TRLMsg Need) : FSoName(SoName), FNeed(Need) {}
  // The address of the function Name, the library opened on the first call.
  // Throws ERLError when the library cannot be loaded or lacks it.
  void* Function(const char* Name);

private:
  const char* FSoName;
  TRLMsg FNeed;
  std::once_flag FOnce;
  void* FHandle = nullptr;
  std::string FError;
};

}  // namespace folha

// The body of a definition: each looks its function up once (thread-safe), a
// failure again at each call.
#define FOLHA_CALL_SHARED(Library, Name, ...)                                                  \
  static const auto Real = reinterpret_cast<decltype(&::Name)>((Library).Function(#Name)); \
  return Real(__VA_ARGS__)
