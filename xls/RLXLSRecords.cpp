// SPDX-License-Identifier: GPL-3.0-or-later
// The BIFF8 workbook stream: globals (fonts, formats, cell formats, palette,
// sheet list, shared strings), then one substream per sheet.
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>
#include <unordered_map>

#include "pages/RLCodec.h"
#include "pages/RLMetaVCL.h"
#include "xls/RLXLSBiff.h"
#include "xls/RLXLSFilter.h"
#include "xls/RLXLSSpool.h"
#include "pages/RLStream.h"
#include "pages/RLTempFiles.h"

namespace folha {

using namespace biff;

namespace {

// The file format's default palette, colour indices 8 to 63, as RGB.
constexpr uint32_t kDefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
// Colours no write ever replaces.
constexpr uint32_t kStandardColors[16] = {
    0xFFFFFF, 0x000000, 0xC0C0C0, 0x808080, 0xFF0000, 0x800000, 0xFFFF00, 0x808000,
    0x00FF00, 0x008000, 0x00FFFF, 0x008080, 0x0000FF, 0x000080, 0xFF00FF, 0x800080};

constexpr TColor FromRGB(uint32_t RGB) {
  return static_cast<TColor>(((RGB >> 16) & 0xFF) | (RGB & 0xFF00) | ((RGB & 0xFF) << 16));
}

bool IsStandard(TColor C) {
  for (uint32_t S : kStandardColors)
    if (FromRGB(S) == C) return true;
  return false;
}

// The fixed number formats every workbook carries (bytes F0 are the ANSI "ð").
struct TFixedFormat {
  uint16_t Code;
  const char* Text;
};
const TFixedFormat kFixedFormats[8] = {
    {5, "#,##0\"\xF0.\";\\-#,##0\"\xF0.\""},
    {6, "#,##0\"\xF0.\";[Red]\\-#,##0\"\xF0.\""},
    {7, "#,##0.00\"\xF0.\";\\-#,##0.00\"\xF0.\""},
    {8, "#,##0.00\"\xF0.\";[Red]\\-#,##0.00\"\xF0.\""},
    {42, "_-* #,##0\"\xF0.\"_-;\\-* #,##0\"\xF0.\"_-;_-* \"-\"\"\xF0.\"_-;_-@_-"},
    {41, "_-* #,##0_\xF0_._-;\\-* #,##0_\xF0_._-;_-* \"-\"_\xF0_._-;_-@_-"},
    {44, "_-* #,##0.00\"\xF0.\"_-;\\-* #,##0.00\"\xF0.\"_-;_-* \"-\"??\"\xF0.\"_-;_-@_-"},
    {43, "_-* #,##0.00_\xF0_._-;\\-* #,##0.00_\xF0_._-;_-* \"-\"??_\xF0_._-;_-@_-"},
};

// The 15 style XFs every workbook starts with, as whole records: font index
// u16, format code u16, type u16 (0xFFF5: a style), alignment, rotation and the
// rest as in a cell XF.
const char* const kStyleXFs[15] = {
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 00 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 01 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 01 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 02 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 02 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
    "E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20",
};
// The data of the first cell XF (index 15), the format of cells without one.
const char kDefaultCellXF[20] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 static_cast<char>(0xC0), 0x20};
// STYLE records of the built-in styles: XF index u16 with the built-in flag
// 0x8000, built-in style id u8, outline level u8 (0xFF: none).
const char* const kStyles[6] = {
    "93 02 04 00 10 80 04 FF", "93 02 04 00 11 80 07 FF", "93 02 04 00 00 80 00 FF",
    "93 02 04 00 12 80 05 FF", "93 02 04 00 13 80 03 FF", "93 02 04 00 14 80 06 FF",
};
// DELTA: the largest change per iteration f64 (0.001).
const char kDelta[] = "10 00 08 00 FC A9 F1 D2 4D 62 50 3F";

// Clears the per-write state on every way out of a write.
struct TWriteState {
  TRLXLSFilter& F;
  ~TWriteState() {
    F.FUsedColors.clear();
    F.FRangeInfo = {};
    for (auto& S : F.Workbook().FSheets)
      for (auto& R : S->FRanges) R.FExportInfo = nullptr;
  }
};

// ---- numbering ---------------------------------------------------------------
// Everything the records refer to by number, settled before a byte is written:
// each range's font, number format, cell format and shared string (in its
// FExportInfo), and the tables the globals list them in.
// The whole workbook's run and the spooled one number with the same helpers, so
// that both give every font, format and cell format the same number.
struct TBookNumbers {
  std::vector<TFont> Fonts;     // FONT records, the four defaults first
  std::vector<int> FontColors;  // each font's colour index
  std::vector<std::pair<std::string, uint16_t>> Formats;  // FORMAT records: text, code
  std::vector<std::string> CellXFs;  // cell XF data, the default format first
  int32_t StringCount = 0;           // shared strings: one per text cell
  uint16_t NextFormatCode = 50;      // the code of the next new format

