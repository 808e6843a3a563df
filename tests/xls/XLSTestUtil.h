// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for the Excel writer tests: pages made with the recording API, the
// workbook stream split into records, little-endian reads.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pages/RLPageStore.h"
#include "pages/RLStream.h"
#include "xls/RLXLSFilter.h"

namespace folha::xlstest {

inline uint16_t U16(const std::string& S, size_t At) {
  return static_cast<uint16_t>(static_cast<uint8_t>(S.at(At)) | static_cast<uint8_t>(S.at(At + 1)) << 8);
}
inline uint32_t U32(const std::string& S, size_t At) { return U16(S, At) | static_cast<uint32_t>(U16(S, At + 2)) << 16; }
inline double F64(const std::string& S, size_t At) {
  double V;
  std::memcpy(&V, S.data() + At, 8);
  return V;
}

struct TRec {
  uint16_t Id;
  std::string Data;
  size_t Pos;  // stream position of the record header
};

inline std::vector<TRec> Records(const std::string& Stream) {
  std::vector<TRec> Out;
  size_t P = 0;
  while (P + 4 <= Stream.size()) {
    const uint16_t Id = U16(Stream, P), Len = U16(Stream, P + 2);
    if (Id == 0 && Len == 0) break;  // padding after the last EOF
    Out.push_back({Id, Stream.substr(P + 4, Len), P});
    P += 4 + Len;
  }
  return Out;
}

inline std::vector<uint16_t> Ids(const std::vector<TRec>& R) {
  std::vector<uint16_t> Out;
  for (const auto& X : R) Out.push_back(X.Id);
  return Out;
}

inline std::vector<TRec> OfId(const std::vector<TRec>& R, uint16_t Id) {
  std::vector<TRec> Out;
  for (const auto& X : R)
    if (X.Id == Id) Out.push_back(X);
  return Out;
}

// Records from the BOF at Pos up to and including its EOF.
inline std::vector<TRec> Substream(const std::vector<TRec>& All, size_t Pos) {
  std::vector<TRec> Out;
  bool In = false;
  for (const auto& X : All) {
    if (X.Pos == Pos) In = true;
    if (!In) continue;
    Out.push_back(X);
    if (X.Id == 0x000A) break;
  }
  return Out;
}

inline std::string WorkbookStream(TRLXLSFilter& F) {
  TRLMemoryStream M;
  F.WriteWorkbookStream(M);
  return M.Data();
}

// Texts longer than one shared-string record, then Last: 4,105 characters fill the
// SST up to 3 bytes short of its end, so the next string header goes whole into a
// CONTINUE record; 5,000 mixed letters and 9,000 bytes E7 continue inside CONTINUE
// records after the option byte.
inline std::vector<std::string> LongTexts(const std::string& Last) {
  std::string Mixed;
  for (int I = 0; I < 5000; ++I) Mixed.push_back(static_cast<char>('A' + I % 26));
  return {std::string(4105, 'a'), Mixed, std::string(9000, '\xE7'), Last};
}

struct TTextSpec {
  TRect R;
  std::string Text;
  uint8_t Style = 0;
  TColor Color = clBlack;
  TRLMetaTextAlignment Align = MetaTextAlignmentLeft;
  std::string Font = "Verdana";
  int Size = 9;
};

inline void AddText(TRLGraphicSurface& Page, const TTextSpec& T) {
  TFont F;
  F.Name = T.Font;
  F.SetSize(T.Size);
  F.Style = T.Style;
  F.Color = T.Color;
  Page.SetFont(F);
  Page.TextRectEx(T.R, T.R.Left, T.R.Top, T.Text, T.Align, MetaTextLayoutTop,
                  MetaTextFlagAutoSize | MetaTextFlagKeepWhole);
}

inline void AddTexts(TRLGraphicSurface& Page, const std::vector<TTextSpec>& Texts) {
  for (const auto& T : Texts) AddText(Page, T);
}

// An inventory-like page: a title, column captions and Lines product lines
// (code, description, stock, cost), numbered from First.
inline void InventoryPage(TRLGraphicSurface& Page, int First, int Lines) {
  Page.FWidth = 794;
  Page.FHeight = 1123;
  AddText(Page, {Rect(38, 38, 300, 52), "Relat\xF3rios Gerenciais", fsBold});
  AddText(Page, {Rect(38, 60, 98, 74), "C\xF3" "digo", fsBold});
  AddText(Page, {Rect(100, 60, 500, 74), "Descri\xE7\xE3o", fsBold});
  AddText(Page, {Rect(520, 60, 620, 74), "Saldo", fsBold, clBlack, MetaTextAlignmentRight});
  AddText(Page, {Rect(640, 60, 756, 74), "Custo", fsBold, clBlack, MetaTextAlignmentRight});
  for (int I = 0; I < Lines; ++I) {
    const int Y = 80 + 15 * I, N = First + I;
    AddText(Page, {Rect(38, Y, 98, Y + 14), std::to_string(100000 + N)});
    AddText(Page, {Rect(100, Y, 500, Y + 14), "Parafuso sextavado a\xE7o inox " + std::to_string(N)});
    AddText(Page, {Rect(520, Y, 620, Y + 14), std::to_string(N % 1000) + ",00", 0, clBlack,
                   MetaTextAlignmentRight});
    AddText(Page, {Rect(640, Y, 756, Y + 14), std::to_string(N % 97) + ",50", 0, clBlack,
                   MetaTextAlignmentRight});
  }
}

}  // namespace folha::xlstest
