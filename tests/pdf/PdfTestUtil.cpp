// SPDX-License-Identifier: GPL-3.0-or-later
#include "PdfTestUtil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <stdexcept>

#include "pages/RLError.h"

namespace folha::pdftest {

bool FileExists(const std::string& Path) { return QFile::exists(QString::fromStdString(Path)); }

// Hidden entries are listed too, so a leftover dot file shows up in a test that compares the
// directory's contents.
std::vector<std::string> ListDir(const std::string& Dir) {
  std::vector<std::string> R;
  const QStringList Names =
      QDir(QString::fromStdString(Dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& N : Names) R.push_back(N.toStdString());
  return R;
}

bool HaveTool(const char* Program) {
  return !QStandardPaths::findExecutable(QString::fromLatin1(Program)).isEmpty();
}

// The first line starting with Key and its colon wins: "Pages" turns "Pages:   3" into "3" and
// does not match "Page size:". A key present without a value gives an empty string, not "(none)".
std::string InfoField(const std::string& Out, const std::string& Key) {
  for (const QString& Line : QString::fromStdString(Out).split(QLatin1Char('\n')))
    if (Line.startsWith(QString::fromStdString(Key + ":")))
      return Line.mid(static_cast<qsizetype>(Key.size()) + 1).trimmed().toStdString();
  return "(none)";
}

void ExpectValidPdf(const std::string& Path) {
  // ASSERT_TRUE returns from this helper only; the calling test goes on after the failure is
  // recorded.
  ASSERT_TRUE(HaveTool("qpdf")) << "qpdf is not installed (scripts/packages.d/test-readers.txt)";
  const TToolResult R = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(Path)});
  // 0: no errors or warnings; 3: warnings only, which we do not accept either.
  EXPECT_EQ(R.ExitCode, 0) << Path << "\n" << R.Out << R.Err;
}

std::unique_ptr<TRLGraphicSurface> NewPage(const std::function<void(TRLGraphicSurface&)>& Build) {
  auto S = std::make_unique<TRLGraphicSurface>();
  // A4 at 96 dots per inch: 210 mm / 25.4 * 96 is about 794, and 297 mm gives about 1123.
  S->FWidth = 794;
  S->FHeight = 1123;
  S->Open();
  Build(*S);
  S->Close();
  return S;
}

TStore::TStore() : Storage(new TRLGraphicStorage(&Owner)) {
  // A4 portrait, as the report sets it.
  Storage->SetOrientation(MetaOrientationPortrait);
  Storage->SetPaperWidth(210);
  Storage->SetPaperHeight(297);
}
TStore::~TStore() { delete Storage; }

TPdfWriter::TPdfWriter() {
  Filter.ShowProgress = false;
  // A fixed instant keeps the clock out of the written bytes, so runs can be compared.
  Filter.CreationDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
}

std::string TPdfWriter::Run(TStore& Store, const std::string& Path) {
  Filter.FileName = Path;
  if (Store.Storage->PageCount() == 0) {
    // FilterPages refuses a range without pages; the writer itself still makes
    // a complete document of none.
    Filter.PageStore = Store.Storage;
    Filter.OpenDocument();
    Filter.CloseDocument();
    // FilterPages is bypassed here, so the store is set by hand and cleared again; Filter must not
    // keep a pointer to a store that the test may destroy first.
    Filter.PageStore = nullptr;
  } else {
    Filter.FilterPages(Store.Storage, 1, -1, false);
  }
  return ReadFile(Path);
}

namespace {

// Reads digits from Pos and leaves Pos on the first character that is not one. Leading zeros are
// fine ("0000000017" is 17); without a digit the result is 0 and Pos stays put.
int64_t ParseInt(const std::string& S, size_t& Pos) {
  int64_t V = 0;
  while (Pos < S.size() && S[Pos] >= '0' && S[Pos] <= '9') V = V * 10 + (S[Pos++] - '0');
  return V;
}

}  // namespace

TPdfFile::TPdfFile(std::string B) : Bytes(std::move(B)) {
  const size_t SX = Bytes.rfind("startxref\r\n");
  if (SX == std::string::npos) throw std::runtime_error("no startxref");
  size_t P = SX + 11;
  StartXRef = ParseInt(Bytes, P);
  P = static_cast<size_t>(StartXRef);
  // An offset past the end of the file makes compare throw std::out_of_range instead of this
  // error.
  if (Bytes.compare(P, 6, "xref\r\n") != 0) throw std::runtime_error("startxref does not point at xref");
  P += 6;
  if (Bytes.compare(P, 2, "0 ") != 0) throw std::runtime_error("bad xref subsection");
  P += 2;
  // The count includes object 0, so a Size of 4 yields offsets for objects 1 to 3.
  const int64_t Size = ParseInt(Bytes, P);
  P += 2;  // CR LF
  P += 20;  // the free entry of object 0
  for (int64_t N = 1; N < Size; ++N) {
    // Entries are exactly 20 bytes long. Parsing moves the copy Q, so P can step by whole entries.
    size_t Q = P;
    Offsets.push_back(ParseInt(Bytes, Q));
    P += 20;
  }
}