  // What every workbook has before its own: the four default fonts, the fixed
  // formats and the default cell format.
  TBookNumbers() {
    TFont Default;
    Default.Name = "Arial";
    Default.SetSize(10);
    Fonts.assign(4, Default);
    for (const auto& F : kFixedFormats) Formats.emplace_back(F.Text, F.Code);
    CellXFs.assign(1, std::string(kDefaultCellXF, 20));
  }
  // Font's place in Fonts (from 0), an equal font's if there is one, else a new one's.
  int InternFont(const TFont& Font) {
    for (size_t I = 0; I < Fonts.size(); ++I)
      if (SameFont(Fonts[I], Font)) return static_cast<int>(I);
    Fonts.push_back(Font);
    return static_cast<int>(Fonts.size() - 1);
  }
  // Format's code: that of the same text compared without case, else the next code.
  uint16_t InternFormat(const std::string& Format) {
    auto It = std::find_if(Formats.begin(), Formats.end(),
                           [&](const auto& E) { return AnsiSameText(E.first, Format); });
    if (It != Formats.end()) return It->second;
    Formats.emplace_back(Format, NextFormatCode);
    return NextFormatCode++;
  }
  // Data's place in CellXFs (from 0), added when new. A report has a handful of
  // distinct cell formats: a linear search is cheapest.
  size_t InternCellXF(std::string_view Data) {
    size_t I = 0;
    while (I < CellXFs.size() && CellXFs[I] != Data) ++I;
    if (I == CellXFs.size()) CellXFs.emplace_back(Data);
    return I;
  }
};

// Each font's colour index, from a palette as StartPalette leaves it: the
// fonts ask for their colours first, in their order.
void NumberFontColors(TRLXLSFilter& F, TBookNumbers& N) {
  N.FontColors.resize(N.Fonts.size());
  for (size_t I = 0; I < N.Fonts.size(); ++I) N.FontColors[I] = F.PaletteIndex(N.Fonts[I].Color) + 8;
}

// Ranges share interned fonts; equal fonts of different ranges get one record.
void NumberFonts(TRLXLSFilter& F, TRLXLSWorkbook& Book, TBookNumbers& N) {
  std::unordered_map<const TFont*, int> FontOf;
  for (auto& Sheet : Book.FSheets)
    for (auto& R : Sheet->FRanges) {
      auto It = FontOf.find(R.FFont);
      int P;
      if (It != FontOf.end()) {
        P = It->second;
      } else {
        P = N.InternFont(*R.FFont);
        FontOf.emplace(R.FFont, P);
      }
      R.FExportInfo->FontIndex = P + 1;
    }
  NumberFontColors(F, N);
}

// The fixed formats, then each new format text (compared without case) from code 50.
void NumberFormats(TRLXLSWorkbook& Book, TBookNumbers& N) {
  for (auto& Sheet : Book.FSheets)
    for (auto& R : Sheet->FRanges) {
      const std::string& Format = R.NumberFormat();
      R.FExportInfo->FormatIndex = Format.empty() ? 0 : N.InternFormat(Format);
    }
}

// One XF record for each distinct cell format, after the 15 style XFs.
void NumberCellFormats(TRLXLSFilter& F, TRLXLSWorkbook& Book, TBookNumbers& N) {
  TRLXLSBuffer Body;
  for (auto& Sheet : Book.FSheets)
    for (auto& R : Sheet->FRanges) {
      const TRLXLSBorder* Bd = std::as_const(R).Borders().FItems;
      auto BorderColor = [&](int K) { return Bd[K].FLineStyle ? F.PaletteIndex(Bd[K].FColor) + 8 : 0; };
      TCellXF X{};
      X.Font = R.FExportInfo->FontIndex;
      X.Format = R.FExportInfo->FormatIndex;
      // The palette is filled in this order: the colours' slots depend on it.
      const int DiagDown = BorderColor(bdDiagonalDown), DiagUp = BorderColor(bdDiagonalUp);
      X.Left = BorderColor(bdLeft);
      X.Right = BorderColor(bdRight);
      X.Top = BorderColor(bdTop);
      X.Bottom = BorderColor(bdBottom);
      X.Fore = F.PaletteIndex(R.ForeColor()) + 8;
      X.Back = F.PaletteIndex(R.BackColor()) + 8;
      if (Bd[bdDiagonalUp].FLineStyle) {
        X.DiagColor = DiagUp;
        X.DiagStyle = Bd[bdDiagonalUp].FLineStyle;
      } else if (Bd[bdDiagonalDown].FLineStyle) {
        X.DiagColor = DiagDown;
        X.DiagStyle = Bd[bdDiagonalDown].FLineStyle;
      }
      Body.Clear();
      PutCellXF(Body, R, X);
      R.FExportInfo->XFIndex = static_cast<int32_t>(N.InternCellXF(Body.View())) + 15;
    }
}

void NumberStrings(TRLXLSWorkbook& Book, TBookNumbers& N) {
  for (auto& Sheet : Book.FSheets)
    for (auto& R : Sheet->FRanges)
      if (R.FValueKind == vkText && R.FValueLength > 0) R.FExportInfo->SSTIndex = N.StringCount++;
}

TBookNumbers NumberWorkbook(TRLXLSFilter& F, TRLXLSWorkbook& Book) {
  size_t RangeTotal = 0;
  for (auto& Sheet : Book.FSheets) RangeTotal += Sheet->FRanges.size();
  F.FRangeInfo.assign(RangeTotal, TRLXLSRangeInfo{});
  size_t G = 0;
  for (auto& Sheet : Book.FSheets)
    for (auto& R : Sheet->FRanges) R.FExportInfo = &F.FRangeInfo[G++];
  TBookNumbers N;
  NumberFonts(F, Book, N);
  NumberFormats(Book, N);
  NumberCellFormats(F, Book, N);
  NumberStrings(Book, N);
  return N;
}

// For every row a range covers, (row, first column, range number), in the order
// the rows and their cells are written.
using TSheetCover = std::vector<std::tuple<int32_t, int32_t, int32_t>>;
TSheetCover NumberSheetCells(const TRLXLSWorksheet& Sheet) {
  const TRLXLSBounds& Dim = Sheet.FDimensions;
  TSheetCover Cover;
  Cover.reserve(Sheet.FRanges.size());
  for (size_t I = 0; I < Sheet.FRanges.size(); ++I) {
    const TRLXLSBounds& R = Sheet.FRanges[I].FBounds;
    for (int32_t Row = std::max(R.FirstRow, Dim.FirstRow); Row <= std::min(R.LastRow, Dim.LastRow); ++Row)
      Cover.emplace_back(Row, R.FirstCol, static_cast<int32_t>(I));
  }
  std::sort(Cover.begin(), Cover.end());
  return Cover;
}

// ---- writing -------------------------------------------------------------------

// Where the BOUNDSHEET records are in the globals, and each one's position field
// (counted from Start), to be filled in once the sheets are written.
struct TSheetList {
  size_t Start = 0, End = 0;
  std::vector<size_t> PositionFields;
};

// The globals from BOF to COUNTRY (the shared strings and EOF follow).
TSheetList WriteGlobals(TRLXLSBuffer& B, const TRLXLSFilter& F, const std::string& UserName,
                        const std::vector<std::string>& Titles, const TBookNumbers& N) {
  RecordBOF(B, 0x0005, 0x0600);
  Record16(B, idINTERFACEHDR, 1252);
  Record16(B, idMMS, 0);
  RecordEmpty(B, idINTERFACEEND);
  RecordWRITEACCESS(B, UserName);
  Record16(B, idCODEPAGE, 1252);
  Record16(B, idDSF, 0);
  RecordEmpty(B, idEXCEL9FILE);
  RecordTABID(B, static_cast<int>(Titles.size()));
  Record16(B, idFNGROUPCOUNT, 14);
  Record16(B, idWINDOWPROTECT, 0);
  Record16(B, idPROTECT, 0);
  Record16(B, idPASSWORD, 0);
  Record16(B, idPROT4REV, 0);
  Record16(B, idPROT4REVPASS, 0);
  RecordWINDOW1(B);
  Record16(B, idBACKUP, 0);
  Record16(B, idHIDEOBJ, 0);
  Record16(B, idDATEMODE, 0);
  Record16(B, idPRECISION, 1);
  Record16(B, idREFRESHALL, 0);
  Record16(B, idBOOKBOOL, 0);
  for (size_t I = 0; I < N.Fonts.size(); ++I) RecordFONT(B, N.Fonts[I], N.FontColors[I]);
  for (const auto& [Text, Code] : N.Formats) RecordFORMAT(B, Code, Text);
  for (const char* X : kStyleXFs) RecordFromHex(B, X);
  for (const auto& X : N.CellXFs) RecordData(B, idXF, X.data(), X.size());
  if (F.FPaletteChanged) RecordPALETTE(B, F.FPalette);
  for (const char* X : kStyles) RecordFromHex(B, X);
  Record16(B, idUSESELFS, 0);
  TSheetList List;
  List.Start = B.Size();
  for (const auto& Title : Titles) List.PositionFields.push_back(RecordBOUNDSHEET(B, Title) - List.Start);
  List.End = B.Size();
  RecordCOUNTRY(B);
  return List;
}

// A sheet's records from BOF to DIMENSIONS; returns where INDEX's first block
// position goes.
size_t WriteSheetHead(TRLXLSBuffer& B, std::string_view SetupRecords, TRLXLSWorksheet& Sheet, bool HasRows,
                      int32_t Blocks) {
  RecordBOF(B, 0x0010, 0);
  const size_t BlockPositions = RecordINDEX(B, Sheet.FDimensions, HasRows, Blocks);
  B.Append(SetupRecords);
  for (int K = 0; K < Sheet.ColCount(); ++K) RecordCOLINFO(B, *Sheet.FindCol(K, true));
  RecordDIMENSIONS(B, Sheet.FDimensions);
  return BlockPositions;
}

// A sheet's records after its cells, to EOF.
void WriteSheetTail(TRLXLSBuffer& B, const TRLXLSWorksheet& Sheet, bool Selected) {
  RecordWINDOW2(B, Selected);
  RecordSELECTION(B);
  std::vector<const TRLXLSRange*> Merged;
  for (const auto& R : Sheet.FRanges)
    if (R.IsMerged()) Merged.push_back(&R);
  RecordsMERGEDCELLS(B, Merged);
  RecordEmpty(B, idEOF);
}

// A range's cells in one row: its value in the first cell of its first row (an
// empty text leaves a blank cell), blanks with its format in the rest. With
// Patches, where each record's numbers are (every cell record has its first XF
// 8 bytes in, and LABELSST its string number right after it).
void WriteCells(TRLXLSBuffer& B, const TRLXLSRange& Range, int32_t Row, std::vector<TRLXLSCellPatch>* Patches) {
  const uint16_t XF = static_cast<uint16_t>(Range.FExportInfo->XFIndex);
  const TRLXLSBounds& Bd = Range.FBounds;
  int32_t K = Bd.FirstCol;
  auto Note = [&](uint16_t XFs, bool String) {
    if (Patches) Patches->push_back({static_cast<uint32_t>(B.Size() + 8), XFs, String});
  };
  if (Row == Bd.FirstRow) {
    if (Range.FValueKind == vkNumber) {
      Note(1, false);
      RecordNUMBER(B, Row, K++, XF, Range.FNumber);
    } else if (Range.FExportInfo->SSTIndex >= 0) {
      Note(1, true);
      RecordLABELSST(B, Row, K++, XF, static_cast<uint32_t>(Range.FExportInfo->SSTIndex));
    }
  }
  if (K < Bd.LastCol) {
    Note(static_cast<uint16_t>(Bd.LastCol - K + 1), false);
    RecordMULBLANK(B, Row, K, Bd.LastCol, XF);
  } else if (K == Bd.LastCol) {
    Note(1, false);
    RecordBLANK(B, Row, K, XF);
  }
}

// The rows and their cells in blocks of 32 rows, each block closed by its DBCELL,
// whose position goes into INDEX at BlockPositions. Base: stream position of B's
// first byte.
void WriteRowBlocks(TRLXLSBuffer& B, int64_t Base, TRLXLSWorksheet& Sheet, const TSheetCover& Cover,
                    int32_t Blocks, size_t BlockPositions, std::vector<TRLXLSCellPatch>* Patches = nullptr) {
  const TRLXLSBounds& Dim = Sheet.FDimensions;
  size_t Next = 0;
  TRLXLSBuffer Cells;
  std::vector<size_t> RowCells;
  for (int32_t Block = 0; Block < Blocks; ++Block) {
    const int32_t First = Dim.FirstRow + 32 * Block;
    const int32_t Last = std::min(First + 31, Dim.LastRow);
    const int64_t BlockStart = Base + static_cast<int64_t>(B.Size());
    int64_t SecondRow = 0;
    Cells.Clear();
    RowCells.clear();
    const size_t BlockPatches = Patches ? Patches->size() : 0;
    for (int32_t Row = First; Row <= Last; ++Row) {
      size_t End = Next;
      while (End < Cover.size() && std::get<0>(Cover[End]) == Row) ++End;
      const auto RangeAt = [&](size_t K) -> const TRLXLSRange& {
        return Sheet.FRanges[static_cast<size_t>(std::get<2>(Cover[K]))];
      };
      if (End > Next)
        RecordROW(B, Row, RangeAt(Next).FBounds.FirstCol, RangeAt(End - 1).FBounds.LastCol + 1,
                  Sheet.FindRow(Row, false));
      else
        RecordROW(B, Row, 0, 0, Sheet.FindRow(Row, false));
      if (Row == First) SecondRow = Base + static_cast<int64_t>(B.Size());
      RowCells.push_back(Cells.Size());
      for (; Next < End; ++Next) WriteCells(Cells, RangeAt(Next), Row, Patches);
    }
    const int64_t FirstCell = Base + static_cast<int64_t>(B.Size());
    if (Patches)
      for (size_t K = BlockPatches; K < Patches->size(); ++K) (*Patches)[K].At += static_cast<uint32_t>(B.Size());
    B.Append(Cells.Data(), Cells.Size());
    const int64_t DBCell = Base + static_cast<int64_t>(B.Size());
    B.PatchU32(BlockPositions + 4 * static_cast<size_t>(Block), static_cast<uint32_t>(DBCell));
    RecordDBCELL(B, DBCell - BlockStart, FirstCell - SecondRow, RowCells);
  }
}


// SST: total string count u32, unique string count u32, then each string as a
// string16; a record full at 8,224 bytes goes on in a CONTINUE record, and a
// string cut there goes on after its option byte again. EXTSST: strings per
// bucket u16 (8), then per bucket the stream position u32 of its first string,
// that string's offset in its record u16, 0 u16.
class TSSTRecords {
public:
  // Starts the SST at the end of B, whose first byte is at stream position BPos;
  // finished records go on to S once B holds a megabyte.
  TSSTRecords(TRLStream& S, TRLXLSBuffer& B, int64_t BPos, uint32_t Count) : FS(S), FB(B), FBPos(BPos) {
    Ext.U16(8);
    FLengthAt = B.Size() + 2;
    B.U16(idSST);
    B.U16(8);
    B.U32(Count);  // total and unique: every text cell has its own string
    B.U32(Count);
  }
  // One string of Chars characters (at most 0xFFFF); Put(Done, Piece) appends
  // characters Done to Done + Piece in UTF-16LE to the buffer.
  template <class TPut>
  void Add(size_t Chars, TPut&& Put) {
    if (kFull - FF <= 4) Begin(0);
    if (FN++ % 8 == 0) {
      Ext.U32(static_cast<uint32_t>(FBPos + static_cast<int64_t>(FB.Size())));
      Ext.U16(static_cast<uint16_t>(FF));
      Ext.U16(0);
    }
    FB.U16(static_cast<uint16_t>(Chars));
    FB.U8(0x01);
    FF += 3;
    size_t Done = 0;  // characters written
    while (Done < Chars) {
      const size_t Piece = std::min(Chars - Done, (kFull - FF) / 2);
      Put(Done, Piece);
      Done += Piece;
      FF += 2 * Piece;
      if (Done < Chars && kFull - FF <= 4) {
        Begin(1);
        FB.U8(0x01);  // the continued characters repeat the option byte
        FF = 5;
      }
    }
  }
  // Ends the last record (the buffer keeps it).
  void Finish() { FB.PatchU16(FLengthAt, static_cast<uint16_t>(FF - 4)); }
  uint32_t Count() const { return FN; }
  // Bytes handed on to the stream so far.
  int64_t Flushed() const { return FBPos; }
  TRLXLSBuffer Ext;  // EXTSST's data

private:
  static constexpr size_t kFull = 8228;     // header plus the largest record data
  static constexpr size_t kFlush = 1 << 20;  // hand over finished records in pieces this large
  void Begin(uint16_t Length) {
    FB.PatchU16(FLengthAt, static_cast<uint16_t>(FF - 4));
    if (FB.Size() >= kFlush) {
      FS.Write(FB.Data(), FB.Size());
      FBPos += static_cast<int64_t>(FB.Size());
      FB.Clear();
    }
    FLengthAt = FB.Size() + 2;
    FB.U16(idCONTINUE);
    FB.U16(Length);
    FF = 4;
  }
  TRLStream& FS;
  TRLXLSBuffer& FB;
  int64_t FBPos;
  size_t FLengthAt;  // length field of the record being filled
  size_t FF = 12;    // bytes in that record
  uint32_t FN = 0;
};

}  // namespace

