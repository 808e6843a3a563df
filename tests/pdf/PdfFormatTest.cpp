// SPDX-License-Identifier: GPL-3.0-or-later
// Number, string and checksum formats of the PDF writer.
#include <gtest/gtest.h>

#include "filters/RLPDFContent.h"
#include "filters/RLPDFFilter.h"

namespace folha {
namespace {

TEST(PdfFormat, FormatNumber) {
  const struct {
    double X;
    const char* Text;
  } Cases[] = {
      {0, "0"},
      {100, "100"},
      {12.5, "12.5"},
      {-3.25, "-3.25"},
      {234 / 255.0, "0.9176"},  // colour component
      {1 / 255.0, "0.0039"},
      {0.00005, "0.0001"},  // the fifth decimal rounds
      {0.99996, "1"},       // rounding carries into the integer part
      {-0.00001, "0"},      // no "-0"
      {-0.5, "-0.5"},
      {-0.00005, "-0.0001"},  // halves away from zero on both sides
      {0.000049999, "0"},
      {1.0625, "1.0625"},
      {2147483647.75, "2147483647.75"},
      {1e15, "1000000000000000"},  // beyond the integer path
  };
  for (const auto& C : Cases) EXPECT_EQ(TRLPDFFilter::FormatNumber(C.X), C.Text) << C.X;
}

TEST(PdfFormat, UnitsAsTheGeneralNumberWritesThem) {
  // Whole units on the page take a shortcut (a table of their texts):
  // every one must read as the general number of its points.
  for (int V = -3000; V <= 20000; ++V) {
    TRLByteBuffer B;
    pdfout::Units(B, V);
    ASSERT_EQ(B.Bytes(), TRLPDFFilter::FormatNumber(TRLPDFFilter::PointsOf(V))) << V;
  }
  for (const double V : {0.5, -0.5, 1e15, -2e15, 123456789012.0}) {
    TRLByteBuffer B;
    pdfout::Units(B, V);
    EXPECT_EQ(B.Bytes(), TRLPDFFilter::FormatNumber(TRLPDFFilter::PointsOf(V))) << V;
  }
}

TEST(PdfFormat, PointsOfA4) {
  EXPECT_EQ(TRLPDFFilter::FormatNumber(TRLPDFFilter::PointsOf(794)), "595.5");
  EXPECT_EQ(TRLPDFFilter::FormatNumber(TRLPDFFilter::PointsOf(1123)), "842.25");
  EXPECT_EQ(TRLPDFFilter::FormatNumber(TRLPDFFilter::PointsOf(1)), "0.75");
}

TEST(PdfFormat, EscapeString) {
  const struct {
    std::string In, Out;
  } Cases[] = {
      {"a(b)c\\d", "a\\(b\\)c\\\\d"},
      {"A\tB", "A\\011B"},
      {std::string("\0x", 2), "\\000x"},
      {"\x1f\x7f", "\\037\\177"},
      {"Relat\xF3rios \x80\xFF", "Relat\xF3rios \x80\xFF"},  // bytes above 127 unchanged
      {"", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(TRLPDFFilter::EscapeString(C.In), C.Out) << C.In;
  EXPECT_EQ(TRLPDFFilter::OctalOf(8, 3), "010");
  EXPECT_EQ(TRLPDFFilter::OctalOf(511, 3), "777");
}

TEST(PdfFormat, ImageChecksum) {
  EXPECT_EQ(TRLPDFFilter::ImageChecksum(""), 0);
  EXPECT_EQ(TRLPDFFilter::ImageChecksum("abc"), 0x1EE4);
  // One byte only enters the register: no table entry is used yet.
  EXPECT_EQ(TRLPDFFilter::ImageChecksum("\x01"), 0x0001);
  // The second byte pushes the first out through the table: T[1] = 0x1021.
  EXPECT_EQ(TRLPDFFilter::ImageChecksum(std::string("\x01\x00\x00", 3)), 0x1021);
}

}  // namespace
}  // namespace folha
