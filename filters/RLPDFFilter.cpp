/*
 * Writes a PDF in one forward pass: text gathers in FOut, FlushOut moves it to a temporary file,
 * and CloseDocument commits that file to the target. The calls run OpenDocument, WritePage for the
 * pages, then CloseDocument or AbortDocument. Objects refer to one another by number, so a number
 * can be reserved before its object is written; BeginObject and BeginPlainObject record where the
 * object starts, and the cross-reference table is built from those offsets. Fonts and pictures
 * collect in FFonts and FImages while pages are written, and the shared resources object listing
 * them follows at the end. A failed write or page sets FFailed, after which CloseDocument discards
 * the file instead of committing it.
 */
#include "filters/RLPDFFilter.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "filters/RLPDFEmbed.h"
#include "filters/RLPDFFonts.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMetaVCL.h"
#include "pages/RLStream.h"
#include "pages/RLTextFace.h"

namespace folha {

namespace {

// The standard Type 1 fonts of PDF, which a viewer supplies itself. WriteFonts compares a font's
// name, with its spaces taken out, against this list; a match gets neither widths, nor a
// descriptor, nor an embedded program.
const char* const StandardFontNames[14] = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Symbol",      "Times-Roman",    "Times-Bold",        "Times-Italic",
    "Times-BoldItalic", "ZapfDingbats"};

// Folds A to Z alone, whatever the locale, so bytes above 127 in a font name compare exactly.
char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (LowerAscii(A[I]) != LowerAscii(B[I])) return false;
  return true;
}

// Digits of V (V >= 0) written backwards from End; returns the first digit.
char* UnsignedDigits(char* End, uint64_t V) {
  // The body runs at least once, so zero gives "0" and not an empty string. The largest 64-bit
  // value takes 20 digits, which the callers' buffers must have room for in front of End.
  do {
    *--End = static_cast<char>('0' + V % 10);
    V /= 10;
  } while (V != 0);
  return End;
}

// FormatNumber into Out (at least 32 bytes); returns the length.
size_t FormatNumberTo(char* Out, double X) {
  // Beyond this the scaled value no longer fits the integer path; page
  // coordinates never get there.
  if (!std::isfinite(X) || std::fabs(X) >= 1e14) {
    // snprintf returns the length the full text would have, which for a huge value is more than
    // the buffer holds, hence the limit of 31 characters below.
    int N = std::snprintf(Out, 32, "%.4f", X);
    if (N < 0) return 0;
    size_t Len = std::min<size_t>(static_cast<size_t>(N), 31);
    // Zeros are trimmed only behind a decimal point; in a whole number they carry value.
    if (std::memchr(Out, '.', Len)) {
      while (Len > 0 && Out[Len - 1] == '0') --Len;
      if (Len > 0 && Out[Len - 1] == '.') --Len;
    }
    return Len;
  }
  // Four decimals are kept as an integer: below 1e14 the scaled value stays under 1e18 and fits 64
  // bits. -12.5 becomes -125000, which splits into 12 and the fraction 5000.
  const long long Scaled = std::llround(X * 10000.0);  // halves away from zero
  const bool Negative = Scaled < 0;
  const uint64_t Abs = Negative ? static_cast<uint64_t>(-Scaled) : static_cast<uint64_t>(Scaled);
  uint64_t Frac = Abs % 10000;
  char Buf[32];
  char* End = Buf + sizeof Buf;
  char* P = End;
  if (Frac != 0) {
    // Dropping the fraction's trailing zeros must also lower the digit count, since leading zeros
    // are restored from it. 0.05 gives the fraction 500, cut to 5 with two digits left, so the
    // loop below writes "5", then "0", and the result is "0.05".
    int Digits = 4;
    while (Frac % 10 == 0) {
      Frac /= 10;
      --Digits;
    }
    for (int I = 0; I < Digits; ++I) {
      *--P = static_cast<char>('0' + Frac % 10);
      Frac /= 10;
    }
    *--P = '.';
  }
  P = UnsignedDigits(P, Abs / 10000);
  // The sign comes from the rounded value, so a tiny negative such as -0.00001 is written as "0"
  // and not "-0".
  if (Negative && Abs != 0) *--P = '-';
  const size_t Len = static_cast<size_t>(End - P);
  std::memcpy(Out, P, Len);
  return Len;
}

