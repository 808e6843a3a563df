// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of image objects: their coding as "NIL", "BMP" + bitmap file or
// "ICO" + icon file, and the checked decoding of a saved one.
#include "pages/RLMetaPicture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <climits>

#include "pages/RLError.h"
#include "pages/RLMessages.h"

namespace folha {

namespace {

std::string EncodeImage(const QImage& Image, const char* Format) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  if (!Image.save(&Buffer, Format)) throw ERLError(RLMsg(TRLMsg::PictureNotEncoded, Format));
  return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

}  // namespace

std::string GraphicToString(const TGraphic& Graphic) {
  if (Graphic.Kind == TGraphic::gkNone || Graphic.Image.isNull()) return "NIL";
  if (Graphic.Kind == TGraphic::gkBitmap) return "BMP" + EncodeImage(Graphic.Image, "BMP");
  if (Graphic.Kind == TGraphic::gkIcon) return "ICO" + EncodeImage(Graphic.Image, "ICO");
  // Any other picture is drawn onto a plain bitmap of its size.
  QImage Bitmap(Graphic.Image.size(), QImage::Format_RGB32);
  Bitmap.fill(Qt::white);
  {
    QPainter Painter(&Bitmap);
    Painter.drawImage(0, 0, Graphic.Image);
  }
  return "BMP" + EncodeImage(Bitmap, "BMP");
}

namespace {

// The kind of picture Data holds by its prefix (gkNone for any other), and its file's bytes.
TGraphic::TKind PictureKind(const std::string& Data, QByteArray& Bytes) {
  if (Data.size() < 3) return TGraphic::gkNone;
  TGraphic::TKind Kind;
  if (Data.compare(0, 3, "BMP") == 0)
    Kind = TGraphic::gkBitmap;
  else if (Data.compare(0, 3, "ICO") == 0)
    Kind = TGraphic::gkIcon;
  else
    return TGraphic::gkNone;
  Bytes =
      QByteArray::fromRawData(Data.data() + 3, static_cast<qsizetype>(std::min<size_t>(Data.size() - 3, INT32_MAX)));
  return Kind;
}

const char* FormatOf(TGraphic::TKind Kind) { return Kind == TGraphic::gkBitmap ? "BMP" : "ICO"; }

uint32_t LE(const QByteArray& B, qsizetype At, int Bytes) {
  uint32_t V = 0;
  for (int I = Bytes - 1; I >= 0; --I) V = V << 8 | static_cast<uint8_t>(B[At + I]);
  return V;
}

// The image reader does not clear what a bitmap file leaves out: the rows that a
// short file lacks, and the pixels that run-length data passes over, would show
// whatever memory held before (another document's pixels, into this one's PDF).
// An uncompressed bitmap must hold all its rows; a run-length one is decoded into
// an image cleared to colour 0 beforehand, which the reader fills in place. False
// for a short file; Into is left null when the reader makes its own image.
bool PrepareBitmap(const QByteArray& B, const QSize& Size, QImage& Into) {
  if (B.size() < 30 || !Size.isValid()) return true;  // the reader refuses it itself
  const uint32_t PixelsAt = LE(B, 10, 4), Header = LE(B, 14, 4);
  const int64_t Bits = LE(B, Header == 12 ? 24 : 28, 2);
  const uint32_t Compression = Header >= 40 && B.size() >= 34 ? LE(B, 30, 4) : 0;
  if (Compression == 1 || Compression == 2) {  // 8- and 4-bit runs
    Into = QImage(Size, QImage::Format_Indexed8);
    Into.setColorCount(256);
    Into.fill(0);
    return true;
  }
  const int64_t Stride = (Size.width() * Bits + 31) / 32 * 4;
  return int64_t{PixelsAt} + Stride * Size.height() <= B.size();
}

}  // namespace

int64_t GraphicPixels(const std::string& Data) {
  QByteArray Bytes;
  const TGraphic::TKind Kind = PictureKind(Data, Bytes);
  if (Kind == TGraphic::gkNone) return 0;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::ReadOnly);
  QImageReader Reader(&Buffer, FormatOf(Kind));
  const QSize Size = Reader.size();
  if (!Size.isValid()) return kRLMaxPicturePixels;
  return std::min(int64_t{Size.width()} * Size.height(), kRLMaxPicturePixels);
}

TGraphic StringToGraphic(const std::string& Data) {
  TGraphic G;
  QByteArray Bytes;
  const TGraphic::TKind Kind = PictureKind(Data, Bytes);
  if (Kind == TGraphic::gkNone) return G;
  const std::string Invalid = RLMsg(Kind == TGraphic::gkBitmap ? TRLMsg::BitmapNotValid : TRLMsg::IconNotValid);
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::ReadOnly);
  QImageReader Reader(&Buffer, FormatOf(Kind));
  // A few bytes of header can declare any size, and the reader allocates it
  // whole: a picture of a saved report is held to kRLMaxPicturePixels before it
  // is decoded.
  const QSize Size = Reader.size();
  if (Size.isValid() && int64_t{Size.width()} * Size.height() > kRLMaxPicturePixels)
    throw ERLError(RLMsg(TRLMsg::PictureTooLarge, Invalid, Size.width(), Size.height(), kRLMaxPicturePixels));
  QImage Image;
  if (Kind == TGraphic::gkBitmap && !PrepareBitmap(Bytes, Size, Image)) throw ERLError(Invalid);
  if (!Reader.read(&Image) || int64_t{Image.width()} * Image.height() > kRLMaxPicturePixels)
    throw ERLError(Invalid);
  G.Kind = Kind;
  G.Image = std::move(Image);
  return G;
}

}  // namespace folha
