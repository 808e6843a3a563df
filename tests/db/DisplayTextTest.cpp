// SPDX-License-Identifier: GPL-3.0-or-later
// Display texts of fields: the general number format and the locale's separator.
#include "db/RLQuery.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace folha;

namespace {

// Each call formats through a new field, under whatever default locale is set at that moment.
std::string Display(double V) {
  TField F("PRECO_CUST", TFieldKind::fkFloat);
  F.SetFloat(V);
  return F.DisplayText();
}

// Sets the default locale for one block. The destructor goes back to the C locale, not to the one
// found before, so guards must not be nested.
class TLocaleGuard {
public:
  explicit TLocaleGuard(const QLocale& L) { QLocale::setDefault(L); }
  ~TLocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

}  // namespace

TEST(DisplayText, GeneralFormatWithTheLocaleDecimalSeparator) {
  struct TCase {
    double Value;
    const char* PtBr;
    const char* EnUs;
  };
  // Plain notation runs from 0.0001 up to 15 integer digits: 999999999999999 stays as it is, while
  // 1e15 would need a sixteenth digit and turns into 1E15. The locale changes only the separator,
  // and a negative zero loses its sign.
  const TCase Cases[] = {
      {1234.5, "1234,5", "1234.5"},
      {0.1 + 0.2, "0,3", "0.3"},            // 15 significant digits hide the binary noise
      {-3, "-3", "-3"},
      {1234567.891, "1234567,891", "1234567.891"},  // never a thousands separator
      {100, "100", "100"},
      {0.0001, "0,0001", "0.0001"},
      {1e-5, "1E-5", "1E-5"},
      {1.5e-7, "1,5E-7", "1.5E-7"},
      {999999999999999, "999999999999999", "999999999999999"},
      {1e15, "1E15", "1E15"},
      {1e20, "1E20", "1E20"},
      {-1.25e20, "-1,25E20", "-1.25E20"},
      {123456789.123456789, "123456789,123457", "123456789.123457"},
      {std::nextafter(1.0, 0.0), "1", "1"},
      {999999999999999.875, "1E15", "1E15"},  // rounding carries into the exponent
      {-0.0, "0", "0"},
  };
  for (const TCase& C : Cases) {
    {
      TLocaleGuard L(QLocale(QLocale::Portuguese, QLocale::Brazil));
      EXPECT_EQ(Display(C.Value), C.PtBr);
    }
    {
      TLocaleGuard L(QLocale(QLocale::English, QLocale::UnitedStates));
      EXPECT_EQ(Display(C.Value), C.EnUs);
    }
  }
}

TEST(DisplayText, NullStringsAndSizes) {
  TField F("CUSTO", TFieldKind::fkFloat);
  EXPECT_TRUE(F.IsNull());
  EXPECT_EQ(F.DisplayText(), "");
  F.SetFloat(0);
  EXPECT_EQ(F.DisplayText(), "0");
  // Null and zero are distinct: zero shows "0", and null shows nothing.
  F.SetNull();
  EXPECT_EQ(F.DisplayText(), "");

  // The size cuts the value itself and not just its display, so AsString gives five characters
  // too.
  TField S("CODIGO", TFieldKind::fkString, 5);
  S.SetString("ABCDEFG");
  EXPECT_EQ(S.DisplayText(), "ABCDE");
  EXPECT_EQ(S.AsString(), "ABCDE");
  S.SetString("");
  // An empty string is a value, though it displays just as null does.
  EXPECT_FALSE(S.IsNull());
  EXPECT_EQ(S.DisplayText(), "");
}