// The records of every sheet from CALCMODE to DEFCOLWIDTH: the same in each
// sheet, so made once a workbook.
std::string SheetSetupRecords(const TRLXLSPageSetup& Setup) {
  TRLXLSBuffer B;
  Record16(B, idCALCMODE, 1);
  Record16(B, idCALCCOUNT, 100);
  Record16(B, idREFMODE, 1);
  Record16(B, idITERATION, 0);
  RecordFromHex(B, kDelta);
  Record16(B, idSAVERECALC, 1);
  Record16(B, idPRINTHEADERS, Setup.FPrintHeadings ? 1 : 0);
  Record16(B, idPRINTGRIDLINES, Setup.PrintGridLines ? 1 : 0);
  Record16(B, idGRIDSET, 1);
  RecordGUTS(B);
  RecordDEFAULTROWHEIGHT(B);
  // 0x0100: fit to page, without which readers ignore SETUP's fit counts.
  Record16(B, idWSBOOL, 0x05C1);
  RecordHeaderFooter(B, idHEADER, Setup.LeftHeader, Setup.CenterHeader, Setup.RightHeader);
  RecordHeaderFooter(B, idFOOTER, Setup.LeftFooter, Setup.CenterFooter, Setup.RightFooter);
  Record16(B, idHCENTER, Setup.CenterHorizontally ? 1 : 0);
  Record16(B, idVCENTER, Setup.CenterVertically ? 1 : 0);
  RecordDouble(B, idLEFTMARGIN, Setup.LeftMargin / 2.54);
  RecordDouble(B, idRIGHTMARGIN, Setup.RightMargin / 2.54);
  RecordDouble(B, idTOPMARGIN, Setup.TopMargin / 2.54);
  RecordDouble(B, idBOTTOMMARGIN, Setup.BottomMargin / 2.54);
  RecordSETUP(B, Setup);
  Record16(B, idDEFCOLWIDTH, 8);
  return B.Bytes();
}