const uint16_t* CrcTable() {
  // Built on the first call and shared from then on; the language makes this initialisation run
  // once even when threads meet here.
  static const auto Table = [] {
    std::array<uint16_t, 256> T{};
    for (int I = 0; I < 256; ++I) {
      // The index sits in the high byte and is shifted out bit by bit, with 0x1021 mixed in
      // whenever a set bit leaves the top. Entry 0 is 0 and entry 1 is 0x1021.
      uint16_t V = static_cast<uint16_t>(I << 8);
      for (int Bit = 0; Bit < 8; ++Bit)
        V = static_cast<uint16_t>((V & 0x8000) ? (V << 1) ^ 0x1021 : V << 1);
      T[I] = V;
    }
    return T;
  }();
  return Table.data();
}

// S as a string literal's bytes: the delimiters and the backslash behind a
// backslash, controls and DEL as three octal digits, every other byte as it is.
// Runs of plain bytes go to Out in one piece.
void EscapeTo(std::string_view S, TRLByteBuffer& Out) {
  size_t Plain = 0;  // start of the run of bytes written as they are
  for (size_t I = 0; I < S.size(); ++I) {
    const char Ch = S[I];
    // Compared as unsigned: with a signed char, bytes from 128 up would be negative and be taken
    // for controls.
    const auto B = static_cast<unsigned char>(Ch);
    if (B >= 32 && B != 127 && Ch != '(' && Ch != ')' && Ch != '\\') continue;
    // Flushes the plain bytes before this one and restarts the run behind it. For "a(b" this
    // appends "a", then the escaped parenthesis, and the final Append after the loop brings "b".
    Out.Append(S.data() + Plain, I - Plain);
    Plain = I + 1;
    if (B >= 32 && B != 127) {
      const char Escaped[2] = {'\\', Ch};
      Out.Append(Escaped, 2);
    } else {
      // Three digits even for small values, so that a digit following in the text is not read as
      // part of the code: byte 10 becomes \012.
      const char Octal[4] = {'\\', static_cast<char>('0' + (B >> 6)), static_cast<char>('0' + ((B >> 3) & 7)),
                             static_cast<char>('0' + (B & 7))};
      Out.Append(Octal, 4);
    }
  }
  Out.Append(S.data() + Plain, S.size() - Plain);
}

}  // namespace

std::string RLCreatorText() {
  return "Folha v" + std::to_string(RLVersionMajor) + "." + std::to_string(RLVersionMinor) +
         " - Folha report pack";
}

const TRLPDFFilterDocumentInfo& DefaultDocumentInfo() {
  static const TRLPDFFilterDocumentInfo Info = [] {
    TRLPDFFilterDocumentInfo I;
    I.Creator = RLCreatorText();
    return I;
  }();
  return Info;
}

// ---- helpers ---------------------------------------------------------------

std::string TRLPDFFilter::FormatNumber(double X) {
  char Buf[32];
  return std::string(Buf, FormatNumberTo(Buf, X));
}

std::string TRLPDFFilter::OctalOf(int Value, int Digits) {
  std::string S;
  // A negative value wraps to its unsigned form, which also lets the shift loop reach zero.
  unsigned V = static_cast<unsigned>(Value);
  do {
    S.insert(S.begin(), static_cast<char>('0' + (V & 7)));
    V >>= 3;
  } while (V != 0);
  // Digits is a minimum width: 10 with three digits gives "012", while a longer number is not cut.
  if (static_cast<int>(S.size()) < Digits) S.insert(0, static_cast<size_t>(Digits) - S.size(), '0');
  return S;
}

