// SPDX-License-Identifier: GPL-3.0-or-later
#include "filters/RLDataTable.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <deque>
#include <charconv>
#include <map>
#include <optional>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"

namespace folha {

// The top edge must fit in both cases. An auto-sized control's other edges move with its text, so
// just the aligned one is compared: with Left 90 and Width 300, a right-aligned text must end at
// 390, a left-aligned one begin at 90.
bool TRLTextSlot::Matches(const TRect& R, int32_t BandTop) const {
  if (R.Top != BandTop + Top) return false;
  if (!AutoSize) return R.Left == Left && R.Right == Left + Width && R.Bottom == R.Top + Height;
  return RightAligned ? R.Right == Left + Width : R.Left == Left;
}

// Has a meaning only when IsNumber is set, since SetText leaves an earlier Number in place. Scaled
// 123450 with 2 decimals gives 1234.5.
double TRLDataCell::Value() const {
  return Shown ? static_cast<double>(Scaled) / std::pow(10.0, Decimals) : Number;
}

// Works from the right: the decimals, the sign before them, then the integer part. "-1.234,50"
// with 2 decimals gives -123450. Scaled is written on success only.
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
    // The shortest text is one digit, the decimal sign and the decimals ("0,50" for 2). The test
    // also keeps the unsigned subtractions below from wrapping.
    if (E - B < static_cast<size_t>(Decimals) + 2) return false;
    for (size_t I = E - static_cast<size_t>(Decimals); I < E; ++I)
      if (!Digit(Text[I])) return false;
    // Without this, "1234" with 2 decimals would lose its "2" as a decimal sign.
    if (Digit(Text[E - static_cast<size_t>(Decimals) - 1])) return false;
  }
  const size_t IntEnd = Decimals > 0 ? E - static_cast<size_t>(Decimals) - 1 : E;
  if (B >= IntEnd || !Digit(Text[B]) || !Digit(Text[IntEnd - 1])) return false;
  // The sign comes from the text, not from a locale. The same mark in the integer part is then
  // refused ("1,234,50"). With no decimals nothing is excluded, and "1.234" reads as 1234.
  const char Decimal = Decimals > 0 ? Text[IntEnd] : 0;
  int64_t V = 0;
  int Count = 0;
  for (size_t I = B; I < IntEnd; ++I) {
    const char C = Text[I];
    if (Digit(C)) {
      // Leading zeros count too. The limit also keeps V below 10^15, well inside int64_t.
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

// Scaled -123450 with 2 decimals first becomes -12345 with 1, then "-1234,5".
std::string NumberText(int64_t Scaled, int Decimals, char Decimal) {
  // Zero always divides evenly, so it ends as "0"; whole numbers keep their zeros because the loop
  // stops at 0 decimals.
  while (Decimals > 0 && Scaled % 10 == 0) {
    Scaled /= 10;
    --Decimals;
  }
  std::string Digits = std::to_string(Scaled < 0 ? -Scaled : Scaled);
  // Leaves at least one integer digit: 5 with 2 decimals is padded to "005" and printed as "0,05".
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

// One character of a locale's sign as Windows-1252 (a page's texts are in it):
// the narrow no-break space that some locales group with has no form there and
// is printed as the no-break space.
std::string AnsiSign(QString Sign) {
  if (Sign == QString(QChar(0x202F))) Sign = QString(QChar(0x00A0));
  return ToAnsi(Sign);
}

}  // namespace

QString LongTimeFormatWithoutZone(const QLocale& Locale) {
  const QString Format = Locale.timeFormat(QLocale::LongFormat);
  QString Out;
  bool Quoted = false;
  for (QChar C : Format) {
    if (C == QLatin1Char('\'')) Quoted = !Quoted;
    // Drops each zone letter, however many stand together; a "t" inside quotes is literal text and
    // stays.
    if (!Quoted && C == QLatin1Char('t')) continue;
    Out += C;
  }
  // And the brackets or comma that set the zone apart ("H:mm:ss (t)", "HH:mm:ss, t").
  // One a thread: pages laid out apart ask for the time on several at once.
  thread_local const QRegularExpression Leftovers(QStringLiteral("\\(\\s*\\)|\\[\\s*\\]|^[\\s,]+|[\\s,]+$"));
  // Removing "()" from "H:mm:ss ()" leaves a blank at the end, which simplified() takes off.
  return Out.remove(Leftovers).simplified();
}

// Collects plain digits with a "." and converts them at the end: "1.234,50" in a locale with
// decimal comma becomes "1234.50". Value is left alone on failure.
bool ReadLocaleNumber(const std::string& Text, int Decimals, const QLocale& Locale, double& Value) {
  struct TSigns {
    QLocale Locale;
    std::string Group, Decimal, Minus;
  };
  // Keeps the signs of the last locale used, since this runs once per text; each thread has its
  // own copy, so no lock is needed.
  thread_local std::optional<TSigns> Cache;
  if (!Cache || !(Cache->Locale == Locale))
    Cache = TSigns{Locale, AnsiSign(Locale.groupSeparator()), AnsiSign(Locale.decimalPoint()),
                   AnsiSign(Locale.negativeSign())};
  const TSigns& S = *Cache;
  std::string_view T(Text);
  std::string Digits;
  // An empty sign would match the start of any text and make every number negative. Signs are
  // compared as strings because they may be longer than one byte.
  const bool Negative = !S.Minus.empty() && T.substr(0, S.Minus.size()) == S.Minus;
  if (Negative) T.remove_prefix(S.Minus.size());
  auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
  // The integer part: 1 to 3 digits, then groups of a separator and three.
  size_t I = 0;
  while (I < T.size() && IsDigit(T[I]) && I < 3) Digits.push_back(T[I++]);
  if (Digits.empty() || (Digits.size() > 1 && Digits[0] == '0')) return false;
  if (I < T.size() && IsDigit(T[I])) return false;  // four digits without a separator
  // An empty separator would match everywhere and demand three more digits, refusing even "12".
  while (!S.Group.empty() && T.substr(I, S.Group.size()) == S.Group) {
    I += S.Group.size();
    for (int K = 0; K < 3; ++K, ++I)
      if (I >= T.size() || !IsDigit(T[I])) return false;
      else Digits.push_back(T[I]);
    if (I < T.size() && IsDigit(T[I])) return false;
  }
  // The test before the groups lets a lone "0" pass, so "0.123" with "." as separator has to be
  // caught here.
  if (Digits.size() > 1 && Digits[0] == '0') return false;
  if (Decimals > 0) {
    if (T.substr(I, S.Decimal.size()) != S.Decimal) return false;
    I += S.Decimal.size();
    // from_chars expects a point whatever the locale.
    Digits.push_back('.');
    for (int K = 0; K < Decimals; ++K, ++I)
      if (I >= T.size() || !IsDigit(T[I])) return false;
      else Digits.push_back(T[I]);
  }
  // Anything left over, even a blank, makes the text no number.
  if (I != T.size()) return false;
  double V = 0;
  const auto [P, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), V);
  if (Ec != std::errc() || P != Digits.data() + Digits.size() || !std::isfinite(V)) return false;
  Value = Negative ? -V : V;
  return true;
}

// Precision 15 hides binary noise in the last digits. Infinities and NaN would come out as words,
// so AddRow tests for a finite value first.
std::string GeneralNumberText(double Value, char Decimal) {
  char Buf[64];
  const auto [P, Ec] = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::general, 15);
  std::string Out(Buf, Ec == std::errc() ? P : Buf);
  for (char& C : Out) {
    if (C == '.') C = Decimal;
    else if (C == 'e') C = 'E';
  }
  return Out;
}