void TRLXLSFilter::StartPalette() {
  for (size_t I = 0; I < 56; ++I) FPalette[I] = FromRGB(kDefaultPalette[I]);
  FPaletteChanged = false;
  FUsedColors.clear();
}

int TRLXLSFilter::PaletteIndex(TColor Color) {
  if (Color < 0) Color = ColorToRGB(Color);  // a system colour: its current RGB value
  Color &= 0xFFFFFF;
  if (std::find(FUsedColors.begin(), FUsedColors.end(), Color) == FUsedColors.end())
    FUsedColors.push_back(Color);
  for (int S = 0; S < 56; ++S)
    if (FPalette[static_cast<size_t>(S)] == Color) return S;
  for (int S = 0; S < 56; ++S) {
    const TColor Old = FPalette[static_cast<size_t>(S)];
    if (!IsStandard(Old) &&
        std::find(FUsedColors.begin(), FUsedColors.end(), Old) == FUsedColors.end()) {
      FPalette[static_cast<size_t>(S)] = Color;
      FPaletteChanged = true;
      return S;
    }
  }
  return 1;
}

void TRLXLSFilter::WriteWorkbookStream(TRLStream& S) {
  TWriteState Guard{*this};
  FStreamStart = S.Position();
  StartPalette();
  TRLXLSWorkbook& Book = *FWorkbook;
  const TBookNumbers Numbers = NumberWorkbook(*this, Book);

  TRLXLSBuffer B;
  B.Reserve(std::min<size_t>(16384 + static_cast<size_t>(Numbers.StringCount) * 48, (1 << 20) + 16384));
  std::vector<std::string> Titles;
  for (const auto& Sheet : Book.FSheets) Titles.push_back(Sheet->Title());
  const TSheetList List = WriteGlobals(B, *this, Book.FUserName, Titles, Numbers);
  // Only the sheet list is needed again, to fill in the sheets' positions.
  TRLXLSBuffer SheetList;
  SheetList.Append(B.View().substr(List.Start, List.End - List.Start));
  if (Numbers.StringCount > 0) {
    // B's first byte is the stream's first.
    TSSTRecords SST(S, B, 0, static_cast<uint32_t>(Numbers.StringCount));
    for (auto& Sheet : Book.FSheets)
      for (auto& R : Sheet->FRanges) {
        if (R.FExportInfo->SSTIndex < 0) continue;
        const std::string_view Text = R.Value();
        SST.Add(std::min<size_t>(Text.size(), 0xFFFF),
                [&](size_t Done, size_t Piece) { AppendUtf16LE(B, Text.substr(Done, Piece)); });
      }
    SST.Finish();
    RecordData(B, idEXTSST, SST.Ext.Data(), SST.Ext.Size());
  }
  RecordEmpty(B, idEOF);
  S.Write(B.Data(), B.Size());
  B = TRLXLSBuffer();

  const std::string Setup = SheetSetupRecords(Book.PageSetup());
  for (size_t I = 0; I < Book.FSheets.size(); ++I) {
    SheetList.PatchU32(List.PositionFields[I], static_cast<uint32_t>(S.Position() - FStreamStart));
    WriteSheet(S, *Book.FSheets[I], Setup);
  }
  if (SheetList.Size()) {
    const int64_t End = S.Position();
    S.Seek(FStreamStart + static_cast<int64_t>(List.Start));
    S.Write(SheetList.Data(), SheetList.Size());
    S.Seek(End);
  }
}


