// Pictures of image objects: their coding as "NIL", "BMP" + bitmap file or
// "ICO" + icon file, and the checked decoding of a saved one.
#include "pages/RLMetaPicture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <climits>

#include "pages/RLError.h"

namespace folha {

namespace {

std::string EncodeImage(const QImage& Image, const char* Format) {
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  if (!Image.save(&Buffer, Format)) throw ERLError(std::string("Cannot encode picture as ") + Format);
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

TGraphic StringToGraphic(const std::string& Data) {
  TGraphic G;
  if (Data.size() < 3) return G;
  const char* Format;
  TGraphic::TKind Kind;
  if (Data.compare(0, 3, "BMP") == 0) {
    Format = "BMP";
    Kind = TGraphic::gkBitmap;
  } else if (Data.compare(0, 3, "ICO") == 0) {
    Format = "ICO";
    Kind = TGraphic::gkIcon;
  } else {
    return G;
  }
  const char* const Invalid = Kind == TGraphic::gkBitmap ? "Bitmap image is not valid" : "Icon image is not valid";
  QByteArray Bytes = QByteArray::fromRawData(Data.data() + 3,
                                             static_cast<qsizetype>(std::min<size_t>(Data.size() - 3, INT32_MAX)));
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::ReadOnly);
  QImageReader Reader(&Buffer, Format);
  // A few bytes of header can declare any size, and the reader allocates it
  // whole: a picture of a saved report is held to kRLMaxPicturePixels before it
  // is decoded.
  const QSize Size = Reader.size();
  if (Size.isValid() && int64_t{Size.width()} * Size.height() > kRLMaxPicturePixels)
    throw ERLError(std::string(Invalid) + ": " + std::to_string(Size.width()) + " x " +
                   std::to_string(Size.height()) + " pixels, more than the limit of " +
                   std::to_string(kRLMaxPicturePixels));
  QImage Image;
  if (!Reader.read(&Image) || int64_t{Image.width()} * Image.height() > kRLMaxPicturePixels)
    throw ERLError(Invalid);
  G.Kind = Kind;
  G.Image = std::move(Image);
  return G;
}

}  // namespace folha