std::string TRLPDFFilter::EscapeString(std::string_view S) {
  TRLByteBuffer R;
  EscapeTo(S, R);
  return R.Bytes();
}

uint16_t TRLPDFFilter::ImageChecksum(std::string_view S) {
  const uint16_t* T = CrcTable();
  // Starts from zero and shifts the next byte in at the bottom while the table entry of the byte
  // leaving the top is mixed in. The last two bytes therefore stand unreduced: "AB" gives 0x4142.
  // ImageNumberOf compares only sums made here, so any change must apply to both sides.
  uint16_t Crc = 0;
  for (const char Ch : S)
    Crc = static_cast<uint16_t>(((Crc << 8) | static_cast<unsigned char>(Ch)) ^ T[Crc >> 8]);
  return Crc;
}

// ---- construction ----------------------------------------------------------

TRLPDFFilter::TRLPDFFilter() : DocumentInfo(DefaultDocumentInfo()) {
  DefaultExt = ".pdf";
  FDisplayName = LS(LocaleStrings().LocalizePDFDocument);
}

// A background run still calls this filter's operations: let it end before the
// writer's own state goes.
TRLPDFFilter::~TRLPDFFilter() { WaitForBackgroundRun(); }

// ---- output ----------------------------------------------------------------

void TRLPDFFilter::FlushOut() {
  // Nothing pending is no error, even when no file is open.
  if (FOut.Empty()) return;
  if (!FFile) throw ERLError("PDF document is not open");
  // A failing write leaves nothing to finish: the run is over for this file.
  try {
    FFile->Stream().Write(FOut.Data(), FOut.Size());
  } catch (...) {
    FFailed = true;
    throw;
  }
  // Counted only once the write has succeeded, and before the buffer is emptied, so that the bytes
  // already sent are not lost from the position in the file.
  FFlushed += static_cast<int64_t>(FOut.Size());
  FOut.Clear();
}

void TRLPDFFilter::PutInt(int64_t V) {
  char Buf[24];
  char* End = Buf + sizeof Buf;
  const bool Negative = V < 0;
  // Negated as an unsigned number, because the smallest 64-bit integer has no positive
  // counterpart.
  char* P = UnsignedDigits(End, Negative ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V));
  if (Negative) *--P = '-';
  WriteText(std::string_view(P, static_cast<size_t>(End - P)));
}

void TRLPDFFilter::PutNumber(double X) {
  char Buf[32];
  WriteText(std::string_view(Buf, FormatNumberTo(Buf, X)));
}

void TRLPDFFilter::PutUnits(double V) {
  // Fractions, NaN, infinities and very large values take the general route; what is left is whole
  // and can be tripled without overflow.
  if (V != std::floor(V) || std::fabs(V) >= 1e15) {
    PutNumber(PointsOf(V));
    return;
  }
  // A unit is three quarters of a point, so whole units need no floating-point work: 5 gives 15
  // quarters, written as 3 and the remainder 3, "3.75"; -1 gives "-0.75".
  const int64_t Quarters = static_cast<int64_t>(V) * 3;  // points times 4
  const bool Negative = Quarters < 0;
  const uint64_t Abs = Negative ? 0 - static_cast<uint64_t>(Quarters) : static_cast<uint64_t>(Quarters);
  // Written in place: the sign, the whole points, the quarter.
  uint64_t Whole = Abs >> 2;
  // The digits are counted first because they are produced from the last to the first: P jumps
  // behind them, and D fills the gap backwards.
  size_t Digits = 1;
  for (uint64_t T = Whole; T >= 10; T /= 10) ++Digits;
  char* const Start = FOut.Room(32);
  char* P = Start;
  if (Negative) *P++ = '-';
  P += Digits;
  char* D = P;
  do {
    *--D = static_cast<char>('0' + Whole % 10);
    Whole /= 10;
  } while (Whole != 0);
  // The remainder of the division by four can only be 0, .25, .5 or .75, so no trailing zeros
  // arise.
  switch (Abs & 3) {
    case 1: *P++ = '.'; *P++ = '2'; *P++ = '5'; break;
    case 2: *P++ = '.'; *P++ = '5'; break;
    case 3: *P++ = '.'; *P++ = '7'; *P++ = '5'; break;
    default: break;
  }
  // The buffer grows by what was really written, not by the 32 bytes asked for. The flush has to
  // come after this, since Start points into the buffer.
  FOut.Commit(static_cast<size_t>(P - Start));
  if (FOut.Size() >= kFlushSize) FlushOut();
}