namespace {

// The display texts of a page's text objects (references resolved only where a
// text has them).
struct TPageText {
  // Text points into the object's own FText or into a string held by Expanded, so both the page
  // and that deque must outlive it.
  const TRLTextObject* Object;
  std::string_view Text;
};

std::vector<TPageText> TextsOf(const TRLGraphicSurface& Page, std::deque<std::string>& Expanded) {
  std::vector<TPageText> Out;
  for (const auto& Obj : Page.FObjects) {
    const TRLTextObject* T = ObjectAs<TRLTextObject>(static_cast<const TRLGraphicObject*>(Obj.get()));
    if (!T) continue;
    std::string_view D = T->FText;
    // A deque does not move its elements when it grows; in a vector, the views taken earlier would
    // dangle.
    if (D.find('{') != std::string_view::npos) D = Expanded.emplace_back(T->GetDisplayText());
    Out.push_back({T, D});
  }
  return Out;
}

// Lines by their band's top: found where a fixed-size column's text lies.
template <class TLine>
std::map<int32_t, TLine> LinesOf(const TRLDataTable& Table, const std::vector<TPageText>& Texts, const TLine& Empty) {
  // The map is ordered by band top, which gives ReadTableRows its rows from top to bottom.
  std::map<int32_t, TLine> Lines;
  for (const auto& T : Texts)
    for (const auto& C : Table.Columns)
      if (!C.Slot.AutoSize) {
        // Assumes the text belongs to this column and works back to the band: a text at 516 in a
        // slot with Top 2 puts the band at 514. Matches then decides by the other edges.
        const int32_t BandTop = T.Object->FBoundsRect.Top - C.Slot.Top;
        if (C.Slot.Matches(T.Object->FBoundsRect, BandTop)) Lines.try_emplace(BandTop, Empty);
      }
  return Lines;
}

}  // namespace

