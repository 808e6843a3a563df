// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PDF 1.2 writer: uncompressed, non-embedded fonts, written in one forward pass as
// pages arrive. Only the object offsets, the page list, the font table and the
// image table are kept in memory; a page's content is gone once its page is written.
// A page's content stream is encoded apart from the document (PreparePage, any
// thread), and written in page order (WritePrepared), where the font and picture
// numbers, which depend on the pages before, are filled in.
//
// The file is written under a temporary name beside FileName and renamed into
// place by CloseDocument. A run that fails (a write error, an exception inside a
// page, a font without metrics) leaves no file under the name, and an earlier file
// of that name stays untouched. A cancelled run is a complete file of the pages so far.
#include <QDateTime>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filters/RLFilters.h"
#include "pages/RLBytes.h"


namespace folha {

class TRLAtomicFile;

// Version of the pack, as the creator text names it.
constexpr int RLVersionMajor = 1;
constexpr int RLVersionMinor = 0;
// "Folha v" + major + "." + minor + the maker's notice.
std::string RLCreatorText();

struct TRLPDFFilterDocumentInfo {
  std::string Title, Subject, Author, KeyWords, Creator, Producer;  // Windows-1252
};
// The module-wide default every new filter copies: all empty except Creator.
const TRLPDFFilterDocumentInfo& DefaultDocumentInfo();

enum TRLPDFFilterViewerOption : uint8_t { voRegular, voHideToolBar, voHideMenuBar,
                                          voHideWindowUI, voFitWindow, voCenterWindow };
using TRLPDFFilterViewerOptions = uint8_t;  // bit (1 << option) per member
enum TRLPDFFilterPageMode : uint8_t { pmRegular, pmOutlines, pmThumbs, pmFullScreen };
enum TRLPDFFilterPageLayout : uint8_t { plRegular, plSinglePage, plOneColumn, plTwoColumnLeft,
                                        plTwoColumnRight };
enum TRLPDFFilterFontEncoding : uint8_t { feNoEncoding, feMacRomanEncoding, feWinAnsiEncoding };

struct TRLPDFFilterFont {
  std::string FontName;  // as recorded at its first use
  uint8_t FontStyle = 0;
  int32_t ObjectNumber = 0;
  std::bitset<256> Used;  // the codes its texts hold, kept when fonts are embedded
};

struct TRLImageFile {
  int32_t ImageNumber = 0;
  uint16_t Checksum = 0;
  std::string Data;  // the encoded picture, to tell checksum collisions apart
};

class TRLPDFFilter : public TRLCustomSaveFilter {
public:
  TRLPDFFilter();  // DefaultExt ".pdf", DisplayName "Documento PDF" (by language)
  ~TRLPDFFilter() override;
  void OpenDocument() override;
  void CloseDocument() override;
  void AbortDocument() override;
  void AdvancePage() override;
  void WritePage(TRLGraphicSurface* Page) override;

  // PreparePage reads the page and the published properties (fixed while a run
  // goes on); a page whose preparation throws leaves the document as it was.
  bool PreparesPages() const override { return true; }
  std::unique_ptr<TRLPreparedPage> PreparePage(const TRLGraphicSurface& Page, int PageNo) override;
  void WritePrepared(std::unique_ptr<TRLPreparedPage> Page) override;

  // Published properties. OpenDocument sets the six options to the values every
  // document is written with; they keep zero until then.
  TRLPDFFilterDocumentInfo DocumentInfo;
  TRLPDFFilterViewerOptions ViewerOptions = 0;
  TRLPDFFilterPageMode PageMode = pmRegular;
  TRLPDFFilterPageMode FullPageMode = pmRegular;
  TRLPDFFilterPageLayout PageLayout = plRegular;
  TRLPDFFilterFontEncoding FontEncoding = feNoEncoding;
  bool ForceASCII = false;
  // Embeds a subset of each TrueType face the fonts resolve to (FontFile2,
  // only the glyphs used), so the document looks the same on any reader. Off by
  // default: the fonts are then named only, and the viewer supplies them.
  bool EmbedFonts = false;

  // When valid, the creation date written instead of the current local time
  // (deterministic files in tests).
  QDateTime CreationDate;

  // Page size in page units, taken from the page store at OpenDocument; without
  // a store (the writer driven by hand) A4 portrait.
  int32_t DocumentWidth = kA4Width;
  int32_t DocumentHeight = kA4Height;

  // V page units in points.
  static double PointsOf(double V) { return V / 96.0 * 72.0; }
  // Four decimals, trailing zeros and a trailing point removed ("12.5", "-3.25", "0").
  static std::string FormatNumber(double X);
  static std::string EscapeString(std::string_view S);
  static std::string OctalOf(int Value, int Digits);
  // CRC-16, polynomial 0x1021, initial value 0, no final step.
  static uint16_t ImageChecksum(std::string_view S);

  // Read-only views of the document state (for tests and diagnostics).
  int32_t LastObjectNumber() const { return FLastObjectNumber; }
  const std::vector<TRLPDFFilterFont>& Fonts() const { return FFonts; }
  int32_t ImageCount() const { return static_cast<int32_t>(FImages.size()); }
  int64_t WritePos() const { return FFlushed + static_cast<int64_t>(FOut.Size()); }

  // Font number (from 1) of a name (case-insensitive) and style; new entries at the end.
  int FontNumberOf(const std::string& Name, uint8_t Style);

private:
  // output
  void WriteText(std::string_view S) {
    FOut.Append(S);
    if (FOut.Size() >= kFlushSize) FlushOut();
  }
  void WriteLine(std::string_view S) {
    FOut.Append(S);
    FOut.Append("\r\n", 2);
    if (FOut.Size() >= kFlushSize) FlushOut();
  }
  void FlushOut();
  void PutInt(int64_t V);
  void PutUnits(double V);
  void PutLength(double V) { PutUnits(V); }
  void NewLine() { WriteText("\r\n"); }

  // objects
  int32_t NewObjectNumber();
  int32_t BeginObject(int32_t N);
  void EndObject() { WriteLine(">> endobj"); }
  void BeginPlainObject(int32_t N);
  void EndPlainObject() { WriteLine("endobj"); }
  int64_t BeginStream();
  int64_t EndStream();
  void PutObjectRef(int32_t N);
  std::string PdfDateOfNow() const;

  // pictures: the image number, written as an image object at its first use;
  // 0 for a picture that holds nothing drawable
  int32_t ImageNumberOf(const std::string& Data, uint16_t Checksum);
  int32_t WriteImageObject(const QImage& Bitmap);

  // closing
  void WriteFonts();
  void Discard();

  static constexpr size_t kFlushSize = 1 << 16;

  std::unique_ptr<TRLAtomicFile> FFile;
  // Bytes of the document not yet handed to the file: a plain buffer lets the
  // copies of the many short pieces be inlined.
  TRLByteBuffer FOut;
  int64_t FFlushed = 0;
  // A page or a write failed half-way: the document cannot be completed.
  bool FFailed = false;

  std::vector<int64_t> FObjectOffsets;
  int32_t FLastObjectNumber = 0;
  int32_t FInfoObj = 0, FCatalogObj = 0, FPagesObj = 0, FResourcesObj = 0;
  std::vector<int32_t> FPageObjects;  // one per page written: the page count

  std::vector<TRLPDFFilterFont> FFonts;
  std::vector<int32_t> FImages;
  std::vector<TRLImageFile> FImageFiles;
  std::unordered_map<std::string, int32_t> FImagePixels;  // SHA-256 of a picture's size and pixels -> its number
};

}  // namespace folha