void TRLPDFFilter::PutPoint(double X, double Y) {
  PutX(X);
  WriteText(" ");
  PutY(Y);
}

void TRLPDFFilter::PutBox(const TRect& R) {
  // The operands of the "re" operator: the corner at Left and Bottom, then width and height. The
  // differences are taken as doubles so that extreme coordinates cannot overflow an integer.
  PutX(R.Left);
  WriteText(" ");
  PutY(R.Bottom);
  WriteText(" ");
  PutLength(static_cast<double>(R.Right) - R.Left);
  WriteText(" ");
  PutLength(static_cast<double>(R.Bottom) - R.Top);
}

void TRLPDFFilter::PutColor(const TRLMetaColor& C, std::string_view Op) {
  // The text of the last colour is kept, as neighbouring objects often share one. It holds the
  // numbers without the operator, so stroke and fill use the same entry: 255, 128, 0 gives "1
  // 0.502 0" for both.
  if (!(C == FColorOf)) {
    char Buf[32];
    FColorText.assign(Buf, FormatNumberTo(Buf, C.Red / 255.0));
    FColorText += ' ';
    FColorText.append(Buf, FormatNumberTo(Buf, C.Green / 255.0));
    FColorText += ' ';
    FColorText.append(Buf, FormatNumberTo(Buf, C.Blue / 255.0));
    FColorOf = C;
  }
  WriteText(FColorText);
  WriteLine(Op);
}

void TRLPDFFilter::PutEscaped(std::string_view S) {
  EscapeTo(S, FOut);
  if (FOut.Size() >= kFlushSize) FlushOut();
}

// ---- objects ---------------------------------------------------------------

int32_t TRLPDFFilter::NewObjectNumber() {
  // Numbers start at 1 and number N has its offset at index N - 1. The table grows ahead of need,
  // from 0 to 1024 to 3072 entries, and holds 0 for a number whose object has not been begun.
  ++FLastObjectNumber;
  if (static_cast<size_t>(FLastObjectNumber) > FObjectOffsets.size())
    FObjectOffsets.resize(FObjectOffsets.size() * 2 + 1024, 0);
  return FLastObjectNumber;
}

int32_t TRLPDFFilter::BeginObject(int32_t N) {
  // Zero asks for a new number; any other value must come from NewObjectNumber, as the offset
  // table is indexed without a check. The dictionary opened here is closed by EndObject or, for a
  // stream, by BeginStream.
  if (N == 0) N = NewObjectNumber();
  FObjectOffsets[static_cast<size_t>(N) - 1] = WritePos();
  PutInt(N);
  WriteLine(" 0 obj <<");
  return N;
}

void TRLPDFFilter::BeginPlainObject(int32_t N) {
  // For an object that is a bare value, such as a stream's length, and so has no dictionary to
  // open.
  FObjectOffsets[static_cast<size_t>(N) - 1] = WritePos();
  PutInt(N);
  WriteLine(" 0 obj");
}

int64_t TRLPDFFilter::BeginStream() {
  // Closes the dictionary that BeginObject opened, so all its keys must be written before. The
  // position returned is that of the first data byte.
  WriteLine(">>");
  WriteLine("stream");
  return WritePos();
}

int64_t TRLPDFFilter::EndStream() {
  // Taken before the keyword, so the difference from BeginStream's result is the length of the
  // data alone.
  const int64_t End = WritePos();
  WriteLine("endstream");
  WriteLine("endobj");
  return End;
}