std::vector<std::pair<const TRLTextObject*, int>> NumberTextsOf(const TRLDataTable& Table,
                                                                const TRLGraphicSurface& Page) {
  std::deque<std::string> Expanded;
  const std::vector<TPageText> Texts = TextsOf(Page, Expanded);
  // Only the keys matter here; the bool is a filler.
  const std::map<int32_t, bool> Lines = LinesOf(Table, Texts, true);
  std::vector<std::pair<const TRLTextObject*, int>> Out;
  for (const auto& T : Texts)
    for (const TRLDataColumn& C : Table.Columns)
      if (C.Number && Lines.count(T.Object->FBoundsRect.Top - C.Slot.Top) &&
          C.Slot.Matches(T.Object->FBoundsRect, T.Object->FBoundsRect.Top - C.Slot.Top)) {
        // The first number column that fits takes the text, and the break keeps it from being
        // listed twice.
        Out.emplace_back(T.Object, C.Decimals);
        break;
      }
  return Out;
}

std::vector<TRLDataRow> ReadTableRows(const TRLDataTable& Table, TRLGraphicSurface& Page) {
  std::deque<std::string> Expanded;
  const std::vector<TPageText> Texts = TextsOf(Page, Expanded);
  // Every line starts with one empty cell per column, so a column without text still holds its
  // place in the row.
  std::map<int32_t, TRLDataRow> Lines = LinesOf(Table, Texts, TRLDataRow(Table.Columns.size()));
  for (const auto& T : Texts)
    for (size_t K = 0; K < Table.Columns.size(); ++K) {
      const TRLDataColumn& C = Table.Columns[K];
      auto It = Lines.find(T.Object->FBoundsRect.Top - C.Slot.Top);
      // Auto-sized columns can fill a line found by a fixed-size one, but cannot start one.
      if (It == Lines.end() || !C.Slot.Matches(T.Object->FBoundsRect, It->first)) continue;
      TRLDataCell& Cell = It->second[K];
      const std::string Ansi(T.Text);
      // A text in a number column that does not read as a number is kept as a text cell, so
      // nothing printed is lost.
      Cell.IsNumber = Cell.Shown = C.Number && ReadShownNumber(Ansi, C.Decimals, Cell.Scaled);
      Cell.Decimals = C.Decimals;
      Cell.Text.clear();
      if (!Cell.IsNumber) AppendAnsiAsUtf8(Cell.Text, Ansi);
    }
  std::vector<TRLDataRow> Rows;
  Rows.reserve(Lines.size());
  for (auto& [Top, Row] : Lines) Rows.push_back(std::move(Row));
  return Rows;
}