namespace {

// Where a sheet's encoding put what is filled in later: INDEX's block positions
// (Blocks of them) and WINDOW2, counted from the buffer's start.
struct TEncodedSheet {
  size_t BlockPositions;
  int32_t Blocks;
  size_t Window2;
};

// The sheet's substream from BOF to EOF at the end of B, the same whether it goes
// straight into the workbook or is spooled and numbered later. Base: stream
// position of B's first byte; Selected: whether WINDOW2 marks it the shown sheet;
// with Patches, where its cells' numbers lie.
TEncodedSheet EncodeSheet(TRLXLSBuffer& B, int64_t Base, TRLXLSWorksheet& Sheet, std::string_view SetupRecords,
                          bool Selected, std::vector<TRLXLSCellPatch>* Patches) {
  const TRLXLSBounds& Dim = Sheet.FDimensions;
  const bool HasRows = Dim.FirstRow >= 0 && Dim.LastRow >= Dim.FirstRow;
  const int32_t RowTotal = HasRows ? Dim.LastRow - Dim.FirstRow + 1 : 0;
  const int32_t Blocks = (RowTotal + 31) / 32;
  const TSheetCover Cover = HasRows ? NumberSheetCells(Sheet) : TSheetCover{};
  B.Reserve(4096 + Sheet.FRanges.size() * 32);
  const size_t BlockPositions = WriteSheetHead(B, SetupRecords, Sheet, HasRows, Blocks);
  WriteRowBlocks(B, Base, Sheet, Cover, Blocks, BlockPositions, Patches);
  const size_t Window2 = B.Size();
  WriteSheetTail(B, Sheet, Selected);
  return {BlockPositions, Blocks, Window2};
}

}  // namespace