void TRLPDFFilter::PutObjectRef(int32_t N) {
  PutInt(N);
  WriteText(" 0 R");
}

std::string TRLPDFFilter::PdfDateOfNow() const {
  // A valid CreationDate takes the place of the clock, which lets a caller get the same date text
  // on each run.
  const QDateTime When = CreationDate.isValid() ? CreationDate : QDateTime::currentDateTime();
  return "D:" + When.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
}

// ---- document --------------------------------------------------------------

void TRLPDFFilter::Discard() {
  FFile.reset();  // removes the temporary file; the target is left as it was
  // Bytes left pending would otherwise turn up at the head of the next document.
  FOut.Clear();
}

// Clears what an earlier document left, since one filter can write several, then writes the
// header, the information dictionary and the catalog. DocumentInfo is the caller's and is kept.
void TRLPDFFilter::OpenDocument() {
  Discard();
  if (PageStore) {
    DocumentWidth = PageStore->OrientedPixelWidth();
    DocumentHeight = PageStore->OrientedPixelHeight();
  }
  FImageFiles.clear();
  FImages.clear();
  FFonts.clear();
  FPageFonts.clear();
  FClips.clear();
  FObjectOffsets.clear();
  FPageObjects.clear();
  FLastObjectNumber = 0;
  FInfoObj = FCatalogObj = FPagesObj = FResourcesObj = 0;
  FFlushed = 0;
  FFailed = false;
  PageMode = pmRegular;
  FullPageMode = pmRegular;
  PageLayout = plRegular;
  ViewerOptions = 1 << voRegular;
  ForceASCII = false;
  FontEncoding = feWinAnsiEncoding;

  FFile = std::make_unique<TRLAtomicFile>(FileName);  // throws naming the file
  // Text is appended first and measured afterwards, so the buffer passes the flush size for a
  // moment; the extra room spares it from growing then.
  FOut.Reserve(kFlushSize + 4096);
  try {
    WriteLine("%PDF-1.2");

    FInfoObj = BeginObject(0);
    WriteText("/CreationDate(");
    WriteText(PdfDateOfNow());
    WriteLine(")");
    // Written as given: a value may carry escape sequences of its own.
    const std::pair<const char*, const std::string*> Info[] = {
        {"/Title(", &DocumentInfo.Title},     {"/Subject(", &DocumentInfo.Subject},
        {"/Author(", &DocumentInfo.Author},   {"/Keywords(", &DocumentInfo.KeyWords},
        {"/Creator(", &DocumentInfo.Creator}, {"/Producer(", &DocumentInfo.Producer}};
    for (const auto& [Key, Value] : Info) {
      if (Value->empty()) continue;
      WriteText(Key);
      WriteText(*Value);
      WriteLine(")");
    }
    EndObject();

    FCatalogObj = BeginObject(0);
    WriteLine("/Type/Catalog");
    // Only the number is needed here. The page tree itself lists all pages and so waits for
    // CloseDocument.
    FPagesObj = NewObjectNumber();
    WriteText("/Pages ");
    PutObjectRef(FPagesObj);
    NewLine();
    EndObject();

    // Reserved early because each page refers to it, while its content, the fonts and pictures, is
    // known only after the last page.
    FResourcesObj = NewObjectNumber();
  } catch (...) {
    // The protocol does not close a document whose opening failed.
    Discard();
    throw;
  }
}

// Nothing to do between pages: WritePage begins and finishes a page's objects by itself.
void TRLPDFFilter::AdvancePage() {}