std::vector<TRLInfoValue> ReadTableInfo(const TRLDataTable& Table, TRLGraphicSurface& Page) {
  std::deque<std::string> Expanded;
  const std::vector<TPageText> Texts = TextsOf(Page, Expanded);
  std::vector<TRLInfoValue> Out;
  for (const auto& I : Table.Info) {
    std::string Value;
    for (const auto& S : I.Slots)
      for (const auto& T : Texts)
        if (!T.Text.empty() && S.Matches(T.Object->FBoundsRect, 0)) {
          // The blank goes in only between texts found, so an empty slot adds none.
          if (!Value.empty()) Value += ' ';
          Value += T.Text;
          break;
        }
    TRLInfoValue V;
    AppendAnsiAsUtf8(V.Text, Value);
    // As the report printed them: the locale's short date and long time.
    const QLocale L;
    // If the parse below fails, When stays invalid and the entry still has its text.
    const QString Q = QString::fromStdString(V.Text);
    if (I.Kind == ikDate) {
      const QDate D = L.toDate(Q, QLocale::ShortFormat);
      if (D.isValid()) V.When = QDateTime(D, QTime(0, 0));
    } else if (I.Kind == ikTime) {
      const QTime T = L.toTime(Q, LongTimeFormatWithoutZone(L));
      // QDateTime needs a day, so a fixed one is used; only the time of day comes from the page.
      if (T.isValid()) V.When = QDateTime(QDate(1899, 12, 31), T);
    }
    Out.push_back(std::move(V));
  }
  return Out;
}

// ---- the filter ------------------------------------------------------------

void TRLDataFilter::OpenDocument() {
  if (Table.Empty()) throw ERLInternalError("This writer was not told where the report's table lies on its pages.");
  // The state is cleared so that the same filter can run again: with FInfoRead still set, the
  // title block of the previous run would be written.
  FRows = 0;
  FInfo.clear();
  FInfoRead = false;
  FFieldRun = false;
  FPagesWritten = 0;
  BeginTable();
}

void TRLDataFilter::WriteRows(const std::function<bool(TRLDataRow& Row)>& Next,
                              const std::vector<TRLInfoValue>& Info, int Pages) {
  if (Table.FieldColumns.empty())
    throw ERLInternalError("This writer was not told which fields make the report's table.");
  // Set before BeginTable, because Columns() consults it when the header is written.
  FFieldRun = true;
  // Clears the flag on every way out. It is declared outside the try block, so AbandonTable still
  // sees the flag set.
  struct TRestore {
    bool& Flag;
    ~TRestore() { Flag = false; }
  } Restore{FFieldRun};
  FRows = 0;
  try {
    BeginTable();
    // One row is reused for all calls: a cell that Next does not set keeps the value of the row
    // before.
    TRLDataRow Row(Table.FieldColumns.size());
    while (Next(Row)) {
      AddRow(Row);
      ++FRows;
    }
    // Inside the try block, so a failure while finishing the file also abandons it.
    EndTable(Info, Pages);
  } catch (...) {
    AbandonTable();
    throw;
  }
}

void TRLDataFilter::WritePage(TRLGraphicSurface* Page) {
  ++FPagesWritten;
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
  // Pages were read but no detail line matched: an error, not an empty table. A run with no pages
  // at all goes on to EndTable.
  if (FRows == 0 && FInfoRead) {
    AbandonTable();
    throw ERLError(RLMsg(TRLMsg::DataTableNotFound));
  }
  // Without pages, EndTable still gets one blank value per Info entry.
  EndTable(FInfo.empty() && !FInfoRead ? std::vector<TRLInfoValue>(Table.Info.size()) : FInfo, FPagesWritten);
}