void TRLXLSFilter::WriteSheet(TRLStream& S, TRLXLSWorksheet& Sheet, std::string_view SetupRecords) {
  TRLXLSBuffer B;
  EncodeSheet(B, S.Position() - FStreamStart, Sheet, SetupRecords, Sheet.SheetIndex() == 0, nullptr);
  S.Write(B.Data(), B.Size());
}

// ---- prepared pages --------------------------------------------------------------

void EncodePreparedSheet(TRLXLSWorksheet& Sheet, std::string_view SetupRecords, TRLXLSPreparedSheet& P) {
  std::vector<TRLXLSRangeInfo> Infos(Sheet.FRanges.size());
  std::vector<const TFont*> FontOf;  // the page's fonts as P.Fonts lists them
  TRLXLSBuffer Body;
  for (size_t I = 0; I < Sheet.FRanges.size(); ++I) {
    TRLXLSRange& R = Sheet.FRanges[I];
    R.FExportInfo = &Infos[I];
    size_t Font = std::find(FontOf.begin(), FontOf.end(), R.FFont) - FontOf.begin();
    if (Font == FontOf.size()) {
      FontOf.push_back(R.FFont);
      P.Fonts.push_back(*R.FFont);
    }
    size_t Format = 0;
    if (const std::string& Text = R.NumberFormat(); !Text.empty()) {
      Format = std::find(P.Formats.begin(), P.Formats.end(), Text) - P.Formats.begin();
      if (Format == P.Formats.size()) P.Formats.push_back(Text);
      ++Format;
    }
    // A laid-out page sets no borders or fill: both fill colours are black, the
    // palette's first slot, which is never replaced.
    TCellXF X{};
    X.Fore = X.Back = 8;
    Body.Clear();
    PutCellXF(Body, R, X);
    size_t XF = 0;
    while (XF < P.CellXFs.size() && (P.CellXFs[XF].Font != Font || P.CellXFs[XF].Format != Format ||
                                     P.CellXFs[XF].Data != Body.View()))
      ++XF;
    if (XF == P.CellXFs.size())
      P.CellXFs.push_back({Body.Bytes(), static_cast<uint16_t>(Font), static_cast<uint16_t>(Format)});
    Infos[I].XFIndex = static_cast<int32_t>(XF);
    if (R.FValueKind == vkText && R.FValueLength > 0) {
      Infos[I].SSTIndex = static_cast<int32_t>(P.StringChars.size());
      const std::string_view Text = R.Value().substr(0, 0xFFFF);
      P.StringChars.push_back(static_cast<uint16_t>(Text.size()));
      AppendUtf16LE(P.Strings, Text);
    }
  }

  const TEncodedSheet E = EncodeSheet(P.Sheet, 0, Sheet, SetupRecords, false, &P.Patches);
  P.BlockPositions = static_cast<uint32_t>(E.BlockPositions);
  P.Blocks = static_cast<uint32_t>(E.Blocks);
  P.Window2 = static_cast<uint32_t>(E.Window2);
  for (auto& R : Sheet.FRanges) R.FExportInfo = nullptr;
}

