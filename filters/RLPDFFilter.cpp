// SPDX-License-Identifier: GPL-3.0-or-later
#include "filters/RLPDFFilter.h"

#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdio>

#include "filters/RLPDFContent.h"
#include "filters/RLPDFEmbed.h"
#include "filters/RLPDFFonts.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLMetaVCL.h"
#include "pages/RLStream.h"

namespace folha {

namespace {

// Turns prepared pages into a PDF file: numbered objects first, then the cross-reference table
// that gives their byte offsets. Output gathers in FOut and goes to an atomic file in large
// pieces, and each object's offset is noted as the object begins. OpenDocument must come first,
// then the pages in order, then CloseDocument. Pages add to the document's lists of fonts,
// pictures and page objects; closing writes the fonts, the shared resources and the page tree from
// those lists. A failed page or flush sets FFailed, and closing then discards the file instead of
// committing it.
const char* const StandardFontNames[14] = {
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Symbol",      "Times-Roman",    "Times-Bold",        "Times-Italic",
    "Times-BoldItalic", "ZapfDingbats"};

char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

// Folds ASCII letters only: bytes above 127 must match exactly, whatever the locale.
bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (LowerAscii(A[I]) != LowerAscii(B[I])) return false;
  return true;
}

// CRC-16 remainders for the polynomial 0x1021, high bit first. For index 1, seven shifts take
// 0x0100 to 0x8000, and the eighth drops the top bit and leaves 0x1021. The table is a
// function-local static, so its first use is safe to race from threads that encode pages side by
// side.
const uint16_t* CrcTable() {
  static const auto Table = [] {
    std::array<uint16_t, 256> T{};
    for (int I = 0; I < 256; ++I) {
      uint16_t V = static_cast<uint16_t>(I << 8);
      for (int Bit = 0; Bit < 8; ++Bit)
        V = static_cast<uint16_t>((V & 0x8000) ? (V << 1) ^ 0x1021 : V << 1);
      T[I] = V;
    }
    return T;
  }();
  return Table.data();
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
  TRLByteBuffer R;
  pdfout::Number(R, X);
  return R.Bytes();
}

// Digits is a minimum width: shorter results are padded with zeros, longer ones kept whole. For 10
// and 3 digits the loop puts 2, then 1 in front of it, giving "12", padded to "012". The do loop
// makes zero give one digit.
std::string TRLPDFFilter::OctalOf(int Value, int Digits) {
  std::string S;
  unsigned V = static_cast<unsigned>(Value);
  do {
    S.insert(S.begin(), static_cast<char>('0' + (V & 7)));
    V >>= 3;
  } while (V != 0);
  if (static_cast<int>(S.size()) < Digits) S.insert(0, static_cast<size_t>(Digits) - S.size(), '0');
  return S;
}

std::string TRLPDFFilter::EscapeString(std::string_view S) {
  TRLByteBuffer R;
  pdfout::Escaped(R, S);
  return R.Bytes();
}

// The data byte enters at the low end and the byte leaving at the top picks the table entry, with
// no zero bytes appended at the end. Two bytes therefore come out as themselves: "AB" gives
// 0x4142. Other CRC-16 routines may give other values for the same data, so sums compared with
// each other must all come from here.
uint16_t TRLPDFFilter::ImageChecksum(std::string_view S) {
  const uint16_t* T = CrcTable();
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
  if (FOut.Empty()) return;
  if (!FFile) throw ERLInternalError("PDF document is not open");
  // A failing write leaves nothing to finish: the run is over for this file.
  try {
    FFile->Stream().Write(FOut.Data(), FOut.Size());
  } catch (...) {
    FFailed = true;
    throw;
  }
  // Counted and cleared only once the write has returned, so FFlushed stays the file offset at
  // which the bytes still in FOut begin.
  FFlushed += static_cast<int64_t>(FOut.Size());
  FOut.Clear();
}

// Appends first and flushes afterwards, so FOut can pass kFlushSize by the length of one number.
void TRLPDFFilter::PutInt(int64_t V) {
  pdfout::Int(FOut, V);
  if (FOut.Size() >= kFlushSize) FlushOut();
}

void TRLPDFFilter::PutUnits(double V) {
  pdfout::Units(FOut, V);
  if (FOut.Size() >= kFlushSize) FlushOut();
}

// ---- objects ---------------------------------------------------------------

int32_t TRLPDFFilter::NewObjectNumber() {
  ++FLastObjectNumber;
  if (static_cast<size_t>(FLastObjectNumber) > FObjectOffsets.size())
    FObjectOffsets.resize(FObjectOffsets.size() * 2 + 1024, 0);
  return FLastObjectNumber;
}

// Pass 0 for a fresh number, or one that NewObjectNumber gave out earlier. The offset is noted
// before the number is written, because a cross-reference entry must point at the object's first
// digit. The dictionary is left open for the caller's keys.
int32_t TRLPDFFilter::BeginObject(int32_t N) {
  if (N == 0) N = NewObjectNumber();
  FObjectOffsets[static_cast<size_t>(N) - 1] = WritePos();
  PutInt(N);
  WriteLine(" 0 obj <<");
  return N;
}

// For an object whose value is no dictionary, here the lengths of streams. N must have been taken
// already: 0 would index before the table.
void TRLPDFFilter::BeginPlainObject(int32_t N) {
  FObjectOffsets[static_cast<size_t>(N) - 1] = WritePos();
  PutInt(N);
  WriteLine(" 0 obj");
}

// Closes the dictionary BeginObject opened, so its last key must be written by now. The result is
// the offset of the first data byte, from which callers work out the stream's length.
int64_t TRLPDFFilter::BeginStream() {
  WriteLine(">>");
  WriteLine("stream");
  return WritePos();
}

// The end is taken before the keyword, so End minus the start given by BeginStream counts the data
// alone. This closes the object too: no EndObject follows.
int64_t TRLPDFFilter::EndStream() {
  const int64_t End = WritePos();
  WriteLine("endstream");
  WriteLine("endobj");
  return End;
}

void TRLPDFFilter::PutObjectRef(int32_t N) {
  PutInt(N);
  WriteText(" 0 R");
}

// A valid CreationDate takes the place of the clock, which keeps this field the same from one run
// to the next. The time carries no zone offset.
std::string TRLPDFFilter::PdfDateOfNow() const {
  const QDateTime When = CreationDate.isValid() ? CreationDate : QDateTime::currentDateTime();
  return "D:" + When.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
}

// ---- document --------------------------------------------------------------

void TRLPDFFilter::Discard() {
  FFile.reset();  // removes the temporary file; the target is left as it was
  FOut.Clear();
}

void TRLPDFFilter::OpenDocument() {
  Discard();
  // Without a page store the width and height set beforehand stay in force. They must be settled
  // before a page is prepared, since the encoder measures y from DocumentHeight.
  if (PageStore) {
    DocumentWidth = PageStore->OrientedPixelWidth();
    DocumentHeight = PageStore->OrientedPixelHeight();
  }
  FImageFiles.clear();
  FImagePixels.clear();
  FImages.clear();
  FFonts.clear();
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
  // The room above the flush limit takes the piece that crosses it, so that the buffer seldom has
  // to grow.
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
    // Only the number is taken here: the catalog and the pages refer to the page tree, but its
    // list of pages is complete only in CloseDocument, which writes it.
    FPagesObj = NewObjectNumber();
    WriteText("/Pages ");
    PutObjectRef(FPagesObj);
    NewLine();
    EndObject();

    // Taken early for the same reason: pages name this object, while its fonts and pictures are
    // known only at the end.
    FResourcesObj = NewObjectNumber();
  } catch (...) {
    // The protocol does not close a document whose opening failed.
    Discard();
    throw;
  }
}