// ---- UTF-8 -------------------------------------------------------------------

void AppendAnsiAsUtf8(std::string& Out, const std::string& Ansi) {
  // Built once, on first use. No Windows-1252 character needs more than three bytes.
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
          // "é" (U+00E9) becomes C3 A9.
          B[0] = static_cast<char>(0xC0 | (U >> 6));
          B[1] = static_cast<char>(0x80 | (U & 0x3F));
          Length[I] = 2;
        } else {
          // The euro sign (U+20AC) becomes E2 82 AC.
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

// Must wait here and not in a base destructor: by then this class's members and overrides would be
// gone while the worker may still use them.
TRLCSVFilter::~TRLCSVFilter() { WaitForBackgroundRun(); }

void TRLCSVFilter::Put(const std::string& Utf8) {
  FBuffer += Utf8;
  // Tested after appending, so the buffer can pass 64 KiB by part of a line; EndTable writes what
  // remains.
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
    // FDecimal holds one byte, so a longer or non-ASCII sign falls back to a point.
    FDecimal = D.size() == 1 && D[0].unicode() < 0x80 ? static_cast<char>(D[0].unicode()) : '.';
  }
  // Where the decimal sign is a comma, spreadsheets there read ";" as the separator.
  FSeparator = FDecimal == ',' ? ';' : ',';
  FFile = std::make_unique<TRLAtomicFile>(FileName);
  FBuffer = "\xEF\xBB\xBF";
  std::string Header;
  for (const auto& C : Columns()) {
    // Every caption adds at least its quotes, so an empty Header means the first column.
    if (!Header.empty()) Header.push_back(FSeparator);
    Header.push_back('"');
    AppendAnsiAsUtf8(Header, C.Caption);
    Header.push_back('"');
  }
  Header.push_back('\n');
  Put(Header);
}

void TRLCSVFilter::AddRow(const TRLDataRow& Row) {
  // A member, so its memory is reused from row to row.
  std::string& Line = FLine;
  Line.clear();
  for (size_t K = 0; K < Row.size(); ++K) {
    if (K) Line.push_back(FSeparator);
    const TRLDataCell& C = Row[K];
    // A number that is infinite or NaN leaves the cell empty, as an empty text does; the
    // separators keep the columns in place.
    if (C.IsNumber) {
      if (C.Shown) Line += NumberText(C.Scaled, C.Decimals, FDecimal);
      else if (std::isfinite(C.Number)) Line += GeneralNumberText(C.Number, FDecimal);
    } else if (!C.Text.empty()) {
      // Every text quoted, so readers keep codes with leading zeros as texts.
      Line.push_back('"');
      const char First = C.Text[0];
      if (First == '=' || First == '+' || First == '-' || First == '@' || First == '\t' || First == '\r')
        Line.push_back('\'');  // read as the text it is, not as a formula
      for (char Ch : C.Text) {
        // A quote inside a text is doubled: a"b is written as "a""b".
        if (Ch == '"') Line.push_back('"');
        Line.push_back(Ch);
      }
      Line.push_back('"');
    }
  }
  Line.push_back('\n');
  Put(Line);
}

void TRLCSVFilter::EndTable(const std::vector<TRLInfoValue>&, int) {
  // The rest of the buffer must reach the stream before Commit, or the end of the table would be
  // missing.
  FFile->Stream().Write(FBuffer.data(), FBuffer.size());
  FBuffer.clear();
  FFile->Commit();
  FFile.reset();
}

// Resetting an empty pointer does nothing, so this may be called with no table begun or twice in a
// row.
void TRLCSVFilter::AbandonTable() {
  FBuffer.clear();
  FFile.reset();  // removes the temporary file
}

}  // namespace folha
