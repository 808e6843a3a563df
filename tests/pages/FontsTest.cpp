// SPDX-License-Identifier: GPL-3.0-or-later
// The faces fontconfig gives for the font names reports use. The layouts, widths
// and PDF metrics other tests expect were measured on these faces, which come
// from the lists in scripts/packages.d; when a name resolves to another face (a
// package missing, or another font package taking the name over), this says
// which, where the other tests would only fail on a width or a pixel.
#include <gtest/gtest.h>

#include <QRawFont>

#include "pages/RLMetaVCL.h"
#include "pages/RLTypes.h"

using namespace folha;

TEST(Fonts, NamesResolveToTheListedFaces) {
  struct TCase {
    const char* Name;
    uint8_t Style;
    const char* Family;
    const char* Face;
    const char* Package;
  };
  const TCase Cases[] = {
      {"Verdana", 0, "DejaVu Sans", "Book", "fonts-dejavu-core (run-base.txt)"},
      {"Verdana", fsBold, "DejaVu Sans", "Bold", "fonts-dejavu-core (run-base.txt)"},
      {"Verdana", fsItalic, "DejaVu Sans", "Oblique", "fonts-dejavu-extra (test-base.txt)"},
      {"Verdana", fsBold | fsItalic, "DejaVu Sans", "Bold Oblique", "fonts-dejavu-extra (test-base.txt)"},
      {"MS Sans Serif", 0, "DejaVu Sans", "Book", "fonts-dejavu-core (run-base.txt)"},
      {"Arial", 0, "Liberation Sans", "Regular", "fonts-liberation2 (run-base.txt)"},
      {"Arial", fsBold, "Liberation Sans", "Bold", "fonts-liberation2 (run-base.txt)"},
      {"Arial", fsItalic, "Liberation Sans", "Italic", "fonts-liberation2 (run-base.txt)"},
      {"Courier New", 0, "Liberation Mono", "Regular", "fonts-liberation2 (run-base.txt)"},
      {"Times New Roman", 0, "Liberation Serif", "Regular", "fonts-liberation2 (run-base.txt)"},
  };
  for (const TCase& C : Cases) {
    const QRawFont Raw = QRawFont::fromFont(ToQFont(C.Name, 9, C.Style));
    ASSERT_TRUE(Raw.isValid()) << C.Name;
    EXPECT_EQ(Raw.familyName().toStdString() + " " + Raw.styleName().toStdString(),
              std::string(C.Family) + " " + C.Face)
        << C.Name << " style " << int(C.Style) << ": the tests expect the face from " << C.Package;
  }
}
