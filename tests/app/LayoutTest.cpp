// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory report's recorded pages, object by object, for tables of
// several sizes and for the awkward rows (equal, wide and foreign descriptions,
// long codes, null and large costs).
#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AppTestUtil.h"
#include "LayoutExpect.h"
#include "app/untRelatorioInventario.h"
#include "db/RLQuery.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLPageStore.h"
#include "pages/RLMetaVCL.h"
#include "report/RLReport.h"

namespace folha::test {
namespace {

class TReportRun {
public:
  explicit TReportRun(const std::vector<TProductRow>& Rows) : Db(Rows) {
    Form = std::make_unique<TFrmInventario>();
    Form->qryRelatorio->AliasFile = Db.AliasFile;
    Form->RLReport1->Clock = [] { return kInstant; };
    Form->RLReport1->Batch = true;
  }
  TRLGraphicStorage* Prepare() {
    Form->qryRelatorio->Close();
    Form->qryRelatorio->Open();
    const bool Ok = Form->RLReport1->Prepare();
    EXPECT_TRUE(Ok) << Form->RLReport1->LastError();
    return Ok ? Form->RLReport1->Storage() : nullptr;
  }
  TInventoryDb Db;
  std::unique_ptr<TFrmInventario> Form;
};

class Layout : public ::testing::Test {
protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    SetRLLanguage(TRLLanguage::Portuguese);
  }
};

// Page count, every object of every page, page numbers, one date and time, and
// the summary only on the last page, for the sizes around a full page.
TEST_F(Layout, PagesForTableSizes) {
  struct TCase {
    int Products;
    int Pages;
  };
  for (const TCase C : {TCase{1, 1}, TCase{83, 1}, TCase{84, 2}, TCase{85, 2}, TCase{168, 3}}) {
    SCOPED_TRACE(std::to_string(C.Products) + " products");
    TReportRun Run(NumberedProducts(C.Products));
    TRLGraphicStorage* Store = Run.Prepare();
    ASSERT_NE(Store, nullptr);
    ASSERT_EQ(Store->PageCount(), C.Pages);
    EXPECT_EQ(Store->FirstPageNumber(), 1);
    EXPECT_EQ(Store->LastPageNumber(), C.Pages);
    EXPECT_EQ(Store->Orientation(), MetaOrientationPortrait);
    EXPECT_DOUBLE_EQ(Store->PaperWidth(), 210);
    EXPECT_DOUBLE_EQ(Store->PaperHeight(), 297);
    EXPECT_EQ(Store->Title(), "");

    // The first object is the title band's first clip mark, recorded after its
    // eight controls advanced the counter twice each.
    TRLGraphicSurface* First = Store->Pages(0);
    ASSERT_NE(First, nullptr);
    TPageBuilder B(First->Objects(0)->FGroupId - 16);
    for (int P = 0; P < C.Pages; ++P) {
      SCOPED_TRACE("page " + std::to_string(P + 1));
      const bool Last = P == C.Pages - 1;
      ExpectPage(Store->Pages(P), ExpectedPage(B, P + 1, NumberedLines(C.Products, P), Last,
                                               "05/03/2026", "14:07:09"));
      TRLGraphicSurface* Page = Store->Pages(P);
      EXPECT_EQ(Page->Orientation(), MetaOrientationPortrait);
      EXPECT_DOUBLE_EQ(Page->PaperWidth(), 210);
    }
  }
}

// The awkward rows, in both locales: the cost texts, the cut code, the "?" for
// characters without a Windows-1252 form, the wide description kept in its box
// and both equal descriptions, all in description order.
struct TLocaleCase {
  QLocale Locale;
  std::vector<std::string> Costs;  // in description order
};

class LayoutRows : public ::testing::TestWithParam<int> {};

TEST_P(LayoutRows, AwkwardRowsInDescriptionOrder) {
  const std::vector<TLocaleCase> Cases = {
      {QLocale(QLocale::Portuguese, QLocale::Brazil),
       {"-3,00", "0,00", "1.234.567,89", "8,50", "8,50", "1.234,50"}},
      {QLocale(QLocale::English, QLocale::UnitedStates),
       {"-3.00", "0.00", "1,234,567.89", "8.50", "8.50", "1,234.50"}},
  };
  const TLocaleCase& C = Cases[size_t(GetParam())];
  QLocale::setDefault(C.Locale);
  SetRLLanguage(TRLLanguage::Portuguese);

  const std::string Wide =
      "Macarrão Espaguete Nº 8 Embalagem Econômica com Três Pacotes de 500g Extra";
  TReportRun Run({
      {"7891000100103", "Feijão Carioca 1kg", 8.5},
      {"CODIGO-INTERNO-ESPECIAL-0001", "Arroz Agulhinha Tipo 1 5kg", -3},
      {"7891000600609", "Café Ŧorrado 😀 € 500g", 1234567.891},
      {"7891000400401", Wide, 1234.5},
      {"7891000500505", "Feijão Carioca 1kg", 8.5},
      {"7891000200207", "Açúcar Cristal 5kg", std::nullopt},
  });
  TRLGraphicStorage* Store = Run.Prepare();
  ASSERT_NE(Store, nullptr);
  ASSERT_EQ(Store->PageCount(), 1);
  TRLGraphicSurface* Page = Store->Pages(0);

  // Band texts start after the two header bands: 3 clip marks, then 3 texts, a
  // closing clip mark per line.
  std::vector<TRLTextObject*> Codes, Costs, Names;
  for (int I = 0; I < Page->ObjectCount(); ++I) {
    auto* T = ObjectAs<TRLTextObject>(Page->Objects(I));
    if (!T || T->FBoundsRect.Top < 86) continue;
    (T->FBoundsRect.Left == 44 ? Codes : T->FBoundsRect.Left == 156 ? Names : Costs).push_back(T);
  }
  ASSERT_EQ(Names.size(), 6u);
  ASSERT_EQ(Codes.size(), 6u);
  ASSERT_EQ(Costs.size(), 6u);

  const std::string Feijao = Utf8ToAnsi("Feijão Carioca 1kg");
  const std::vector<std::string> NameOrder = {
      "Arroz Agulhinha Tipo 1 5kg", Utf8ToAnsi("Açúcar Cristal 5kg"),
      "Caf\xE9 ?orrado ? \x80 500g", Feijao, Feijao,
      ToAnsi(QString::fromUtf8(Wide.c_str()).left(60))};
  const TFont Regular8 = Verdana(-11, 0);
  for (size_t K = 0; K < 6; ++K) {
    SCOPED_TRACE("line " + std::to_string(K));
    const int32_t Top = 86 + 12 * int32_t(K);
    EXPECT_EQ(Names[K]->FText, NameOrder[K]);
    EXPECT_EQ(Names[K]->FBoundsRect, Rect(156, Top, 428, Top + 12));
    EXPECT_EQ(Names[K]->FTextFlags, 4);
    EXPECT_EQ(Costs[K]->FText, C.Costs[K]);
    EXPECT_EQ(Costs[K]->FBoundsRect.Right, 675);
    EXPECT_EQ(Costs[K]->FBoundsRect.Left, 675 - RLTextWidth(Regular8, C.Costs[K] + " "));
    EXPECT_EQ(Costs[K]->FTextFlags, 5);
  }
  // The wide description really is wider than its box, and stays in it.
  EXPECT_GT(RLTextWidth(Regular8, NameOrder[5] + " "), 272);
  EXPECT_EQ(Codes[0]->FText, "CODIGO-INTERNO-ESPEC");
  EXPECT_EQ(Codes[0]->FBoundsRect, Rect(44, 86, 154, 98));
  // Both equal descriptions, each with its own code.
  EXPECT_NE(Codes[3]->FText, Codes[4]->FText);
  EXPECT_TRUE(Codes[3]->FText == "7891000100103" || Codes[4]->FText == "7891000100103");
  EXPECT_TRUE(Codes[3]->FText == "7891000500505" || Codes[4]->FText == "7891000500505");
}

INSTANTIATE_TEST_SUITE_P(Locales, LayoutRows, ::testing::Values(0, 1),
                         [](const auto& Info) { return Info.param == 0 ? "pt_BR" : "en_US"; });

// The form's query: its alias, its two-line statement and its five fields with
// fixed kinds and sizes, read through the real table (SALDO computed by it).
TEST(InventoryQuery, StatementAndFields) {
  TInventoryDb Db({{"CODIGO-DE-VINTE-E-UM-", "Produto", 2.5, 4}, {"P2", "Nulo", std::nullopt, 3}});
  TFrmInventario Form;
  TQuery& Q = *Form.qryRelatorio;
  EXPECT_EQ(Q.DatabaseName, "VARKOSA");
  EXPECT_EQ(Q.SQL, (std::vector<std::string>{
                       "select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO from acadprod",
                       "order by NOME"}));
  struct TFieldCase {
    const char* Name;
    TFieldKind Kind;
    int Size;
  };
  const TFieldCase Fields[] = {{"CODIGO", TFieldKind::fkString, 20}, {"NOME", TFieldKind::fkString, 60},
                               {"SALDO_ATU", TFieldKind::fkFloat, 0}, {"PRECO_CUST", TFieldKind::fkFloat, 0},
                               {"SALDO", TFieldKind::fkFloat, 0}};
  ASSERT_EQ(Q.FieldCount(), 5);
  for (int I = 0; I < 5; ++I) {
    SCOPED_TRACE(Fields[I].Name);
    EXPECT_EQ(Q.Fields(I)->FieldName(), Fields[I].Name);
    EXPECT_EQ(Q.Fields(I)->Kind(), Fields[I].Kind);
    if (Fields[I].Kind == TFieldKind::fkString) {
      EXPECT_EQ(Q.Fields(I)->Size(), Fields[I].Size);
    }
  }

  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  Q.AliasFile = Db.AliasFile;
  Q.Open();
  EXPECT_EQ(Q.RecordCount(), 2);
  EXPECT_EQ(Q.FindField("NOME")->DisplayText(), "Nulo");  // description order
  EXPECT_EQ(Q.FindField("PRECO_CUST")->DisplayText(), "");
  EXPECT_EQ(Q.FindField("SALDO")->DisplayText(), "");  // null times anything
  Q.Next();
  EXPECT_EQ(Q.FindField("CODIGO")->DisplayText(), "CODIGO-DE-VINTE-E-UM");
  EXPECT_EQ(Q.FindField("SALDO_ATU")->DisplayText(), "4");
  EXPECT_EQ(Q.FindField("SALDO")->DisplayText(), "10");
  Q.Next();
  EXPECT_TRUE(Q.Eof());
  Q.Close();
}

// A run formats every text with the locale in effect when it began, and the
// next run of the same form with the one in effect then: the handler's kept
// separators follow the runs, not the first locale they met.
TEST_F(Layout, EachRunFormatsWithTheLocaleItBeganWith) {
  TReportRun Run({{"7891000100103", "Feijão Carioca 1kg", 1234.5}, {"7891000200207", "Açúcar Cristal 5kg", -8.25}});
  auto Texts = [](TRLGraphicStorage* Store, int32_t MinLeft) {
    std::vector<std::string> Out;
    TRLGraphicSurface* Page = Store->Pages(0);
    for (int I = 0; I < Page->ObjectCount(); ++I)
      if (auto* T = ObjectAs<TRLTextObject>(Page->Objects(I)); T && T->FBoundsRect.Left >= MinLeft)
        Out.push_back(T->FText);
    return Out;
  };
  const QLocale Saved;
  const QLocale Pt(QLocale::Portuguese, QLocale::Brazil), En(QLocale::English, QLocale::UnitedStates);
  // A change of locale during a run does not reach its texts.
  QLocale::setDefault(Pt);
  Run.Form->RLReport1->OnProgress = [&](int, int, int) { QLocale::setDefault(En); };
  TRLGraphicStorage* Store = Run.Prepare();
  ASSERT_NE(Store, nullptr);
  // The page's right-hand texts: the date and time block, the page number, the
  // cost caption and the costs (in description order).
  EXPECT_EQ(Texts(Store, 500), (std::vector<std::string>{"Data/Hora:", "05/03/2026", "14:07:09", "P\xE1gina:", "1",
                                                         "Custo", "-8,25", "1.234,50"}));
  Run.Form->RLReport1->OnProgress = nullptr;
  Store = Run.Prepare();  // under En, set during the first run
  ASSERT_NE(Store, nullptr);
  EXPECT_EQ(Texts(Store, 500), (std::vector<std::string>{"Data/Hora:", "3/5/26", "2:07:09 PM", "P\xE1gina:", "1",
                                                         "Custo", "-8.25", "1,234.50"}));
  QLocale::setDefault(Saved);
}

// The cost handler alone, over the texts the field gives in each locale.
TEST(CostFormat, PatternWithLocaleSeparators) {
  struct TCase {
    const char* Text;  // display text in the locale
    const char* PtBR;
    const char* EnUS;
  };
  const QLocale Pt(QLocale::Portuguese, QLocale::Brazil), En(QLocale::English, QLocale::UnitedStates);
  for (const TCase& C : {TCase{"", "0,00", "0.00"}, TCase{"0", "0,00", "0.00"},
                         TCase{"1234,5", "1.234,50", "1,234.50"}, TCase{"-3", "-3,00", "-3.00"},
                         TCase{"1234567,891", "1.234.567,89", "1,234,567.89"},
                         TCase{"0,005", "0,01", "0.01"}, TCase{"1,005", "1,01", "1.01"},
                         TCase{"-0,001", "0,00", "0.00"}, TCase{"999,995", "1.000,00", "1,000.00"},
                         TCase{"123456789012", "123.456.789.012,00", "123,456,789,012.00"},
                         TCase{"1E20", "100.000.000.000.000.000.000,00",
                               "100,000,000,000,000,000,000.00"},
                         TCase{"abc", "0,00", "0.00"}}) {
    SCOPED_TRACE(C.Text);
    std::string EnText = C.Text;
    for (char& Ch : EnText)
      if (Ch == ',') Ch = '.';
    EXPECT_EQ(FormatCost(CostTextToFloat(C.Text, Pt), Pt).toStdString(), C.PtBR);
    EXPECT_EQ(FormatCost(CostTextToFloat(EnText, En), En).toStdString(), C.EnUS);
  }
}

// The handler composes its text in Windows-1252 from separators it keeps per
// locale; it must give what the QString formatting gives, locale after locale.
TEST(CostFormat, HandlerMatchesFormatCostAcrossLocales) {
  TFrmInventario Form;
  const QLocale Saved;
  for (const QLocale& L : {QLocale(QLocale::French, QLocale::France), QLocale(QLocale::German, QLocale::Switzerland),
                           QLocale(QLocale::Portuguese, QLocale::Brazil), QLocale(QLocale::Arabic, QLocale::Egypt),
                           QLocale(QLocale::English, QLocale::UnitedStates)}) {
    QLocale::setDefault(L);
    const std::string Sep = ToAnsi(L.decimalPoint());
    for (const char* Number : {"", "0", "-3", "1234.5", "-1234567.891", "0.005", "999.995", "-0.001", "1E20", "x"}) {
      std::string Text = Number;
      if (size_t P = Text.find('.'); P != std::string::npos) Text.replace(P, 1, Sep);
      const std::string Expected = ToAnsi(FormatCost(CostTextToFloat(Text, L), L));
      bool PrintIt = true;
      Form.rldbtxtcustoBeforePrint(TRLPrintContext{"rldbtxtcusto", nullptr, L, 1}, Text, PrintIt);
      EXPECT_EQ(Text, Expected) << L.name().toStdString() << " " << Number;
    }
  }
  QLocale::setDefault(Saved);
}

// The handler reads the field's own texts digit by digit instead of as a number;
// whatever the text, the result must be the number's. Texts from the field's
// display text over many magnitudes and half-cent boundaries, and texts in other
// forms that only reading them as a number handles.
TEST(CostFormat, HandlerReadsTextsAsTheirNumber) {
  TFrmInventario Form;
  const QLocale Saved;
  std::vector<double> Values = {0.005, 1.005, 2.675, 999.995, 0.015, -0.005, -1.125, 1e-5, 4.35e-3,
                                999999999999999, 1e15, 123456789012345.6, 1e20, 1.5e22, 9.99e300,
                                1e-300, 0.1 + 0.2, 5e-324, 1.7976931348623157e308};
  uint64_t Seed = 0x9E3779B97F4A7C15u;
  for (int I = 0; I < 3000; ++I) {
    Seed = Seed * 6364136223846793005u + 1442695040888963407u;
    const double Mantissa = double(Seed >> 11) / double(1ull << 53);
    const int Magnitude = int(Seed % 27) - 6;  // 1e-6 .. 1e20
    double V = Mantissa * std::pow(10.0, Magnitude);
    if (I % 3 == 0) V = std::round(V * 1000) / 1000 + 0.005 * (I % 2 ? 1 : -1);  // half cents
    Values.push_back(I % 4 == 0 ? -V : V);
  }
  const std::vector<std::string> Odd = {
      "+5", " 5", "5 ", "5.", ".5", "1e5", "1E+5", "007#5", "1#5#3", "1.5", "1#50000000000000001", "12345678901234567",
      "1E400", "1E-400", "-0", "-", "E5", "1E", "NAN", "INF", "-INF", "1E-0005", "0#0000001",
      // 16 significant digits, one past what is kept as written (999999999999999 above is at it)
      "999999999999999#5", "9007199254740993", "900719925474099#3"};
  for (const QLocale& L : {QLocale(QLocale::Portuguese, QLocale::Brazil), QLocale(QLocale::English, QLocale::UnitedStates),
                           QLocale(QLocale::French, QLocale::France), QLocale(QLocale::German, QLocale::Switzerland)}) {
    QLocale::setDefault(L);
    const std::string Sep = ToAnsi(L.decimalPoint());
    std::vector<std::string> Texts;
    TField Field("PRECO_CUST", TFieldKind::fkFloat);
    for (double V : Values) {
      Field.SetFloat(V);
      Texts.push_back(Field.DisplayText());
    }
    for (std::string T : Odd) {
      for (size_t P = T.find('#'); P != std::string::npos; P = T.find('#', P + 1)) T.replace(P, 1, Sep);
      Texts.push_back(T);
    }
    for (std::string Text : Texts) {
      const std::string Expected = ToAnsi(FormatCost(CostTextToFloat(Text, L), L));
      const std::string Given = Text;
      bool PrintIt = true;
      Form.rldbtxtcustoBeforePrint(TRLPrintContext{"rldbtxtcusto", nullptr, L, 1}, Text, PrintIt);
      EXPECT_EQ(Text, Expected) << L.name().toStdString() << " \"" << Given << "\"";
    }
  }
  QLocale::setDefault(Saved);
}

}  // namespace
}  // namespace folha::test
