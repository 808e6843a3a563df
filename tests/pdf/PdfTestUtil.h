// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared fixtures of the PDF tests: pages recorded through the surface API, a
// run of the writer over a page store, a small reader of what it wrote (objects
// found through the cross-reference table), and the external PDF tools.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "filters/RLPDFFilter.h"
#include "pages/RLPageStore.h"
#include "pages/RLTypes.h"

namespace folha::pdftest {

using test::ReadFile;
using test::WriteFile;
bool FileExists(const std::string& Path);
// Names in Dir (without "." and ".."), sorted.
std::vector<std::string> ListDir(const std::string& Dir);

using TToolResult = test::TRunResult;
inline TToolResult RunTool(const QString& Program, const QStringList& Args, const test::TRunOptions& Options = {}) {
  return test::RunProgram(Program, Args, Options);
}
bool HaveTool(const char* Program);

// The value of a "Key:   value" line of pdfinfo's output, or "(none)".
std::string InfoField(const std::string& PdfInfoOut, const std::string& Key);

// qpdf --check passes without warnings.
void ExpectValidPdf(const std::string& Path);

// An A4 portrait page (794 x 1123) recorded by the test's Build function.
std::unique_ptr<TRLGraphicSurface> NewPage(const std::function<void(TRLGraphicSurface&)>& Build);

// A page store that the test owns (so it outlives the run).
struct TStore {
  TStore();
  ~TStore();
  void Add(const std::function<void(TRLGraphicSurface&)>& Build) { Storage->Add(NewPage(Build)); }
  int Owner = 0;
  TRLGraphicStorage* Storage;
};

// The writer as the program uses it: no progress window, a fixed creation date.
struct TPdfWriter {
  TPdfWriter();
  // FilterPages over the whole store into Path; returns the file's bytes.
  std::string Run(TStore& Store, const std::string& Path);
  TRLPDFFilter Filter;
};

// The written file, read back through its cross-reference table.
struct TPdfFile {
  explicit TPdfFile(std::string Bytes);
  // Text of object N from its "N 0 obj" line to the end of its "endobj" line.
  std::string Object(int N) const;
  // Data of the stream in object N (between "stream" CR LF and "endstream").
  std::string StreamOf(int N) const;
  // Content stream of the page at Index (from 0), by the page tree's kids.
  std::string PageContent(int Index) const;
  std::vector<int> Kids() const;
  int64_t Offset(int N) const { return Offsets.at(static_cast<size_t>(N) - 1); }
  std::string Bytes;
  std::vector<int64_t> Offsets;  // by object number - 1
  int64_t StartXRef = -1;
};

// Lines of a CR LF text.
std::vector<std::string> Lines(const std::string& Text);
// True when Needle's lines appear as consecutive lines of Haystack.
bool HasLines(const std::string& Haystack, const std::vector<std::string>& Needle);
// Number of non-overlapping occurrences.
int Count(const std::string& Haystack, const std::string& Needle);

// A light grey title block, a Verdana 9 bold title and column captions, and
// Rows product lines in Verdana 7 (codes "P<page>-<row>"), the captions and
// lines inside clip marks, as the inventory report records its pages.
void BuildInventoryPage(TRLGraphicSurface& S, int PageNo, int Rows);

}  // namespace folha::pdftest
