#include "filters/RLDataTable.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

#include "pages/RLCodec.h"
#include "pages/RLError.h"

namespace folha {

bool TRLTextSlot::Matches(const TRect& R, int32_t BandTop) const {
  if (R.Top != BandTop + Top) return false;
  if (!AutoSize) return R.Left == Left && R.Right == Left + Width && R.Bottom == R.Top + Height;
  return RightAligned ? R.Right == Left + Width : R.Left == Left;
}

double TRLDataCell::Value() const { return static_cast<double>(Scaled) / std::pow(10.0, Decimals); }

bool ReadShownNumber(const std::string& Text, int Decimals, int64_t& Scaled) {
  size_t B = 0, E = Text.size();
  while (B < E && static_cast<unsigned char>(Text[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(Text[E - 1]) <= ' ') --E;
  bool Negative = false;
  if (B < E && Text[B] == '-') {
    Negative = true;
    ++B;
  }
  auto Digit = [](char C) { return C >= '0' && C <= '9'; };
  // The decimals, and the decimal sign before them.
  if (Decimals > 0) {
    if (E - B < static_cast<size_t>(Decimals) + 2) return false;
    for (size_t I = E - static_cast<size_t>(Decimals); I < E; ++I)
      if (!Digit(Text[I])) return false;
    if (Digit(Text[E - static_cast<size_t>(Decimals) - 1])) return false;
  }
  const size_t IntEnd = Decimals > 0 ? E - static_cast<size_t>(Decimals) - 1 : E;
  if (B >= IntEnd || !Digit(Text[B]) || !Digit(Text[IntEnd - 1])) return false;
  const char Decimal = Decimals > 0 ? Text[IntEnd] : 0;
  int64_t V = 0;
  int Count = 0;
  for (size_t I = B; I < IntEnd; ++I) {
    const char C = Text[I];
    if (Digit(C)) {
      if (++Count > 15) return false;  // beyond what a double holds exactly
      V = V * 10 + (C - '0');
    } else if (C == Decimal || !(C == '.' || C == ',' || C == ' ' || C == '\xA0' || C == '\'')) {
      return false;  // a thousands mark may be any of these, but not the decimal sign
    }
  }
  for (size_t I = IntEnd + (Decimals > 0 ? 1 : 0); I < E; ++I) {
    if (++Count > 15) return false;
    V = V * 10 + (Text[I] - '0');
  }
  Scaled = Negative ? -V : V;
  return true;
}

std::string NumberText(int64_t Scaled, int Decimals, char Decimal) {
  while (Decimals > 0 && Scaled % 10 == 0) {
    Scaled /= 10;
    --Decimals;
  }
  std::string Digits = std::to_string(Scaled < 0 ? -Scaled : Scaled);
  if (Digits.size() <= static_cast<size_t>(Decimals))
    Digits.insert(0, static_cast<size_t>(Decimals) + 1 - Digits.size(), '0');
  std::string Out = Scaled < 0 ? "-" : "";
  Out.append(Digits, 0, Digits.size() - static_cast<size_t>(Decimals));
  if (Decimals > 0) {
    Out.push_back(Decimal);
    Out.append(Digits, Digits.size() - static_cast<size_t>(Decimals));
  }
  return Out;
}

namespace {

// The display texts of a page's text objects (references resolved only where a
// text has them).
struct TPageText {
  const TRLTextObject* Object;
  std::string_view Text;
};

std::vector<TPageText> TextsOf(TRLGraphicSurface& Page, std::deque<std::string>& Expanded) {
  std::vector<TPageText> Out;
  for (const auto& Obj : Page.FObjects) {
    const TRLTextObject* T = ObjectAs<TRLTextObject>(static_cast<const TRLGraphicObject*>(Obj.get()));
    if (!T) continue;
    std::string_view D = T->FText;
    if (D.find('{') != std::string_view::npos) D = Expanded.emplace_back(T->GetDisplayText());
    Out.push_back({T, D});
  }
  return Out;
}

}  // namespace

std::vector<TRLDataRow> ReadTableRows(const TRLDataTable& Table, TRLGraphicSurface& Page) {
  std::deque<std::string> Expanded;
  const std::vector<TPageText> Texts = TextsOf(Page, Expanded);
  // Lines by their band's top: found where a fixed-size column's text lies.
  std::map<int32_t, TRLDataRow> Lines;
  for (const auto& T : Texts)
    for (const auto& C : Table.Columns)
      if (!C.Slot.AutoSize) {
        const int32_t BandTop = T.Object->FBoundsRect.Top - C.Slot.Top;
        if (C.Slot.Matches(T.Object->FBoundsRect, BandTop)) Lines.try_emplace(BandTop, Table.Columns.size());
      }
  for (const auto& T : Texts)
    for (size_t K = 0; K < Table.Columns.size(); ++K) {
      const TRLDataColumn& C = Table.Columns[K];
      auto It = Lines.find(T.Object->FBoundsRect.Top - C.Slot.Top);
      if (It == Lines.end() || !C.Slot.Matches(T.Object->FBoundsRect, It->first)) continue;
      TRLDataCell& Cell = It->second[K];
      Cell.Text = T.Text;
      Cell.IsNumber = C.Number && ReadShownNumber(Cell.Text, C.Decimals, Cell.Scaled);
      Cell.Decimals = C.Decimals;
    }
  std::vector<TRLDataRow> Rows;
  Rows.reserve(Lines.size());
  for (auto& [Top, Row] : Lines) Rows.push_back(std::move(Row));
  return Rows;
}

std::vector<std::string> ReadTableInfo(const TRLDataTable& Table, TRLGraphicSurface& Page) {
  std::deque<std::string> Expanded;
  const std::vector<TPageText> Texts = TextsOf(Page, Expanded);
  std::vector<std::string> Out;
  for (const auto& I : Table.Info) {
    std::string Value;
    for (const auto& S : I.Slots)
      for (const auto& T : Texts)
        if (!T.Text.empty() && S.Matches(T.Object->FBoundsRect, 0)) {
          if (!Value.empty()) Value += ' ';
          Value += T.Text;
          break;
        }
    Out.push_back(std::move(Value));
  }
  return Out;
}

// ---- the filter ------------------------------------------------------------

void TRLDataFilter::OpenDocument() {
  if (Table.Empty()) throw ERLError("This writer was not told where the report's table lies on its pages.");
  FRows = 0;
  FInfo.clear();
  FInfoRead = false;
  BeginTable();
}

void TRLDataFilter::WritePage(TRLGraphicSurface* Page) {
  if (!FInfoRead) {
    FInfo = ReadTableInfo(Table, *Page);
    FInfoRead = true;
  }
  for (const TRLDataRow& Row : ReadTableRows(Table, *Page)) {
    AddRow(Row);
    ++FRows;
  }
}

void TRLDataFilter::CloseDocument() {
  if (FRows == 0 && FInfoRead) {
    AbandonTable();
    throw ERLError("No line of the report's table was found on the pages written.");
  }
  const int Pages = ReportPageCount;
  EndTable(FInfo.empty() && !FInfoRead ? std::vector<std::string>(Table.Info.size()) : FInfo, Pages);
}

// ---- UTF-8 -------------------------------------------------------------------

void AppendAnsiAsUtf8(std::string& Out, const std::string& Ansi) {
  struct TTable {
    char Bytes[256][4];
    uint8_t Length[256];
    TTable() {
      for (int I = 0; I < 256; ++I) {
        const char16_t U = AnsiCharToUnicode(static_cast<unsigned char>(I));
        char* B = Bytes[I];
        if (U < 0x80) {
          B[0] = static_cast<char>(U);
          Length[I] = 1;
        } else if (U < 0x800) {
          B[0] = static_cast<char>(0xC0 | (U >> 6));
          B[1] = static_cast<char>(0x80 | (U & 0x3F));
          Length[I] = 2;
        } else {
          B[0] = static_cast<char>(0xE0 | (U >> 12));
          B[1] = static_cast<char>(0x80 | ((U >> 6) & 0x3F));
          B[2] = static_cast<char>(0x80 | (U & 0x3F));
          Length[I] = 3;
        }
      }
    }
  };
  static const TTable T;
  for (unsigned char C : Ansi) {
    if (C < 0x80) {
      Out.push_back(static_cast<char>(C));
    } else {
      Out.append(T.Bytes[C], T.Length[C]);
    }
  }
}

// ---- CSV ---------------------------------------------------------------------

TRLCSVFilter::TRLCSVFilter() { DefaultExt = ".csv"; }

TRLCSVFilter::~TRLCSVFilter() { WaitForBackgroundRun(); }

void TRLCSVFilter::Put(const std::string& Utf8) {
  FBuffer += Utf8;
  if (FBuffer.size() >= (1 << 16)) {
    FFile->Stream().Write(FBuffer.data(), FBuffer.size());
    FBuffer.clear();
  }
}

void TRLCSVFilter::BeginTable() {
  if (DecimalSeparator) {
    FDecimal = DecimalSeparator;
  } else {
    const QString D = QLocale::system().decimalPoint();
    FDecimal = D.size() == 1 && D[0].unicode() < 0x80 ? static_cast<char>(D[0].unicode()) : '.';
  }
  // Where the decimal sign is a comma, spreadsheets there read ";" as the separator.
  FSeparator = FDecimal == ',' ? ';' : ',';
  FFile = std::make_unique<TRLAtomicFile>(FileName);
  FBuffer = "\xEF\xBB\xBF";
  TRLDataRow Header;
  for (const auto& C : Table.Columns) Header.push_back(TRLDataCell{C.Caption});
  AddRow(Header);
}

void TRLCSVFilter::AddRow(const TRLDataRow& Row) {
  std::string Line;
  for (size_t K = 0; K < Row.size(); ++K) {
    if (K) Line.push_back(FSeparator);
    const TRLDataCell& C = Row[K];
    if (C.IsNumber) {
      Line += NumberText(C.Scaled, C.Decimals, FDecimal);
    } else if (!C.Text.empty()) {
      // Every text quoted, so readers keep codes with leading zeros as texts.
      Line.push_back('"');
      for (char Ch : C.Text) {
        if (Ch == '"') Line.push_back('"');
        Line.push_back(Ch);
      }
      Line.push_back('"');
    }
  }
  Line.push_back('\n');
  std::string Utf8;
  Utf8.reserve(Line.size() + 8);
  AppendAnsiAsUtf8(Utf8, Line);
  Put(Utf8);
}

void TRLCSVFilter::EndTable(const std::vector<std::string>&, int) {
  FFile->Stream().Write(FBuffer.data(), FBuffer.size());
  FBuffer.clear();
  FFile->Commit();
  FFile.reset();
}

void TRLCSVFilter::AbandonTable() {
  FBuffer.clear();
  FFile.reset();  // removes the temporary file
}

}  // namespace folha