// The first "endobj" line after the offset ends the object, so stream data must not contain one.
// The 8 keeps that line in the result. Offset throws for object 0 or a number beyond the table.
std::string TPdfFile::Object(int N) const {
  const size_t Start = static_cast<size_t>(Offset(N));
  const size_t End = Bytes.find("endobj\r\n", Start);
  if (End == std::string::npos) return {};
  return Bytes.substr(Start, End + 8 - Start);
}

std::string TPdfFile::StreamOf(int N) const {
  const std::string O = Object(N);
  const size_t S = O.find(">>\r\nstream\r\n");
  // Searching from the back keeps data that itself contains "endstream" whole. The data comes back
  // as stored, with no stream filter undone.
  const size_t E = O.rfind("endstream\r\n");
  if (S == std::string::npos || E == std::string::npos) return {};
  return O.substr(S + 12, E - (S + 12));
}

std::vector<int> TPdfFile::Kids() const {
  // The page tree is object 3.
  const std::string Tree = Object(3);
  std::vector<int> R;
  size_t P = Tree.find("/Kids [ ");
  if (P == std::string::npos) return R;
  P += 8;
  // In "[ 4 0 R 7 0 R ]", reading 4 stops at the space after it, and 5 more characters land on 7;
  // after 7 they land on the bracket, which ends the loop.
  while (P < Tree.size() && Tree[P] != ']') {
    R.push_back(static_cast<int>(ParseInt(Tree, P)));
    P += 5;  // " 0 R "
  }
  return R;
}

std::string TPdfFile::PageContent(int Index) const {
  // An Index outside the page tree throws std::out_of_range.
  const std::string Page = Object(Kids().at(static_cast<size_t>(Index)));
  size_t P = Page.find("/Contents ");
  if (P == std::string::npos) return {};
  P += 10;
  return StreamOf(static_cast<int>(ParseInt(Page, P)));
}

// A final CR LF adds no empty line, but blank lines inside count: "a", "", "b" come from
// "a\r\n\r\nb". A lone LF stays within its line.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> R;
  size_t P = 0;
  while (P < Text.size()) {
    size_t E = Text.find("\r\n", P);
    if (E == std::string::npos) {
      R.push_back(Text.substr(P));
      break;
    }
    R.push_back(Text.substr(P, E - P));
    P = E + 2;
  }
  return R;
}

bool HasLines(const std::string& Haystack, const std::vector<std::string>& Needle) {
  const std::vector<std::string> L = Lines(Haystack);
  if (Needle.empty()) return true;
  // Adding on the left avoids an unsigned wraparound when Needle has more lines than the text.
  for (size_t I = 0; I + Needle.size() <= L.size(); ++I) {
    bool All = true;
    for (size_t J = 0; J < Needle.size() && All; ++J) All = L[I + J] == Needle[J];
    if (All) return true;
  }
  return false;
}

// Needle must not be empty: the search advances by its length, so it would find the same place
// forever. "aa" occurs twice in "aaaa".
int Count(const std::string& Haystack, const std::string& Needle) {
  int N = 0;
  for (size_t P = Haystack.find(Needle); P != std::string::npos; P = Haystack.find(Needle, P + Needle.size())) ++N;
  return N;
}

void BuildInventoryPage(TRLGraphicSurface& S, int PageNo, int Rows) {
  S.Pen().Color = clBlack;
  S.Pen().Width = 1;
  S.Brush().Color = 0xEAEAEA;  // light grey (234, 234, 234)
  S.Polygon({{38, 38}, {756, 38}, {756, 90}, {38, 90}});
  S.Brush().Style = bsClear;

  S.Font().Name = "Verdana";
  S.Font().SetSize(9);
  S.Font().Style = fsBold;
  S.Font().Color = clBlack;
  S.TextRectEx(Rect(44, 44, 400, 60), 44, 44, "Relat\xF3rios Gerenciais ", MetaTextAlignmentLeft,
               MetaTextLayoutTop, MetaTextFlagAutoSize);
  // The literal is split because a hex escape takes every hex digit that follows, and the "d" of
  // "digo" is one.
  S.TextRectEx(Rect(44, 70, 120, 86), 44, 70, "C\xF3" "digo", MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
  S.TextRectEx(Rect(130, 70, 460, 86), 130, 70, "Descri\xE7\xE3o", MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
  S.TextRectEx(Rect(600, 70, 740, 86), 600, 70, "Custo", MetaTextAlignmentRight, MetaTextLayoutTop, 0);

  S.Font().SetSize(7);
  S.Font().Style = 0;
  // Rows are 14 high from 100 down, so 73 of them end at 1122, the most that fit a page 1123 high.
  S.SetClipRect(Rect(38, 100, 756, 100 + Rows * 14));
  for (int R = 0; R < Rows; ++R) {
    const int Y = 100 + R * 14;
    // Page 2's first row gets "2-1", hence the texts "P2-1" and "Produto 2-1", so a text found in
    // the output identifies its page and row.
    const std::string N = std::to_string(PageNo) + "-" + std::to_string(R + 1);
    S.TextRectEx(Rect(44, Y, 120, Y + 14), 44, Y, "P" + N, MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
    S.TextRectEx(Rect(130, Y, 460, Y + 14), 130, Y, "Produto " + N, MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
    S.TextRectEx(Rect(600, Y, 740, Y + 14), 600, Y, std::to_string(R + 1) + ",50", MetaTextAlignmentRight,
                 MetaTextLayoutTop, 0);
  }
  S.ResetClipRect();
}

}  // namespace folha::pdftest
