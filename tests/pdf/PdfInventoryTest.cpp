// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory report exported to PDF through the program's command line, read
// back by qpdf and poppler against the products in the database.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

#include "PdfTestUtil.h"

namespace folha {
namespace {

using namespace pdftest;

#if defined(FOLHA_INVENTARIO) && defined(FOLHA_DEMO_DB)

struct TProduct {
  std::string Code, Description, Cost;
};

// "#,###,##0.00" in the C locale the program is run with.
std::string CostText(const QVariant& V) {
  const double X = V.isNull() ? 0.0 : V.toDouble();
  QString S = QString::number(std::fabs(X), 'f', 2);
  for (qsizetype I = S.indexOf(QLatin1Char('.')) - 3; I > 0; I -= 3) S.insert(I, QLatin1Char(','));
  if (X < 0 && S != QLatin1String("0.00")) S.prepend(QLatin1Char('-'));
  return S.toStdString();
}

std::vector<TProduct> ProductsOf(const std::string& DbFile) {
  std::vector<TProduct> R;
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pdf_inventory"));
    Db.setDatabaseName(QString::fromStdString(DbFile));
    if (!Db.open()) return R;
    QSqlQuery Q(Db);
    // The report's own statement and order.
    Q.exec(QStringLiteral("select CODIGO, NOME, PRECO_CUST from acadprod order by NOME"));
    while (Q.next())
      // The query's fields hold 20 and 60 characters; the reader drops the blanks at the ends.
      R.push_back({Q.value(0).toString().left(20).trimmed().toStdString(),
                   Q.value(1).toString().left(60).trimmed().toStdString(),
                   CostText(Q.value(2))});
  }
  QSqlDatabase::removeDatabase(QStringLiteral("pdf_inventory"));
  return R;
}

// Token at or after From, bounded by white space or the ends of the text.
size_t FindToken(const std::string& Text, const std::string& Token, size_t From) {
  auto Space = [](char C) { return C == ' ' || C == '\n' || C == '\f' || C == '\r'; };
  for (size_t P = Text.find(Token, From); P != std::string::npos; P = Text.find(Token, P + 1)) {
    const size_t E = P + Token.size();
    if ((P == 0 || Space(Text[P - 1])) && (E == Text.size() || Space(Text[E]))) return P;
  }
  return std::string::npos;
}

TToolResult RunIn(const QString& Dir, const QString& Program, const QStringList& Args) {
  test::TRunOptions O;
  O.Env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  O.Env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
  O.Env.insert(QStringLiteral("TMPDIR"), Dir + QStringLiteral("/tmp"));
  O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  O.Dir = Dir;
  O.TimeoutMs = 300000;
  return RunTool(Program, Args, O);
}

class PdfInventory : public testing::TestWithParam<int> {};

TEST_P(PdfInventory, ExportedReport) {
  const QString Program = QStringLiteral(FOLHA_INVENTARIO), Generator = QStringLiteral(FOLHA_DEMO_DB);
  if (!QFile::exists(Program) || !QFile::exists(Generator))
    GTEST_SKIP() << "the program or the demo generator is not built";
  const int Rows = GetParam();
  QTemporaryDir Dir;
  const QString D = Dir.path();
  ASSERT_TRUE(QDir(D).mkdir(QStringLiteral("tmp")));
  const TToolResult Gen = RunIn(D, Generator, {QStringLiteral("--rows"), QString::number(Rows), QStringLiteral("--aliases"),
                                               QStringLiteral("aliases.ini"), QStringLiteral("demo.db")});
  ASSERT_EQ(Gen.ExitCode, 0) << Gen.Err;
  const TToolResult Run = RunIn(D, Program, {QStringLiteral("--export"), QStringLiteral("x.pdf"),
                                             QStringLiteral("--aliases"), QStringLiteral("aliases.ini")});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  const std::string File = (D + QStringLiteral("/x.pdf")).toStdString();
  ExpectValidPdf(File);
  // Nothing is left beside the file.
  EXPECT_EQ(ListDir(D.toStdString()), (std::vector<std::string>{"aliases.ini", "demo.db", "tmp", "x.pdf"}));

  const std::vector<TProduct> Products = ProductsOf((D + QStringLiteral("/demo.db")).toStdString());
  ASSERT_EQ(static_cast<int>(Products.size()), Rows);

  const TToolResult Info = RunTool(QStringLiteral("pdfinfo"), {QString::fromStdString(File)});
  EXPECT_EQ(InfoField(Info.Out, "Pages"), std::to_string(Rows / 84 + 1));
  EXPECT_EQ(InfoField(Info.Out, "Page size"), "595.5 x 842.25 pts (A4)");

  // Each product's code, description and cost, after those of the product before.
  const TToolResult Text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QString::fromStdString(File),
                                                                 QStringLiteral("-")});
  ASSERT_EQ(Text.ExitCode, 0) << Text.Err;
  size_t At = 0;
  for (const TProduct& P : Products) {
    size_t Last = At;
    for (const std::string* T : {&P.Code, &P.Description, &P.Cost}) {
      const size_t Pos = FindToken(Text.Out, *T, At);
      ASSERT_NE(Pos, std::string::npos) << "\"" << *T << "\" of product " << P.Code << " not found in order";
      Last = std::max(Last, Pos + T->size());
    }
    At = Last;
  }

  const TToolResult Fonts = RunTool(QStringLiteral("pdffonts"), {QString::fromStdString(File)});
  EXPECT_NE(Fonts.Out.find("Verdana,Bold"), std::string::npos) << Fonts.Out;
  EXPECT_EQ(Count(Fonts.Out, " yes "), 0) << "embedded or subset fonts:\n" << Fonts.Out;

  // Page 1 at one pixel per page unit: the grey title block, white paper above it.
  const TToolResult Render = RunTool(QStringLiteral("pdftoppm"),
      {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
       QStringLiteral("1"), QStringLiteral("-singlefile"), QStringLiteral("-png"), QString::fromStdString(File),
       D + QStringLiteral("/page")});
  ASSERT_EQ(Render.ExitCode, 0) << Render.Err;
  const QImage Img(D + QStringLiteral("/page.png"));
  ASSERT_EQ(Img.size(), QSize(794, 1123));
  EXPECT_NEAR(qGray(Img.pixel(100, 40)), 234, 3);
  EXPECT_NEAR(qGray(Img.pixel(750, 50)), 234, 3);
  EXPECT_GT(qGray(Img.pixel(100, 15)), 250);
}