void TRLPDFFilter::WritePage(TRLGraphicSurface* Page) {
  if (!FFile) throw ERLError("PDF document is not open");
  try {
    // Font entries are found by the surface's own name index, which means nothing on another
    // surface. Clips left open on the last page must not narrow the texts of this one.
    FPageFonts.clear();
  FClips.clear();
    const int Count = Page->ObjectCount();
    // Pictures go out before the page, because they are objects of their own and cannot be begun
    // inside its content stream. The number left in FExportTag is what WriteImageDraw reads later;
    // 0 means there is nothing to draw.
    for (int I = 0; I < Count; ++I)
      if (TRLImageObject* O = ObjectAs<TRLImageObject>(Page->Objects(I))) O->FExportTag = ImageNumberOf(O);

    const int32_t PageObj = BeginObject(0);
    FPageObjects.push_back(PageObj);
    WriteLine("/Type/Page");
    WriteText("/Parent ");
    PutObjectRef(FPagesObj);
    NewLine();
    WriteText("/Resources ");
    PutObjectRef(FResourcesObj);
    NewLine();
    WriteText("/MediaBox [ 0 0 ");
    PutLength(Page->FWidth);
    WriteText(" ");
    PutLength(Page->FHeight);
    WriteLine(" ]");
    // Both this number and the one for the length are reserved ahead, as the page refers to its
    // contents and the contents to a length that is unknown until the stream has ended.
    const int32_t ContentsObj = NewObjectNumber();
    WriteText("/Contents ");
    PutObjectRef(ContentsObj);
    NewLine();
    EndObject();
    const int32_t LengthObj = NewObjectNumber();

    BeginObject(ContentsObj);
    WriteText("/Length ");
    PutObjectRef(LengthObj);
    NewLine();
    const int64_t Start = BeginStream();

    // Kept in recorded order: later objects paint over earlier ones, and clip objects act on those
    // that follow them.
    for (int I = 0; I < Count; ++I) WriteObject(Page->Objects(I));

    const int64_t End = EndStream();
    // Output already flushed is not patched, so the length follows the stream as an object of its
    // own.
    BeginPlainObject(LengthObj);
    PutInt(End - Start);
    NewLine();
    EndPlainObject();
  } catch (...) {
    // Its objects are half in the file: no complete document can follow.
    FFailed = true;
    throw;
  }
}

void TRLPDFFilter::AbortDocument() { Discard(); }

void TRLPDFFilter::CloseDocument() {
  // A document already closed or aborted makes this call do nothing.
  if (!FFile) return;
  if (FFailed) {
    Discard();
    throw ERLError("PDF document has a page that could not be written: " + FileName);
  }
  try {
    // Has to wait for the last page, when the set of used characters is complete, and has to
    // precede the table below, since it takes new object numbers for descriptors and font
    // programs.
    WriteFonts();

    BeginObject(FResourcesObj);
    WriteLine("/ProcSet [ /PDF/Text/ImageB ]");
    WriteLine("/Font <<");
    for (size_t I = 0; I < FFonts.size(); ++I) {
      WriteText("/F");
      // The name must agree with the number FontNumberOf returned, the index plus one; the
      // pictures below are named by the same rule from FImages.
      PutInt(static_cast<int64_t>(I) + 1);
      WriteText(" ");
      PutObjectRef(FFonts[I].ObjectNumber);
      NewLine();
    }
    WriteLine(">>");
    WriteLine("/XObject <<");
    for (size_t K = 0; K < FImages.size(); ++K) {
      WriteText("/Image");
      PutInt(static_cast<int64_t>(K) + 1);
      WriteText(" ");
      PutObjectRef(FImages[K]);
      NewLine();
    }
    WriteLine(">>");
    EndObject();

    BeginObject(FPagesObj);
    WriteLine("/Type/Pages");
    WriteText("/Count ");
    PutInt(static_cast<int64_t>(FPageObjects.size()));
    NewLine();
    // A default that pages inherit; WritePage gives each page its own box, which takes precedence.
    WriteText("/MediaBox [ 0 0 ");
    PutLength(DocumentWidth);
    WriteText(" ");
    PutLength(DocumentHeight);
    WriteLine(" ]");
    WriteText("/Kids [ ");
    for (const int32_t P : FPageObjects) {
      PutObjectRef(P);
      WriteText(" ");
    }
    WriteLine("]");
    EndObject();

    const int64_t XRefOffset = WritePos();
    // A cross-reference entry holds ten digits: a larger file would be unreadable.
    if (XRefOffset > 9999999999LL) throw ERLError("PDF document too large: " + FileName);
    WriteLine("xref");
    WriteText("0 ");
    // One more than the last number, for the free entry 0 that heads the table.
    PutInt(static_cast<int64_t>(FLastObjectNumber) + 1);
    NewLine();
    WriteLine("0000000000 65535 f");
    // Runs over all numbers handed out, so a number that is reserved must also be begun, or its
    // entry would point to offset 0. An object at byte 1234 is listed as "0000001234 00000 n".
    for (int32_t N = 1; N <= FLastObjectNumber; ++N) {
      char Entry[32];
      std::snprintf(Entry, sizeof Entry, "%010lld 00000 n",
                    static_cast<long long>(FObjectOffsets[static_cast<size_t>(N) - 1]));
      WriteLine(Entry);
    }
    WriteLine("trailer");
    WriteLine("<<");
    WriteText("/Size ");
    PutInt(static_cast<int64_t>(FLastObjectNumber) + 1);
    NewLine();
    WriteText("/Root ");
    PutObjectRef(FCatalogObj);
    NewLine();
    WriteText("/Info ");
    PutObjectRef(FInfoObj);
    NewLine();
    WriteLine(">>");
    WriteLine("startxref");
    PutInt(XRefOffset);
    NewLine();
    WriteLine("%%EOF");

    // The trailer may still be in the buffer, so it has to reach the file before the commit.
    // Releasing the file last marks the document as closed.
    FlushOut();
    FFile->Commit();
    FFile.reset();
  } catch (...) {
    Discard();
    throw;
  }
}

