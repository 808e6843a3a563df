// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small recorded pages for the printing tests, and helpers to read what came out.
#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pages/RLPageStore.h"

namespace folha::test {

// Where every test page puts its grey title block (page units), and its grey.
inline TRect TitleBlock() { return Rect(38, 38, 756, 98); }
constexpr TColor kTitleGrey = 0xC0C0C0;

// One page of paper W x H mm, with the grey title block and the text Text
// (Windows-1252) below it. Landscape pages are 1123 x 794 units.
std::unique_ptr<TRLGraphicSurface> MakePage(const std::string& Text, TRLMetaOrientation O = MetaOrientationPortrait,
                            double W = 210.0, double H = 297.0);

// A store owned by the caller; pages "Página 1".."Página N" unless Orientations
// gives one orientation per page.
std::unique_ptr<TRLGraphicStorage> MakeStore(int Pages,
                                             const std::vector<TRLMetaOrientation>& Orientations = {});

// Runs a program and returns its standard output ("" when it cannot run).
QByteArray RunTool(const QString& Program, const QStringList& Args, int* ExitCode = nullptr);
// Page count of a PDF by pdfinfo (-1 when pdfinfo fails).
int PdfPageCount(const QString& File);
// Size of page 1 in whole points, by pdfinfo.
QSize PdfPageSize(const QString& File);
QString PdfText(const QString& File);
// Bounding box in points (x, y from the top-left) of the first word Word on
// page 1, by pdftotext -bbox; null when absent.
QRectF PdfWordBox(const QString& File, const QString& Word);
// Page Page (1-based) rendered at Dpi by pdftoppm (grey).
QImage RenderPdfPage(const QString& File, int Page, int Dpi);

}  // namespace folha::test