INSTANTIATE_TEST_SUITE_P(Products, PdfInventory, testing::Values(1, 85, 1000));

// Pixels of two renders that differ by a quarter of full ink or more.
int InkDifferences(const QImage& A, const QImage& B) {
  if (A.size() != B.size()) return -1;
  int N = 0;
  for (int Y = 0; Y < A.height(); ++Y)
    for (int X = 0; X < A.width(); ++X) N += std::abs(qGray(A.pixel(X, Y)) - qGray(B.pixel(X, Y))) >= 64;
  return N;
}

TEST(PdfInventoryFonts, EmbeddedSubsetsLookTheSameWithoutTheSystemFonts) {
  const QString Program = QStringLiteral(FOLHA_INVENTARIO), Generator = QStringLiteral(FOLHA_DEMO_DB);
  if (!QFile::exists(Program) || !QFile::exists(Generator))
    GTEST_SKIP() << "the program or the demo generator is not built";
  QTemporaryDir Dir;
  const QString D = Dir.path();
  ASSERT_TRUE(QDir(D).mkdir(QStringLiteral("tmp")));
  ASSERT_EQ(RunIn(D, Generator, {QStringLiteral("--rows"), QStringLiteral("300"), QStringLiteral("--aliases"),
                                 QStringLiteral("aliases.ini"), QStringLiteral("demo.db")}).ExitCode, 0);
  for (const char* Name : {"plain.pdf", "embedded.pdf"}) {
    QStringList Args{QStringLiteral("--export"), QString::fromLatin1(Name), QStringLiteral("--aliases"),
                     QStringLiteral("aliases.ini")};
    if (std::string(Name) == "embedded.pdf") Args << QStringLiteral("--embed-fonts");
    const TToolResult Run = RunIn(D, Program, Args);
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
  }
  const std::string Plain = (D + QStringLiteral("/plain.pdf")).toStdString();
  const std::string File = (D + QStringLiteral("/embedded.pdf")).toStdString();
  ExpectValidPdf(File);

  // Every font embedded as a subset ("ABCDEF+" names), none missing.
  const TToolResult Fonts = RunTool(QStringLiteral("pdffonts"), {QString::fromStdString(File)});
  ASSERT_EQ(Fonts.ExitCode, 0) << Fonts.Err;
  int Listed = 0;
  for (const QString& Line : QString::fromStdString(Fonts.Out).split(QLatin1Char('\n'))) {
    const std::string Row = Line.toStdString();
    if (Row.empty() || Row.rfind("name", 0) == 0 || Row.rfind("---", 0) == 0) continue;
    ++Listed;
    EXPECT_NE(Row.find("TrueType"), std::string::npos) << Row;
    EXPECT_NE(Row.find(" yes yes "), std::string::npos) << "not embedded as a subset: " << Row;
    EXPECT_EQ(Row.find('+'), 6u) << Row;
  }
  EXPECT_EQ(Listed, 2) << Fonts.Out;  // Verdana bold and regular

  // The texts, accents included, read back as from the plain file.
  // The two runs may print different times of day.
  auto TextOf = [](const std::string& Pdf) {
    return QString::fromStdString(RunTool(QStringLiteral("pdftotext"),
                                          {QStringLiteral("-raw"), QString::fromStdString(Pdf), QStringLiteral("-")}).Out)
        .replace(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d")), QStringLiteral("hh:mm:ss"))
        .toStdString();
  };
  const std::string Text = TextOf(File);
  EXPECT_EQ(Text, TextOf(Plain));
  for (const char* Word : {"Descri\xC3\xA7\xC3\xA3o", "C\xC3\xB3" "digo", "Relat\xC3\xB3rios Gerenciais"})
    EXPECT_NE(Text.find(Word), std::string::npos) << Word;

  // A reader that finds no font on the machine draws the embedded file exactly
  // as one with the system's fonts, and as the plain file with them.
  const QString NoFonts = D + QStringLiteral("/nofonts");
  ASSERT_TRUE(QDir(D).mkpath(QStringLiteral("nofonts/cache")));
  WriteFile((NoFonts + QStringLiteral("/fonts.conf")).toStdString(),
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><cachedir>" +
                (NoFonts + QStringLiteral("/cache")).toStdString() + "</cachedir></fontconfig>\n");
  auto Render = [&](const std::string& Pdf, const QString& Png, bool SystemFonts) {
    test::TRunOptions O;
    if (!SystemFonts) O.Env.insert(QStringLiteral("FONTCONFIG_FILE"), NoFonts + QStringLiteral("/fonts.conf"));
    O.TimeoutMs = 60000;
    const TToolResult R = RunTool(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
         QStringLiteral("1"), QStringLiteral("-singlefile"), QStringLiteral("-png"), QString::fromStdString(Pdf),
         D + QLatin1Char('/') + Png}, O);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    return std::make_pair(QImage(D + QLatin1Char('/') + Png + QStringLiteral(".png")), R.Err);
  };
  const auto [Without, WithoutErr] = Render(File, QStringLiteral("without"), false);
  const auto [With, WithErr] = Render(File, QStringLiteral("with"), true);
  const auto [PlainWith, PlainErr] = Render(Plain, QStringLiteral("plain"), true);
  EXPECT_EQ(WithoutErr, "");
  ASSERT_FALSE(Without.isNull());
  EXPECT_EQ(InkDifferences(Without, With), 0);
  // The same page, apart from the time of day printed in the title block.
  const QRect Time(720, 35, 60, 20);
  QImage A = PlainWith.convertToFormat(QImage::Format_RGB32), B = With.convertToFormat(QImage::Format_RGB32);
  for (QImage* I : {&A, &B})
    for (int Y = Time.top(); Y <= Time.bottom(); ++Y)
      for (int X = Time.left(); X <= Time.right(); ++X) I->setPixel(X, Y, 0xFFFFFFFF);
  EXPECT_EQ(InkDifferences(A, B), 0);
  // The control: without embedding, that reader has nothing to draw the texts with.
  EXPECT_NE(Render(Plain, QStringLiteral("plainwithout"), false).second.find("Couldn't find a font"), std::string::npos);
}

#endif

}  // namespace
}  // namespace folha
