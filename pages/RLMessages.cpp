// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLMessages.h"

#include <iterator>

namespace folha {
namespace {

// Looks up message texts by id and language and fills in their values. Both tables and the TRLMsg
// enum expand the same .def file, so an id's number is its index in each, and that order must stay
// common. RLMsg takes the text from the one-argument RLMsgText and passes it to RLMsgFormat.
struct TTexts {
  const char* Pt;
  const char* Es;
  const char* Fr;
  const char* En;
};

const TTexts kTexts[] = {
#define FOLHA_MSG(Id, ...) {__VA_ARGS__},
#include "pages/RLMessages.def"
#undef FOLHA_MSG
};

const char* const kNames[] = {
#define FOLHA_MSG(Id, ...) #Id,
#include "pages/RLMessages.def"
#undef FOLHA_MSG
};

}  // namespace

std::string RLMsgFormat(std::string_view Text, std::initializer_list<TRLMsgArg> Args) {
  std::string Out;
  Out.reserve(Text.size() + 32);
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    // One digit is read, so "%10" is value 1 followed by "0"; with no values it stays as written.
    if (C == '%' && I + 1 < Text.size() && Text[I + 1] >= '1' && Text[I + 1] <= '9') {
      const size_t N = size_t(Text[I + 1] - '1');
      if (N < Args.size()) {
        Out += std::data(Args)[N].Text;
        ++I;
        continue;
      }
    }
    Out += C;
  }
  return Out;
}

const char* RLMsgText(TRLMsg Id, TRLLanguage Language) {
  const TTexts& T = kTexts[size_t(Id)];
  switch (Language) {
    case TRLLanguage::Portuguese: return T.Pt;
    case TRLLanguage::Spanish: return T.Es;
    case TRLLanguage::French: return T.Fr;
    case TRLLanguage::English: break;
  }
  return T.En;
}

const char* RLMsgText(TRLMsg Id) {
  const char* Text = RLMsgText(Id, RLLanguage());
  // A null entry would break the string_view built from it, hence the English text.
  return Text ? Text : kTexts[size_t(Id)].En;
}

const char* RLMsgName(TRLMsg Id) { return kNames[size_t(Id)]; }

int RLMsgCount() { return int(std::size(kTexts)); }

}  // namespace folha