void TRLPDFFilter::AdvancePage() {}

// Goes through the same two steps as pages prepared in the background, so both ways write the same
// content. The 0 is the page number, which the encoder uses in its error message.
void TRLPDFFilter::WritePage(TRLGraphicSurface* Page) {
  if (!FFile) throw ERLInternalError("PDF document is not open");
  try {
    WritePrepared(PreparePage(*Page, 0));
  } catch (...) {
    // A page that cannot be written makes the document incomplete.
    FFailed = true;
    throw;
  }
}

// Reads DocumentHeight and EmbedFonts, so neither may change while pages are being prepared.
std::unique_ptr<TRLPreparedPage> TRLPDFFilter::PreparePage(const TRLGraphicSurface& Page, int PageNo) {
  return EncodePdfPage(Page, PageNo, DocumentHeight, EmbedFonts);
}

// Must be called in page order and from one thread at a time: it hands out object, font and
// picture numbers and appends to the shared buffer.
void TRLPDFFilter::WritePrepared(std::unique_ptr<TRLPreparedPage> Prepared) {
  if (!FFile) throw ERLInternalError("PDF document is not open");
  // Also catches a null page. Nothing has been written at this point, so the document is not
  // marked as failed here.
  auto* P = dynamic_cast<TRLPDFPreparedPage*>(Prepared.get());
  if (!P) throw ERLInternalError("PDF page prepared by another writer");
  try {
    // Numbers are taken in the order a page written at once takes them: the
    // page's new pictures (their objects precede the page), the page, its
    // content and length, then its new fonts by first use.
    std::vector<int32_t> ImageNumbers;
    ImageNumbers.reserve(P->Images.size());
    // ImageNumberOf may write a whole picture object, which cannot happen inside the page's own
    // object, so this loop comes before BeginObject. A 0 in the list marks a picture with nothing
    // to draw.
    for (const TRLPDFPreparedPage::TImage& I : P->Images) ImageNumbers.push_back(ImageNumberOf(I.Data, I.Checksum));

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
    PutLength(P->Width);
    WriteText(" ");
    PutLength(P->Height);
    WriteLine(" ]");
    const int32_t ContentsObj = NewObjectNumber();
    WriteText("/Contents ");
    PutObjectRef(ContentsObj);
    NewLine();
    EndObject();
    // The length gets an object of its own because it is known only after the numbers are spliced
    // in, when the stream's dictionary may already have left the buffer.
    const int32_t LengthObj = NewObjectNumber();

    std::vector<int32_t> FontNumbers;
    FontNumbers.reserve(P->Fonts.size());
    for (const TRLPDFPreparedPage::TFont& F : P->Fonts) {
      const int32_t N = FontNumberOf(F.Name, F.Style);
      // Joined rather than assigned: other pages may use the same font, and so may two entries of
      // this page whose names differ only in case. The one subset made at closing needs the codes
      // of them all.
      if (EmbedFonts) FFonts[static_cast<size_t>(N) - 1].Used |= F.Used;
      FontNumbers.push_back(N);
    }

    BeginObject(ContentsObj);
    WriteText("/Length ");
    PutObjectRef(LengthObj);
    NewLine();
    const int64_t Start = BeginStream();

    const char* const Data = P->Content.Data();
    // Pos is the first byte of Content not yet dealt with. With a slot at 6 and font number 12,
    // bytes 0 to 5 are copied, "12" is written and copying resumes at byte 6. The slots must be in
    // ascending order, or the unsigned differences below would wrap.
    size_t Pos = 0;
    for (const TRLPDFPreparedPage::TSlot& S : P->Slots) {
      if (S.Picture) {
        const int32_t K = ImageNumbers[S.Index];
        if (K <= 0) {  // nothing to draw: the drawing is left out
          // Copies up to the start of the drawing and resumes behind it, so its q and Q go
          // together and the graphics state stays balanced.
          FOut.Append(Data + Pos, S.DrawStart - Pos);
          Pos = S.DrawEnd;
          continue;
        }
        FOut.Append(Data + Pos, S.At - Pos);
        pdfout::Int(FOut, K);
      } else {
        FOut.Append(Data + Pos, S.At - Pos);
        pdfout::Int(FOut, FontNumbers[S.Index]);
      }
      Pos = S.At;
    }
    FOut.Append(Data + Pos, P->Content.Size() - Pos);
    // The appends above go straight to FOut without a flush check, so a page's content is held
    // whole until here.
    if (FOut.Size() >= kFlushSize) FlushOut();

    const int64_t End = EndStream();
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

// ---- pictures --------------------------------------------------------------

namespace {
const char HexDigits[] = "0123456789ABCDEF";
}  // namespace

// Returns the picture's place in FImages counted from 1, or 0 when there is nothing to draw. Known
// file bytes are answered without decoding; otherwise the decoded pixels decide whether a new
// object is written. A 0 is not remembered, so such data is decoded again on the next page that
// has it.
int32_t TRLPDFFilter::ImageNumberOf(const std::string& Data, uint16_t Sum) {
  // The checksum finds the candidates; the bytes decide, so that two different
  // pictures that happen to share a CRC-16 are not painted as one.
  for (const TRLImageFile& F : FImageFiles)
    if (F.Checksum == Sum && F.Data == Data) return F.ImageNumber;
  const TGraphic G = StringToGraphic(Data);
  if (G.Kind == TGraphic::gkNone || G.Image.isNull()) return 0;
  QImage Bitmap;
  if (G.Kind == TGraphic::gkBitmap) {
    Bitmap = G.Image.convertToFormat(QImage::Format_RGB32);
  } else {
    // The image object is written without a mask, so transparent parts are laid over white here.
    Bitmap = QImage(G.Image.width(), G.Image.height(), QImage::Format_RGB32);
    Bitmap.fill(Qt::white);
    QPainter P(&Bitmap);
    P.drawImage(0, 0, G.Image);
  }
  // Files of other bytes can hold the same pixels (another header, bytes after
  // the picture's end): such a picture is the image object already written.
  QCryptographicHash Digest(QCryptographicHash::Sha256);
  // The size is part of the digest: a 2 by 8 and a 4 by 4 picture of one colour have the same
  // pixel bytes but must stay apart.
  const int32_t Size[2] = {Bitmap.width(), Bitmap.height()};
  Digest.addData(QByteArrayView(reinterpret_cast<const char*>(Size), sizeof Size));
  const qsizetype Row = qsizetype{Bitmap.width()} * 4;
  for (int Y = 0; Y < Bitmap.height(); ++Y)
    Digest.addData(QByteArrayView(reinterpret_cast<const char*>(Bitmap.constScanLine(Y)), Row));
  const QByteArray Pixels = Digest.result();
  // A new digest gets an entry of 0, which means not written yet. If the write throws, the entry
  // still reads that way.
  int32_t& K = FImagePixels[std::string(Pixels.constData(), static_cast<size_t>(Pixels.size()))];
  if (K == 0) K = WriteImageObject(Bitmap);
  // Kept even when the pixels were already known, so that these file bytes need no decoding next
  // time.
  FImageFiles.push_back({K, Sum, Data});
  return K;
}

// Returns the position in FImages, not the object number: page content says /Image and this
// position, and the resources written at closing tie it to the object. Must not be called while
// another object is open.
int32_t TRLPDFFilter::WriteImageObject(const QImage& Bitmap) {
  const int32_t L = NewObjectNumber();
  const int32_t Obj = BeginObject(0);
  FImages.push_back(Obj);
  const int32_t K = static_cast<int32_t>(FImages.size());
  WriteLine("/Type/XObject");
  WriteLine("/Subtype/Image");
  WriteText("/Width ");
  PutInt(Bitmap.width());
  NewLine();
  WriteText("/Height ");
  PutInt(Bitmap.height());
  NewLine();
  WriteLine("/ColorSpace/DeviceRGB");
  WriteLine("/BitsPerComponent 8");
  WriteText("/Length ");
  PutObjectRef(L);
  NewLine();
  WriteLine("/Filter [/ASCIIHexDecode]");
  const int64_t Start = BeginStream();
  const QImage Rgb = Bitmap.convertToFormat(QImage::Format_RGB32);
  // Six hexadecimal digits a pixel and a line break after every 14 pixels,
  // handed on some kilobytes at a time: piece by piece, a picture of 16M pixels
  // took seconds.
  constexpr int kPixelsPerLine = 14;
  // 14 pixels of 6 digits and a line end make 86 bytes, so Chunk holds 64 lines, 5504 bytes.
  constexpr size_t kLineBytes = kPixelsPerLine * 6 + 2;
  char Chunk[64 * kLineBytes];
  size_t Used = 0;
  // Counts on across the rows of the picture: line breaks mean nothing to the hexadecimal filter,
  // which takes the size from the dictionary's reader and skips white space.
  int InLine = 0;
  // High digit first: 200 gives 12 and 8, written "C8". V must lie in 0 to 255.
  auto Put = [&](int V) {
    Chunk[Used++] = HexDigits[V >> 4];
    Chunk[Used++] = HexDigits[V & 15];
  };
  for (int Y = 0; Y < Rgb.height(); ++Y) {
    const auto* Line = reinterpret_cast<const QRgb*>(Rgb.constScanLine(Y));
    for (int X = 0; X < Rgb.width(); ++X) {
      Put(qRed(Line[X]));
      Put(qGreen(Line[X]));
      Put(qBlue(Line[X]));
      if (++InLine < kPixelsPerLine) continue;
      InLine = 0;
      Chunk[Used++] = '\r';
      Chunk[Used++] = '\n';
      if (Used + kLineBytes > sizeof Chunk) {
        WriteText(std::string_view(Chunk, Used));
        Used = 0;
      }
    }
  }
  WriteText(std::string_view(Chunk, Used));
  // The filter's end-of-data mark. It belongs to the data, so it is written before EndStream takes
  // the end.
  WriteLine(">");
  const int64_t End = EndStream();
  BeginPlainObject(L);
  PutInt(End - Start);
  NewLine();
  EndPlainObject();
  return K;
}

// Does nothing when no file is open, as after AbortDocument or an earlier close. Whichever way it
// ends, the file is gone from FFile afterwards.
void TRLPDFFilter::CloseDocument() {
  if (!FFile) return;
  if (FFailed) {
    Discard();
    throw ERLError(RLMsg(TRLMsg::PdfPageNotWritten, FileName));
  }
  try {
    // Must come before the cross-reference table, since it takes further object numbers for
    // descriptors and font programs.
    WriteFonts();

    BeginObject(FResourcesObj);
    WriteLine("/ProcSet [ /PDF/Text/ImageB ]");
    WriteLine("/Font <<");
    for (size_t I = 0; I < FFonts.size(); ++I) {
      WriteText("/F");
      // Fonts and pictures are named by their place counted from 1, the same numbers WritePrepared
      // spliced into the content.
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
    WriteText("/MediaBox [ 0 0 ");
    // A default for the tree; the pages written above carry a media box of their own, which takes
    // precedence.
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
    if (XRefOffset > 9999999999LL) throw ERLError(RLMsg(TRLMsg::PdfTooLarge, FileName));
    WriteLine("xref");
    WriteText("0 ");
    // One more than the last number, because the table starts with entry 0, the head of the list
    // of free objects.
    PutInt(static_cast<int64_t>(FLastObjectNumber) + 1);
    NewLine();
    WriteLine("0000000000 65535 f");
    for (int32_t N = 1; N <= FLastObjectNumber; ++N) {
      char Entry[32];
      // The format fixes an entry at 20 bytes: 18 here and a line end of two. Offset 1234 becomes
      // "0000001234 00000 n".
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

    // What is still in the buffer, the trailer included, has to reach the file before it is
    // committed.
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
  for (size_t I = 0; I < FFonts.size(); ++I)
    if (FFonts[I].FontStyle == Style && SameText(FFonts[I].FontName, Name))
      return static_cast<int>(I) + 1;
  TRLPDFFilterFont F;
  F.FontName = Name;
  F.FontStyle = Style;
  F.ObjectNumber = NewObjectNumber();
  FFonts.push_back(std::move(F));
  return static_cast<int>(FFonts.size());
}

void TRLPDFFilter::WriteFonts() {
  for (size_t I = 0; I < FFonts.size(); ++I) {
    // A reference into FFonts, so nothing in this loop may add a font.
    const TRLPDFFilterFont& F = FFonts[I];
    std::string BaseName;
    // A PDF name ends at a space, so "Times New Roman" becomes "TimesNewRoman".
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
    // Viewers supply the 14 standard fonts themselves, so these get no widths, descriptor or
    // embedded program.
    if (Standard) {
      WriteText("/Type1/Name/F");
      PutInt(static_cast<int64_t>(I) + 1);
      WriteText("/BaseFont/");
      WriteText(BaseName);
    } else {
      FontMetricsOf(F.FontName, F.FontStyle, M);
      const bool Bold = F.FontStyle & MetaFontStyleBold;
      const bool Italic = F.FontStyle & MetaFontStyleItalic;
      // Bold and italic share one suffix and the others follow it: Arial with bold, italic and
      // underline becomes "Arial,BoldItalic,Underline".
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
        // The tag is made from the old BaseName, styles included, before the name is replaced. The
        // result looks like "ABCDEF+Arial-BoldMT".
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
      for (int C = M.FirstChar, K = 0; C <= M.LastChar; ++C, ++K) {
        if (K > 0 && K % 18 == 0) NewLine();
        PutInt(M.Widths[C & 255]);
        WriteText(" ");
      }
      NewLine();
      WriteLine("]");
      // The descriptor is an object of its own, so only its number is taken now and it is written
      // once the font's object is closed.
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
      // Must be the same text as /BaseFont above, subset tag included.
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
      // Stays 0 when there is no embedded program; the descriptor then has no /FontFile2.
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
        // Known beforehand, so it stands here directly. /Length1 is the size after decoding, the
        // same number because no filter is applied.
        PutInt(static_cast<int64_t>(Subset.Program.size()));
        NewLine();
        WriteText("/Length1 ");
        PutInt(static_cast<int64_t>(Subset.Program.size()));
        NewLine();
        BeginStream();
        WriteText(Subset.Program);
        // Sets endstream on a line of its own; this line end is not part of /Length.
        NewLine();
        EndStream();
      }
    }
  }
}

}  // namespace folha
