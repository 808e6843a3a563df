// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own messages (errors and notices beyond the pack's texts) in the
// pack's four languages, chosen as the pack's texts are (RLLanguage()).
//
// Every message is one line of RLMessages.def: an id and its four texts. A text's
// values are %1 to %9, in any order; every language uses the same ones.
//   throw ERLError(RLMsg(TRLMsg::AliasFileMissing, FileName));
#include <QString>
#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pages/RLConsts.h"

namespace folha {

enum class TRLMsg {
#define FOLHA_MSG(Id, ...) Id,
#include "pages/RLMessages.def"
#undef FOLHA_MSG
};

// One value put into a message: texts as given (UTF-8), numbers in decimal.
struct TRLMsgArg {
  std::string Text;
  TRLMsgArg(const char* S) : Text(S ? S : "") {}
  TRLMsgArg(std::string S) : Text(std::move(S)) {}
  TRLMsgArg(std::string_view S) : Text(S) {}
  TRLMsgArg(const QString& S) : Text(S.toStdString()) {}
  template <std::integral I>
    requires(!std::same_as<I, char> && !std::same_as<I, bool>)
  TRLMsgArg(I N) : Text(std::to_string(N)) {}
};

// Text with %1..%9 replaced by the values, in one pass: a value that itself holds
// "%1" stays as it is. A number without its value stays too.
std::string RLMsgFormat(std::string_view Text, std::initializer_list<TRLMsgArg> Args);

// The message's text in a language (null where the table lacks it), and its id's name.
const char* RLMsgText(TRLMsg Id, TRLLanguage Language);
const char* RLMsgName(TRLMsg Id);
int RLMsgCount();

// The text in the pack's language (English where that one is missing).
const char* RLMsgText(TRLMsg Id);

template <class... A>
std::string RLMsg(TRLMsg Id, const A&... Args) {
  return RLMsgFormat(RLMsgText(Id), {TRLMsgArg(Args)...});
}

template <class... A>
QString RLMsgQ(TRLMsg Id, const A&... Args) {
  return QString::fromStdString(RLMsg(Id, Args...));
}

}  // namespace folha