struct TRLXLSSpool::TNumbers {
  TBookNumbers N;
};

namespace {

// What errors call a spool file: an unnamed one by its folder, not by the
// /proc name that only this process can see.
std::string SpoolFileName(const TRLTempFile& T) {
  return T.Name.empty() ? "a temporary workbook file in " + TempDirectory() : T.Path;
}

}  // namespace

// The shared strings' records in their own temporary file, from the SST record's header.
struct TRLXLSSpool::TStrings {
  TRLTempFile Temp;
  TRLFileStream File;
  TRLXLSBuffer B;  // records not yet in the file
  TSSTRecords SST;
  explicit TStrings(TRLTempFile T) : Temp(std::move(T)), File(Temp.Fd, SpoolFileName(Temp)), SST(File, B, 0, 0) {}
};

namespace {

TRLTempFile SpoolFile() {
  return CreateScratchFile(TempDirectory(), "folha-xls-", ".tmp", false, false, TRLMsg::TempWorkbookCannotCreate);
}

// Gives back the cached pages of a spool's piece once read: the workbook is
// written meanwhile, and takes those pages instead of memory the system has
// not used lately (which can cost more to hand out than the copy itself).
// Where the file system cannot, the pages go when the spool is closed.
void Release(TRLFileStream& Spool, uint64_t Offset, uint64_t Length) {
  (void)::fallocate(Spool.Handle(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(Offset),
                    static_cast<off_t>(Length));
}

// A spool is copied in pieces of about this size.
constexpr size_t kPiece = 4 << 20;

// Copies Length bytes of From (from its start) to To in pieces, each of
// Next(Offset) bytes (Offset: where it starts), Patch(Piece, Offset, Size)
// changing each piece before it is written.
template <class TNext, class TPatch>
void CopyStream(TRLFileStream& From, uint64_t Length, TRLStream& To, TNext&& Next, TPatch&& Patch) {
  std::string Piece;
  From.Seek(0);
  for (uint64_t Done = 0; Done < Length;) {
    const size_t N = Next(Done);
    Piece.resize(N);
    From.ReadExact(Piece.data(), N);
    Release(From, Done, N);
    Patch(Piece.data(), Done, N);
    To.Write(Piece.data(), N);
    Done += N;
  }
}

}  // namespace

TRLXLSSpool::TRLXLSSpool() : FNumbers(std::make_unique<TNumbers>()) {}

TRLXLSSpool::~TRLXLSSpool() {
  const TRLTempFile StringTemp = FStrings ? FStrings->Temp : TRLTempFile{};
  FStrings.reset();
  RemoveScratchFile(StringTemp);
  FSheetFile.reset();
  RemoveScratchFile(FSheetTemp);
}

int64_t TRLXLSSpool::SpooledBytes() const {
  int64_t N = FSheetFile ? FSheetFile->Position() : 0;
  if (FStrings) N += FStrings->SST.Flushed() + static_cast<int64_t>(FStrings->B.Size());
  return N;
}

TRLFileStream& TRLXLSSpool::SheetFile() {
  if (!FSheetFile) {
    FSheetTemp = SpoolFile();
    FSheetFile = std::make_unique<TRLFileStream>(FSheetTemp.Fd, SpoolFileName(FSheetTemp));
  }
  return *FSheetFile;
}

void TRLXLSSpool::Add(TRLXLSPreparedSheet& P) {
  TBookNumbers& N = FNumbers->N;
  // As the whole workbook numbers them: fonts and formats by first use, equal
  // ones (formats compared without case) sharing one record.
  std::vector<uint16_t> FontIndex(P.Fonts.size());
  for (size_t I = 0; I < P.Fonts.size(); ++I) FontIndex[I] = static_cast<uint16_t>(N.InternFont(P.Fonts[I]) + 1);
  std::vector<uint16_t> FormatCode(P.Formats.size() + 1, 0);
  for (size_t I = 0; I < P.Formats.size(); ++I) FormatCode[I + 1] = N.InternFormat(P.Formats[I]);
  std::vector<uint16_t> XFIndex(P.CellXFs.size());
  for (size_t I = 0; I < P.CellXFs.size(); ++I) {
    std::string Data = P.CellXFs[I].Data;
    PutU16LE(Data.data(), FontIndex[P.CellXFs[I].Font]);
    PutU16LE(Data.data() + 2, FormatCode[P.CellXFs[I].Format]);
    XFIndex[I] = static_cast<uint16_t>(N.InternCellXF(Data) + 15);
  }

  if (!P.StringChars.empty() && !FStrings) FStrings = std::make_unique<TStrings>(SpoolFile());
  const uint32_t FirstString = FStrings ? FStrings->SST.Count() : 0;
  const char* U = P.Strings.Data();
  for (const uint16_t Chars : P.StringChars) {
    FStrings->SST.Add(Chars, [&](size_t Done, size_t Piece) { FStrings->B.Append(U + 2 * Done, 2 * Piece); });
    U += 2 * size_t{Chars};
  }
  N.StringCount = static_cast<int32_t>(FStrings ? FStrings->SST.Count() : 0);

  char* Sheet = P.Sheet.Data();
  for (const TRLXLSCellPatch& C : P.Patches) {
    for (uint16_t K = 0; K < C.XFs; ++K) {
      char* At = Sheet + C.At + 2 * size_t{K};
      PutU16LE(At, XFIndex[GetU16LE(At)]);
    }
    if (C.String) {
      char* At = Sheet + C.At + 2;
      PutU32LE(At, GetU32LE(At) + FirstString);
    }
  }
  if (FSheets.empty()) P.Sheet.PatchU16(P.Window2 + 4, GetU16LE(Sheet + P.Window2 + 4) | 0x0200);
  SheetFile().Write(P.Sheet.Data(), P.Sheet.Size());
  FSheets.push_back({static_cast<uint32_t>(P.Sheet.Size()), P.BlockPositions, P.Blocks});
}

void TRLXLSSpool::Write(TRLXLSFilter& F, TRLStream& S, const std::string& UserName,
                        const std::vector<std::string>& Titles) {
  TBookNumbers& N = FNumbers->N;
  F.FStreamStart = S.Position();
  F.StartPalette();
  NumberFontColors(F, N);
  F.FUsedColors.clear();

  TRLXLSBuffer B;
  const TSheetList List = WriteGlobals(B, F, UserName, Titles, N);
  const int64_t StringsAt = static_cast<int64_t>(B.Size());
  int64_t StringsLength = 0;
  TRLXLSBuffer Tail;  // EXTSST and the globals' EOF
  if (FStrings) {
    FStrings->SST.Finish();
    FStrings->File.Write(FStrings->B.Data(), FStrings->B.Size());
    StringsLength = FStrings->SST.Flushed() + static_cast<int64_t>(FStrings->B.Size());
    FStrings->B = TRLXLSBuffer();
    // The buckets' positions were counted from the SST record.
    TRLXLSBuffer& Ext = FStrings->SST.Ext;
    for (size_t At = 2; At + 8 <= Ext.Size(); At += 8)
      Ext.PatchU32(At, GetU32LE(Ext.Data() + At) + static_cast<uint32_t>(StringsAt));
    RecordData(Tail, idEXTSST, Ext.Data(), Ext.Size());
  }
  RecordEmpty(Tail, idEOF);
  int64_t SheetAt = StringsAt + StringsLength + static_cast<int64_t>(Tail.Size());
  std::vector<int64_t> SheetStart(FSheets.size());
  for (size_t I = 0; I < FSheets.size(); ++I) {
    SheetStart[I] = SheetAt;
    B.PatchU32(List.Start + List.PositionFields[I], static_cast<uint32_t>(SheetAt));
    SheetAt += FSheets[I].Length;
  }
  S.Write(B.Data(), B.Size());
  B = TRLXLSBuffer();

  if (FStrings) {
    const uint32_t Count = FStrings->SST.Count();
    const uint64_t Length = static_cast<uint64_t>(StringsLength);
    CopyStream(
        FStrings->File, Length, S,
        [&](uint64_t Offset) { return static_cast<size_t>(std::min<uint64_t>(kPiece, Length - Offset)); },
        [&](char* Piece, uint64_t Offset, size_t) {
          if (Offset == 0) {  // the SST's own record holds the counts
            PutU32LE(Piece + 4, Count);
            PutU32LE(Piece + 8, Count);
          }
        });
  }
  S.Write(Tail.Data(), Tail.Size());

  if (FSheets.empty()) return;
  // Whole sheets a piece (sheets First to Last - 1), so that each INDEX lies in
  // one; the block positions were counted from the sheet's BOF.
  size_t First = 0, Last = 0;
  CopyStream(
      SheetFile(), static_cast<uint64_t>(SheetAt - SheetStart[0]), S,
      [&](uint64_t) {
        size_t Size = 0;
        for (First = Last; Last < FSheets.size() && (Last == First || Size + FSheets[Last].Length <= kPiece); ++Last)
          Size += FSheets[Last].Length;
        return Size;
      },
      [&](char* Piece, uint64_t, size_t) {
        for (size_t I = First; I < Last; Piece += FSheets[I++].Length)
          for (uint32_t K = 0; K < FSheets[I].Blocks; ++K) {
            char* P = Piece + FSheets[I].BlockPositions + 4 * size_t{K};
            PutU32LE(P, GetU32LE(P) + static_cast<uint32_t>(SheetStart[I]));
          }
      });
}

}  // namespace folha
