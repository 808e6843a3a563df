// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own messages: every one in the four languages with the same
// values, chosen by the pack's language, and the values put in once.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "pages/RLConsts.h"
#include "pages/RLMessages.h"

namespace folha {
namespace {

constexpr TRLLanguage kLanguages[] = {TRLLanguage::Portuguese, TRLLanguage::Spanish, TRLLanguage::French,
                                      TRLLanguage::English};
const char* const kLanguageNames[] = {"pt", "es", "fr", "en"};

// Whether a text has words of its own beside its values and option names
// (such a text needs translating).
bool HasWords(const std::string& Text) {
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '%') ++I;
    else if (Text.compare(I, 2, "--") == 0)
      while (I + 1 < Text.size() && Text[I + 1] != ' ') ++I;
    else if (std::isalpha(static_cast<unsigned char>(Text[I])))
      return true;
  }
  return false;
}

// The values a text uses, as "%1" ... "%9".
std::set<std::string> Values(const std::string& Text) {
  std::set<std::string> Out;
  for (size_t I = 0; I + 1 < Text.size(); ++I)
    if (Text[I] == '%' && Text[I + 1] >= '1' && Text[I + 1] <= '9') Out.insert(Text.substr(I, 2));
  return Out;
}

TEST(Messages, EveryMessageHasEveryLanguageWithTheSameValues) {
  ASSERT_GT(RLMsgCount(), 0);
  std::set<std::string> Names;
  for (int I = 0; I < RLMsgCount(); ++I) {
    const TRLMsg Id = TRLMsg(I);
    const std::string Name = RLMsgName(Id);
    EXPECT_TRUE(Names.insert(Name).second) << Name;
    const char* English = RLMsgText(Id, TRLLanguage::English);
    ASSERT_TRUE(English && *English) << Name << " has no English text";
    const std::set<std::string> Used = Values(English);
    // %1..%n without a gap: a gap is a value the callers give and no text shows.
    for (size_t N = 1; N <= Used.size(); ++N)
      EXPECT_TRUE(Used.count("%" + std::to_string(N))) << Name << " skips %" << N << ": " << English;
    for (size_t L = 0; L < std::size(kLanguages); ++L) {
      const char* Text = RLMsgText(Id, kLanguages[L]);
      ASSERT_TRUE(Text && *Text) << Name << " has no text in " << kLanguageNames[L];
      const std::set<std::string> Here = Values(Text);
      EXPECT_EQ(Here, Used) << Name << " in " << kLanguageNames[L] << ": " << Text;
      // The same text as English is a translation forgotten.
      if (kLanguages[L] != TRLLanguage::English && std::string(Text) == English && HasWords(English))
        ADD_FAILURE() << Name << " in " << kLanguageNames[L] << " is the English text";
    }
  }
}

TEST(Messages, ThePacksLanguageChoosesTheText) {
  const struct {
    TRLLanguage Language;
    const char* Expected;
  } Cases[] = {
      {TRLLanguage::Portuguese, "O intervalo de páginas 5 a 3 não contém nenhuma página: o relatório tem 4 páginas"},
      {TRLLanguage::Spanish, "El intervalo de páginas 5 a 3 no contiene ninguna página: el informe tiene 4 páginas"},
      {TRLLanguage::French, "L'intervalle de pages 5 à 3 ne contient aucune page : le rapport a 4 pages"},
      {TRLLanguage::English, "The page range 5 to 3 holds no page: the report has 4 pages"},
  };
  const TRLLanguage Before = RLLanguage();
  for (const auto& C : Cases) {
    SetRLLanguage(C.Language);
    EXPECT_EQ(RLMsg(TRLMsg::PageRangeEmpty, 5, "3", RLMsg(TRLMsg::ReportPageCount, 4)), C.Expected);
  }
  SetRLLanguage(Before);
}

TEST(Messages, ValuesArePutInOnceInTheirOwnPlaces) {
  const struct {
    const char* Text;
    std::initializer_list<TRLMsgArg> Args;
    const char* Expected;
  } Cases[] = {
      {"%2 before %1", {"a", "b"}, "b before a"},
      // A value holding a placeholder stays as given (a file named "%2.pdf").
      {"file %1: %2", {"%2.pdf", "gone"}, "file %2.pdf: gone"},
      {"100% of %1", {std::string("x")}, "100% of x"},
      {"missing %3", {"a"}, "missing %3"},
      {"%1%", {-7}, "-7%"},
      {"ends with %", {}, "ends with %"},
  };
  for (const auto& C : Cases) EXPECT_EQ(RLMsgFormat(C.Text, C.Args), C.Expected) << C.Text;
}

}  // namespace
}  // namespace folha
