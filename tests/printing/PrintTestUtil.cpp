// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrintTestUtil.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace folha::test {

// The size in units follows from O alone, while W and H are only recorded as the paper's
// millimetres, so a caller giving another paper must not expect the drawing to scale.
std::unique_ptr<TRLGraphicSurface> MakePage(const std::string& Text, TRLMetaOrientation O, double W, double H) {
  auto S = std::make_unique<TRLGraphicSurface>();
  const bool Landscape = O == MetaOrientationLandscape;
  S->FWidth = Landscape ? kA4Height : kA4Width;
  S->FHeight = Landscape ? kA4Width : kA4Height;
  S->SetOrientation(O);
  S->SetPaperWidth(W);
  S->SetPaperHeight(H);
  S->Brush().Color = kTitleGrey;
  S->Brush().Style = bsSolid;
  S->FillRect(TitleBlock());
  // The brush is still grey from the block, and clearing it keeps that fill from going behind the
  // text.
  S->Brush().Style = bsClear;
  S->Font().Name = "Arial";
  S->Font().SetSize(12);
  S->Font().Color = clBlack;
  // The text starts at 120, below the block's bottom edge at 98, which leaves blank paper for
  // checks that sample just under the block.
  S->TextRectEx(Rect(38, 120, 500, 140), 38, 120, Text, MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
  S->Close();
  return S;
}

std::unique_ptr<TRLGraphicStorage> MakeStore(int Pages, const std::vector<TRLMetaOrientation>& Orientations) {
  // Static, so the address handed to the stores stays valid after this function returns; all of
  // them share it.
  static int Owner;
  auto Store = std::make_unique<TRLGraphicStorage>(&Owner);
  Store->SetOrientation(Orientations.empty() ? TRLMetaOrientation(MetaOrientationPortrait) : Orientations.front());
  Store->SetPaperWidth(210.0);
  Store->SetPaperHeight(297.0);
  for (int I = 0; I < Pages; ++I) {
    // A list shorter than Pages is filled up with portrait: 4 pages with {landscape} give one
    // landscape page and three portrait ones.
    const TRLMetaOrientation O =
        I < int(Orientations.size()) ? Orientations[size_t(I)] : TRLMetaOrientation(MetaOrientationPortrait);
    Store->Add(MakePage("P\xE1gina " + std::to_string(I + 1), O));
  }
  Store->SetFirstPageNumber(1);
  Store->SetLastPageNumber(Pages);
  return Store;
}

QByteArray RunTool(const QString& Program, const QStringList& Args, int* ExitCode) {
  TRunOptions O;
  O.TimeoutMs = 60000;
  const TRunResult R = RunProgram(Program, Args, O);
  if (ExitCode) *ExitCode = R.ExitCode;
  return QByteArray::fromStdString(R.Out);
}

// Both a zero exit code and a matching line are needed, so output from a failed run is not
// counted.
int PdfPageCount(const QString& File) {
  int Code = 0;
  const QString Info = QString::fromUtf8(RunTool(QStringLiteral("pdfinfo"), {File}, &Code));
  const auto M = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(Info);
  return Code == 0 && M.hasMatch() ? M.captured(1).toInt() : -1;
}

// Rounding turns A4's 595.28 x 841.89 into 595 x 842. Without a match the result is an invalid
// QSize.
QSize PdfPageSize(const QString& File) {
  const QString Info = QString::fromUtf8(RunTool(QStringLiteral("pdfinfo"), {File}));
  const auto M = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(Info);
  return M.hasMatch() ? QSize(qRound(M.captured(1).toDouble()), qRound(M.captured(2).toDouble())) : QSize();
}

QString PdfText(const QString& File) {
  return QString::fromUtf8(RunTool(QStringLiteral("pdftotext"),
                                   {QStringLiteral("-layout"), File, QStringLiteral("-")}));
}

QRectF PdfWordBox(const QString& File, const QString& Word) {
  const QString Html = QString::fromUtf8(RunTool(
      QStringLiteral("pdftotext"),
      {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
       File, QStringLiteral("-")}));
  // Groups 1 to 4 are the box's edges and 5 is the word, compared whole, case-sensitively and
  // without decoding entities.
  const QRegularExpression Re(QStringLiteral(
      "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
  for (auto It = Re.globalMatch(Html); It.hasNext();) {
    const auto M = It.next();
    if (M.captured(5) == Word)
      return QRectF(QPointF(M.captured(1).toDouble(), M.captured(2).toDouble()),
                    QPointF(M.captured(3).toDouble(), M.captured(4).toDouble()));
  }
  return {};
}

QImage RenderPdfPage(const QString& File, int Page, int Dpi) {
  QTemporaryDir Dir;
  const QString Base = Dir.filePath(QStringLiteral("page"));
  RunTool(QStringLiteral("pdftoppm"),
          {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(Dpi), QStringLiteral("-f"),
           QString::number(Page), QStringLiteral("-l"), QString::number(Page),
           QStringLiteral("-singlefile"), File, Base});
  // With -singlefile the name carries no page number, hence page.pgm. The image is read into
  // memory before Dir deletes the file; a failed run gives a null image.
  return QImage(Base + QStringLiteral(".pgm"));
}

}  // namespace folha::test
