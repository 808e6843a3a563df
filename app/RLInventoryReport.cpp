// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RLInventoryReport.h"

#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "db/RLQuery.h"
#include "filters/RLPDFFilter.h"
#include "pages/RLCodec.h"
#include "report/RLReport.h"
#include "xls/RLXLSFilter.h"
#include "xls/RLXLSXFilter.h"

namespace folha {

namespace {

QString U(const char* Utf8) { return QString::fromUtf8(Utf8); }

TFont VerdanaFont(int32_t Height, uint8_t Style) {
  TFont F;
  F.Name = "Verdana";
  F.Charset = 0;  // ANSI_CHARSET
  F.Color = clBlack;
  F.SetHeight(Height);
  F.Style = Style;
  return F;
}

TRLLabel* NewLabel(TRLBand* Band, const char* Name, int L, int T, int W, int H,
                   const char* CaptionUtf8, const TFont& Font) {
  auto* C = new TRLLabel(Band, Name);
  C->SetBounds(L, T, W, H);
  C->Caption = Utf8ToAnsi(CaptionUtf8);
  C->Font = Font;
  return C;
}

TRLSystemInfo* NewInfo(TRLBand* Band, const char* Name, int L, int T, int W, int H,
                       TRLInfoType Info, const TFont& Font) {
  auto* C = new TRLSystemInfo(Band, Name);
  C->SetBounds(L, T, W, H);
  C->Info = Info;
  C->Font = Font;
  return C;
}

TRLDBText* NewDBText(TRLBand* Band, const char* Name, int L, int T, int W, int H,
                     const char* Field, const TFont& Font, TQuery* Query) {
  auto* C = new TRLDBText(Band, Name);
  C->SetBounds(L, T, W, H);
  C->DataField = Field;
  C->Font = Font;
  C->DataSource = Query;
  return C;
}

TRLDraw* NewShape(TRLBand* Band, const char* Name, int L, int T, int W, int H) {
  auto* C = new TRLDraw(Band, Name);
  C->SetBounds(L, T, W, H);
  C->DrawKind = dkRectangle;
  C->Brush = TBrush{0xEAEAEA, bsSolid};
  C->Pen = TPen{clBlack, pmCopy, psSolid, 1};
  return C;
}

TRLBand* NewBand(TRLReport* Report, const char* Name, TRLBandType Type, int Top, int Height) {
  auto* B = new TRLBand(Report, Name, Type);
  B->SetBounds(19, Top, 756, Height);
  return B;
}

}  // namespace

std::unique_ptr<TRLPDFFilter> NewInventoryPdfFilter() {
  auto Filter = std::make_unique<TRLPDFFilter>();
  Filter->Name = QStringLiteral("RLPDFFilter1");
  Filter->FDisplayName = U("Documento PDF");
  return Filter;
}

std::unique_ptr<TRLXLSFilter> NewInventoryXlsFilter(const TRLDataTable& Table) {
  auto Filter = std::make_unique<TRLXLSFilter>();
  // "Números como números" turns the costs into numbers, and nothing else.
  Filter->ValueTable = Table;
  Filter->Name = QStringLiteral("RLXLSFilter1");
  Filter->FDisplayName = U("Planilha Excel");
  return Filter;
}

std::unique_ptr<TRLXLSXFilter> NewInventoryXlsxFilter(const TRLDataTable& Table) {
  auto Filter = std::make_unique<TRLXLSXFilter>();
  Filter->Name = QStringLiteral("RLXLSXFilter1");
  Filter->FDisplayName = U("Planilha de dados (.xlsx)");
  Filter->Table = Table;
  return Filter;
}

std::unique_ptr<TRLCSVFilter> NewInventoryCsvFilter(const TRLDataTable& Table) {
  auto Filter = std::make_unique<TRLCSVFilter>();
  Filter->Name = QStringLiteral("RLCSVFilter1");
  Filter->FDisplayName = U("Planilha de dados (.csv)");
  Filter->Table = Table;
  return Filter;
}

TRLDataTable InventoryDataTable() {
  const TInventoryReport Template;
  return Template.DataTable();
}

TRLDataTable TInventoryReport::DataTable() const {
  TRLDataTable T;
  T.SheetName = Utf8ToAnsi("Inventário");
  T.InfoSheetName = Utf8ToAnsi("Relatório");
  T.PagesCaption = Utf8ToAnsi("Páginas");
  // The product line's fields under their column captions; the cost as printed
  // by rldbtxtcustoBeforePrint, with two decimals.
  T.Columns = {{RLLabel6->Caption, TextSlotOf(*RLDBText3)},
               {RLLabel5->Caption, TextSlotOf(*RLDBText2)},
               {RLLabel3->Caption, TextSlotOf(*rldbtxtcusto), true, 2}};
  // The query's fields, each whole: the stock and its value are what an
  // inventory is computed with, though the report prints neither.
  T.FieldColumns = {{RLLabel6->Caption, {}, false, 0, "CODIGO"},
                    {RLLabel5->Caption, {}, false, 0, "NOME"},
                    {"Saldo", {}, true, -1, "SALDO_ATU"},
                    {RLLabel3->Caption, {}, true, 2, "PRECO_CUST"},
                    {"Valor", {}, true, 2, "SALDO"}};
  T.Info = {{Utf8ToAnsi("Título"), {PageTextSlotOf(*RLLabel1), PageTextSlotOf(*RLLabel2)}, ikText,
             RLLabel1->Caption + " " + RLLabel2->Caption},
            {Utf8ToAnsi("Data"), {PageTextSlotOf(*RLSystemInfo1)}, ikDate},
            {Utf8ToAnsi("Hora"), {PageTextSlotOf(*RLSystemInfo2)}, ikTime}};
  T.Creator = "Consulta Inventário";
  return T;
}

namespace {

// The cost as digits: the integer part without separators and two decimals.
struct TCostDigits {
  bool Negative = false;  // and not zero once rounded
  std::string Int;
  char Cents[2] = {'0', '0'};
};

// Cents from a value's significant digits (value = D.DDD... * 10^Exp), rounded
// half away from zero at the second decimal. Exp is at most 308 (a double's).
TCostDigits CostDigitsOf(std::string_view Digits, int Exp, bool Negative) {
  constexpr int kMaxKeep = 320;
  const int Keep = std::min(Exp + 1 + 2, kMaxKeep);  // digits up to the second decimal
  char Buf[kMaxKeep + 1];
  char* Start = Buf + 1;  // Buf[0] takes a carry out of the first digit
  size_t N = 0;
  if (Keep >= int(Digits.size())) {
    std::memcpy(Start, Digits.data(), Digits.size());
    std::memset(Start + Digits.size(), '0', size_t(Keep) - Digits.size());
    N = size_t(Keep);
  } else if (Keep >= 0) {
    std::memcpy(Start, Digits.data(), size_t(Keep));
    N = size_t(Keep);
    if (Digits[size_t(Keep)] >= '5') {
      int I = Keep - 1;
      while (I >= 0 && Start[I] == '9') Start[I--] = '0';
      if (I >= 0) {
        ++Start[I];
      } else {
        *--Start = '1';
        ++N;
      }
    }
  }
  while (N > 0 && *Start == '0') {
    ++Start;
    --N;
  }
  TCostDigits D;
  D.Negative = Negative && N > 0;
  // At least one integer digit and two decimals.
  char Cents[3] = {'0', '0', '0'};
  if (N < 3) {
    std::memcpy(Cents + 3 - N, Start, N);
    Start = Cents;
    N = 3;
  }
  D.Int.assign(Start, N - 2);
  D.Cents[0] = Start[N - 2];
  D.Cents[1] = Start[N - 1];
  return D;
}

TCostDigits CostDigits(double Value) {
  // Work on the 15 significant decimal digits of the value, as the number would
  // be written, so that 1.005 rounds to 1,01 and huge values do not overflow.
  if (!std::isfinite(Value)) Value = 0;
  // to_chars writes what printf's "%.14e" writes, without the locale machinery.
  char Buf[64];
  const auto Written = std::to_chars(Buf, Buf + sizeof Buf - 1, std::fabs(Value),
                                     std::chars_format::scientific, 14);
  *Written.ptr = '\0';
  char Digits[32];
  size_t N = 0;
  const char* P = Buf;
  for (; *P && *P != 'e'; ++P)
    if (*P >= '0' && *P <= '9' && N < sizeof Digits) Digits[N++] = *P;
  const int Exp = *P == 'e' ? std::atoi(P + 1) : 0;  // value = d.ddd... * 10^Exp
  return CostDigitsOf(std::string_view(Digits, N), Exp, Value < 0);
}

// The digits of a display text read as written, for texts in the field's own
// form ("-1234,5", "1E20"): at most 15 significant digits within the range of
// normal doubles, so that reading the number and writing its 15 digits again,
// as CostDigits(CostFromAnsi(...)) does, would give these same digits back. Any
// other text (more digits, blanks, signs, other separators) is left to that
// general way: false.
bool CostDigitsOfText(const std::string& Text, const std::string& Sep, TCostDigits& D) {
  if (Sep.size() != 1) return false;
  const char S = Sep[0];
  if ((S >= '0' && S <= '9') || S == '-' || S == '+' || S == 'e' || S == 'E' || S == ' ') return false;
  const char* P = Text.data();
  const char* const End = P + Text.size();
  const bool Minus = P < End && *P == '-';
  if (Minus) ++P;
  char Digits[24];
  size_t N = 0;       // significant digits kept (leading zeros skipped)
  int Point = 0;      // position of the decimal point after the first significant digit
  bool Any = false;   // a digit before the separator
  for (; P < End && *P >= '0' && *P <= '9'; ++P) {
    Any = true;
    if (N == 0 && *P == '0') continue;
    if (N == sizeof Digits) return false;
    Digits[N++] = *P;
    ++Point;
  }
  if (!Any) return false;
  if (P < End && *P == S) {
    ++P;
    bool Fraction = false;
    for (; P < End && *P >= '0' && *P <= '9'; ++P) {
      Fraction = true;
      if (N == 0 && *P == '0') {
        --Point;
        continue;
      }
      if (N == sizeof Digits) return false;
      Digits[N++] = *P;
    }
    if (!Fraction) return false;
  }
  int Exp10 = 0;
  if (P < End && *P == 'E') {
    ++P;
    const bool ExpMinus = P < End && *P == '-';
    if (ExpMinus) ++P;
    int Count = 0;
    for (; P < End && *P >= '0' && *P <= '9'; ++P, ++Count) {
      if (Count == 4) return false;
      Exp10 = Exp10 * 10 + (*P - '0');
    }
    if (Count == 0) return false;
    if (ExpMinus) Exp10 = -Exp10;
  }
  if (P != End) return false;
  while (N > 0 && Digits[N - 1] == '0') --N;
  if (N == 0) {  // zero, whatever its sign
    D = CostDigitsOf("0", 0, false);
    return true;
  }
  const int Exp = Point - 1 + Exp10;
  if (N > 15 || Exp > 300 || Exp < -300) return false;
  D = CostDigitsOf(std::string_view(Digits, N), Exp, Minus);
  return true;
}

QString GroupSeparatorOf(const QLocale& Locale) {
  QString Group = Locale.groupSeparator();
  // A narrow no-break space has no Windows-1252 form; the plain one does.
  if (Group == QString(QChar(0x202F))) Group = QString(QChar(0x00A0));
  return Group;
}

inline void AddDigit(QString& Out, char C) { Out += QLatin1Char(C); }
inline void AddDigit(std::string& Out, char C) { Out += C; }

template <class TText, class TPiece>
void ComposeCost(const TCostDigits& D, const TPiece& Group, const TPiece& Negative,
                 const TPiece& Decimal, TText& Out) {
  if (D.Negative) Out += Negative;
  for (size_t I = 0; I < D.Int.size(); ++I) {
    if (I > 0 && (D.Int.size() - I) % 3 == 0) Out += Group;
    AddDigit(Out, D.Int[I]);
  }
  Out += Decimal;
  AddDigit(Out, D.Cents[0]);
  AddDigit(Out, D.Cents[1]);
}

double CostFromAnsi(const std::string& Text, const std::string& Sep) {
  // The display text has no thousands separator; only the decimal one is local.
  std::string S = Text;
  if (!Sep.empty() && Sep != ".") {
    for (size_t Pos = S.find(Sep); Pos != std::string::npos; Pos = S.find(Sep, Pos + 1))
      S.replace(Pos, Sep.size(), ".");
  }
  while (!S.empty() && S.front() == ' ') S.erase(S.begin());
  while (!S.empty() && S.back() == ' ') S.pop_back();
  if (!S.empty() && S.front() == '+') S.erase(S.begin());
  double V = 0;
  const char* End = S.data() + S.size();
  auto [Ptr, Ec] = std::from_chars(S.data(), End, V);
  if (S.empty() || Ec != std::errc() || Ptr != End || !std::isfinite(V)) return 0;
  return V;
}

// The separators of a locale in Windows-1252, asked of it again only when the
// locale changes: the locale answers each question slowly, and the cost is
// formatted once per product line.
struct TCostLocale {
  QLocale Locale;
  std::string Group, Negative, Decimal;
};

const TCostLocale& CostLocaleOf(const QLocale& Locale) {
  thread_local std::optional<TCostLocale> Cache;
  if (!Cache || !(Cache->Locale == Locale))
    Cache = TCostLocale{Locale, ToAnsi(GroupSeparatorOf(Locale)), ToAnsi(Locale.negativeSign()),
                        ToAnsi(Locale.decimalPoint())};
  return *Cache;
}

}  // namespace

QString FormatCost(double Value, const QLocale& Locale) {
  QString Out;
  ComposeCost(CostDigits(Value), GroupSeparatorOf(Locale), Locale.negativeSign(), Locale.decimalPoint(), Out);
  return Out;
}

double CostTextToFloat(const std::string& Text, const QLocale& Locale) {
  return CostFromAnsi(Text, ToAnsi(Locale.decimalPoint()));
}

TInventoryReport::TInventoryReport() {
  CreateReport();
  CreateQuery();
  RLReport1->DataSource = qryRelatorio.get();
  for (TRLDBText* T : {RLDBText3, rldbtxtcusto, RLDBText2}) T->DataSource = qryRelatorio.get();

  RLPDFFilter1 = NewInventoryPdfFilter();
  const TRLDataTable Table = DataTable();
  RLXLSFilter1 = NewInventoryXlsFilter(Table);
  RLXLSXFilter1 = NewInventoryXlsxFilter(Table);
  RLCSVFilter1 = NewInventoryCsvFilter(Table);
}

TInventoryReport::~TInventoryReport() = default;

void TInventoryReport::CreateReport() {
  RLReport1 = std::make_unique<TRLReport>("RLReport1");
  TRLReport* R = RLReport1.get();
  R->Font.Name = "Arial";
  R->Font.SetHeight(-13);
  R->Font.Color = clBlack;
  R->FirstPageNumber = 1;
  R->ShowProgress = true;

  const TFont Bold9 = VerdanaFont(-12, fsBold), Bold8 = VerdanaFont(-11, fsBold),
              Regular8 = VerdanaFont(-11, 0), Bold7 = VerdanaFont(-9, fsBold);

  RLBand1 = NewBand(R, "RLBand1", btColumnHeader, 19, 43);
  RLDraw1 = NewShape(RLBand1, "RLDraw1", 10, 8, 736, 33);
  RLLabel1 = NewLabel(RLBand1, "RLLabel1", 305, 11, 145, 14, "Relatórios Gerenciais", Bold9);
  RLLabel2 = NewLabel(RLBand1, "RLLabel2", 341, 26, 73, 14, "Inventário", Bold9);
  RLLabel17 = NewLabel(RLBand1, "RLLabel17", 518, 25, 77, 13, "Data/Hora:", Bold8);
  RLSystemInfo1 = NewInfo(RLBand1, "RLSystemInfo1", 600, 25, 41, 13, itDate, Regular8);
  RLSystemInfo2 = NewInfo(RLBand1, "RLSystemInfo2", 677, 24, 41, 13, itHour, Regular8);
  RLLabel4 = NewLabel(RLBand1, "RLLabel4", 518, 10, 52, 13, "Página:", Bold8);
  RLSystemInfo3 = NewInfo(RLBand1, "RLSystemInfo3", 600, 9, 87, 13, itPageNumber, Regular8);

  RLBand5 = NewBand(R, "RLBand5", btColumnHeader, 62, 25);
  RLDraw2 = NewShape(RLBand5, "RLDraw2", 10, 4, 736, 20);
  RLLabel6 = NewLabel(RLBand5, "RLLabel6", 25, 8, 36, 12, "Código", Bold7);
  RLLabel3 = NewLabel(RLBand5, "RLLabel3", 624, 8, 31, 12, "Custo", Bold7);
  RLLabel5 = NewLabel(RLBand5, "RLLabel5", 137, 8, 50, 12, "Descrição", Bold7);

  RLBand2 = NewBand(R, "RLBand2", btDetail, 87, 12);
  RLDBText3 = NewDBText(RLBand2, "RLDBText3", 25, -1, 110, 12, "CODIGO", Regular8, nullptr);
  rldbtxtcusto = NewDBText(RLBand2, "rldbtxtcusto", 573, -1, 83, 13, "PRECO_CUST", Regular8, nullptr);
  rldbtxtcusto->Alignment = taRightJustify;
  rldbtxtcusto->AutoSize = true;
  rldbtxtcusto->BeforePrint = [this](const TRLPrintContext& Print, std::string& Text, bool& PrintIt) {
    rldbtxtcustoBeforePrint(Print, Text, PrintIt);
  };
  RLDBText2 = NewDBText(RLBand2, "RLDBText2", 137, -1, 272, 12, "NOME", Regular8, nullptr);

  RLBand4 = NewBand(R, "RLBand4", btSummary, 99, 19);
}

void TInventoryReport::CreateQuery() {
  qryRelatorio = std::make_unique<TQuery>();
  qryRelatorio->DatabaseName = "VARKOSA";
  qryRelatorio->SQL = {
      "select CODIGO, NOME, SALDO_ATU, PRECO_CUST, (SALDO_ATU * PRECO_CUST) AS SALDO from acadprod",
      "order by NOME"};
  qryRelatorioCODIGO = qryRelatorio->AddField("CODIGO", TFieldKind::fkString, 20);
  qryRelatorioNOME = qryRelatorio->AddField("NOME", TFieldKind::fkString, 60);
  qryRelatorioSALDO_ATU = qryRelatorio->AddField("SALDO_ATU", TFieldKind::fkFloat);
  qryRelatorioPRECO_CUST = qryRelatorio->AddField("PRECO_CUST", TFieldKind::fkFloat);
  qryRelatorioSALDO = qryRelatorio->AddField("SALDO", TFieldKind::fkFloat);
}

void TInventoryReport::rldbtxtcustoBeforePrint(const TRLPrintContext& Print, std::string& Text, bool&) {
  // What ToAnsi(FormatCost(CostTextToFloat(Text, Locale), Locale)) gives, without
  // the round trip through QString: the codec maps character by character.
  // The display text's digits are used as they stand when reading them as a
  // number could not change them. The locale is the run's, which costs no
  // system locale per row.
  const TCostLocale& L = CostLocaleOf(Print.Locale);
  TCostDigits D;
  if (!CostDigitsOfText(Text, L.Decimal, D)) D = CostDigits(CostFromAnsi(Text, L.Decimal));
  std::string Out;
  ComposeCost(D, L.Group, L.Negative, L.Decimal, Out);
  Text = std::move(Out);
}

}  // namespace folha