// ---- fonts -----------------------------------------------------------------

int TRLPDFFilter::FontNumberOf(const std::string& Name, uint8_t Style) {
  // A font is known by its name, without regard to ASCII case, and its exact style. The number is
  // the index plus one and stays valid for the whole document, because entries are only added
  // until the next OpenDocument.
  for (size_t I = 0; I < FFonts.size(); ++I)
    if (FFonts[I].FontStyle == Style && SameText(FFonts[I].FontName, Name))
      return static_cast<int>(I) + 1;
  TRLPDFFilterFont F;
  F.FontName = Name;
  F.FontStyle = Style;
  // Reserved now and written by WriteFonts, when the characters used are known.
  F.ObjectNumber = NewObjectNumber();
  FFonts.push_back(std::move(F));
  return static_cast<int>(FFonts.size());
}

void TRLPDFFilter::WriteFonts() {
  for (size_t I = 0; I < FFonts.size(); ++I) {
    const TRLPDFFilterFont& F = FFonts[I];
    // Spaces would end a PDF name, so "Courier New" becomes "CourierNew".
    std::string BaseName;
    for (const char C : F.FontName)
      if (C != ' ') BaseName += C;
    BeginObject(F.ObjectNumber);
    bool Standard = false;
    for (const char* S : StandardFontNames)
      if (SameText(BaseName, S)) Standard = true;
    WriteText("/Type/Font/Subtype");
    int32_t Descriptor = 0;
    TRLMetaFontMetrics M;
    TRLFontSubset Subset;
    if (Standard) {
      WriteText("/Type1/Name/F");
      PutInt(static_cast<int64_t>(I) + 1);
      WriteText("/BaseFont/");
      WriteText(BaseName);
    } else {
      FontMetricsOf(F.FontName, F.FontStyle, M);
      // The style goes into the name as suffixes: "CourierNew" in bold with underline becomes
      // "CourierNew,Bold,Underline".
      const bool Bold = F.FontStyle & MetaFontStyleBold;
      const bool Italic = F.FontStyle & MetaFontStyleItalic;
      if (Bold && Italic)
        BaseName += ",BoldItalic";
      else if (Bold)
        BaseName += ",Bold";
      else if (Italic)
        BaseName += ",Italic";
      if (F.FontStyle & MetaFontStyleUnderline) BaseName += ",Underline";
      if (F.FontStyle & MetaFontStyleStrikeOut) BaseName += ",StrikeOut";
      if (EmbedFonts) {
        // The embedded program is the resolved face itself (bold or italic
        // already): it is named as a subset of that face.
        Subset = SubsetFontOf(F.FontName, F.FontStyle, F.Used);
        // The tag is made from the name with its suffixes, before the assignment replaces it, so
        // the styles of a family feed different input to it. The same name is used again in the
        // descriptor, where it has to match.
        BaseName = SubsetTag(BaseName, F.Used) + "+" +
                   (Subset.PostScriptName.empty() ? BaseName : Subset.PostScriptName);
      }
      WriteText("/TrueType/Name/F");
      PutInt(static_cast<int64_t>(I) + 1);
      WriteText("/BaseFont/");
      WriteLine(BaseName);
      WriteText("/FirstChar ");
      PutInt(M.FirstChar);
      NewLine();
      WriteText("/LastChar ");
      PutInt(M.LastChar);
      NewLine();
      WriteLine("/Widths [");
      // K counts the widths written and breaks the line after every 18; C is the character code,
      // masked so that it stays within the table.
      for (int C = M.FirstChar, K = 0; C <= M.LastChar; ++C, ++K) {
        if (K > 0 && K % 18 == 0) NewLine();
        PutInt(M.Widths[C & 255]);
        WriteText(" ");
      }
      NewLine();
      WriteLine("]");
      // The descriptor is only referred to here; it is written after EndObject, as one object
      // cannot be begun within another.
      Descriptor = NewObjectNumber();
      WriteText("/FontDescriptor ");
      PutObjectRef(Descriptor);
      NewLine();
    }
    WriteText("/Encoding/WinAnsiEncoding");
    NewLine();
    EndObject();
    if (!Standard) {
      BeginObject(Descriptor);
      WriteLine("/Type/FontDescriptor");
      WriteText("/FontName/");
      WriteLine(BaseName);
      WriteText("/Flags ");
      PutInt(M.Flags);
      NewLine();
      WriteText("/FontBBox [ ");
      PutInt(M.FontBBoxLeft);
      WriteText(" ");
      PutInt(M.FontBBoxBottom);
      WriteText(" ");
      PutInt(M.FontBBoxRight);
      WriteText(" ");
      PutInt(M.FontBBoxTop);
      WriteLine(" ]");
      const std::pair<const char*, int32_t> Lines[] = {
          {"/MissingWidth ", 0},        {"/StemV ", 73},
          {"/StemH ", 73},              {"/ItalicAngle ", M.ItalicAngle},
          {"/CapHeight ", M.CapHeight}, {"/XHeight ", M.XHeight},
          {"/Ascent ", M.Ascent},       {"/Descent ", M.Descent},
          {"/Leading ", M.Leading},     {"/MaxWidth ", M.MaxWidth},
          {"/AvgWidth ", M.AvgWidth}};
      for (const auto& [Key, Value] : Lines) {
        WriteText(Key);
        PutInt(Value);
        NewLine();
      }
      // Stays 0 when nothing was embedded, and the descriptor then names no font program.
      int32_t Program = 0;
      if (!Subset.Program.empty()) {
        Program = NewObjectNumber();
        WriteText("/FontFile2 ");
        PutObjectRef(Program);
        NewLine();
      }
      EndObject();
      if (Program) {
        // The font program as it is: binary, uncompressed.
        BeginObject(Program);
        WriteText("/Length ");
        // The size is known beforehand, so it stands here directly and not in an object of its
        // own. Both lengths are equal because no filter is applied.
        PutInt(static_cast<int64_t>(Subset.Program.size()));
        NewLine();
        WriteText("/Length1 ");
        PutInt(static_cast<int64_t>(Subset.Program.size()));
        NewLine();
        BeginStream();
        WriteText(Subset.Program);
        // This line break separates the data from the closing keyword and is not part of the
        // length given above.
        NewLine();
        EndStream();
      }
    }
  }
}

}  // namespace folha
