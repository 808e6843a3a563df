// The BIFF8 workbook stream: globals (fonts, formats, cell formats, palette,
// sheet list, shared strings), then one substream per sheet.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <utility>
#include <unordered_map>

#include "pages/RLCodec.h"
#include "pages/RLMetaVCL.h"
#include "xls/RLXLSBuffer.h"
#include "xls/RLXLSFilter.h"

namespace folha {

namespace {

// Record ids.
enum : uint16_t {
  idBOF = 0x0809, idEOF = 0x000A, idINTERFACEHDR = 0x00E1, idMMS = 0x00C1,
  idINTERFACEEND = 0x00E2, idWRITEACCESS = 0x005C, idCODEPAGE = 0x0042, idDSF = 0x0161,
  idEXCEL9FILE = 0x01C0, idTABID = 0x013D, idFNGROUPCOUNT = 0x009C, idWINDOWPROTECT = 0x0019,
  idPROTECT = 0x0012, idPASSWORD = 0x0013, idPROT4REV = 0x01AF, idPROT4REVPASS = 0x01BC,
  idWINDOW1 = 0x003D, idBACKUP = 0x0040, idHIDEOBJ = 0x008D, idDATEMODE = 0x0022,
  idPRECISION = 0x000E, idREFRESHALL = 0x01B7, idBOOKBOOL = 0x00DA, idFONT = 0x0031,
  idFORMAT = 0x041E, idXF = 0x00E0, idPALETTE = 0x0092, idUSESELFS = 0x0160,
  idBOUNDSHEET = 0x0085, idCOUNTRY = 0x008C, idSST = 0x00FC, idEXTSST = 0x00FF,
  idCONTINUE = 0x003C, idINDEX = 0x020B, idCALCMODE = 0x000D, idCALCCOUNT = 0x000C,
  idREFMODE = 0x000F, idITERATION = 0x0011, idSAVERECALC = 0x005F, idPRINTHEADERS = 0x002A,
  idPRINTGRIDLINES = 0x002B, idGRIDSET = 0x0082, idGUTS = 0x0080, idDEFAULTROWHEIGHT = 0x0225,
  idWSBOOL = 0x0081, idHEADER = 0x0014, idFOOTER = 0x0015, idHCENTER = 0x0083,
  idVCENTER = 0x0084, idLEFTMARGIN = 0x0026, idRIGHTMARGIN = 0x0027, idTOPMARGIN = 0x0028,
  idBOTTOMMARGIN = 0x0029, idSETUP = 0x00A1, idDEFCOLWIDTH = 0x0055, idCOLINFO = 0x007D,
  idDIMENSIONS = 0x0200, idROW = 0x0208, idDBCELL = 0x00D7, idNUMBER = 0x0203,
  idLABELSST = 0x00FD, idMULBLANK = 0x00BE, idBLANK = 0x0201, idWINDOW2 = 0x023E,
  idSELECTION = 0x001D, idMERGEDCELLS = 0x00E5,
};

constexpr size_t kMaxRecordData = 8224;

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

// Character count (2 bytes), option byte 0x01, the characters in UTF-16LE.
void AppendString16(TRLXLSBuffer& B, std::string_view S) {
  B.U16(static_cast<uint16_t>(S.size()));
  B.U8(0x01);
  AppendUtf16LE(B, S);
}

void Record16(TRLXLSBuffer& B, uint16_t Id, uint16_t V) {
  B.U16(Id);
  B.U16(2);
  B.U16(V);
}

void RecordEmpty(TRLXLSBuffer& B, uint16_t Id) {
  B.U16(Id);
  B.U16(0);
}

void RecordDouble(TRLXLSBuffer& B, uint16_t Id, double V) {
  B.U16(Id);
  B.U16(8);
  B.F64(V);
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
const char kDefaultCellXF[20] = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 static_cast<char>(0xC0), 0x20};
const char* const kStyles[6] = {
    "93 02 04 00 10 80 04 FF", "93 02 04 00 11 80 07 FF", "93 02 04 00 00 80 00 FF",
    "93 02 04 00 12 80 05 FF", "93 02 04 00 13 80 03 FF", "93 02 04 00 14 80 06 FF",
};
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

}  // namespace

void TRLXLSFilter::WriteRecord(TRLXLSBuffer& B, uint16_t Id, const void* Data, size_t Length) {
  const char* P = static_cast<const char*>(Data);
  size_t Piece = std::min(Length, kMaxRecordData);
  B.U16(Id);
  B.U16(static_cast<uint16_t>(Piece));
  B.Append(P, Piece);
  for (size_t Done = Piece; Done < Length; Done += Piece) {
    Piece = std::min(Length - Done, kMaxRecordData);
    B.U16(idCONTINUE);
    B.U16(static_cast<uint16_t>(Piece));
    B.Append(P + Done, Piece);
  }
}

void TRLXLSFilter::WriteHexRecord(TRLXLSBuffer& B, const char* Text) {
  auto Digit = [](char C) -> int {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
  };
  int Value = -1;
  for (const char* P = Text;; ++P) {
    const int D = *P ? Digit(*P) : -1;
    if (D >= 0) {
      Value = (Value < 0 ? 0 : Value * 16) + D;
    } else {
      if (Value >= 0) B.U8(static_cast<uint8_t>(Value));
      Value = -1;
      if (!*P) break;
    }
  }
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
  for (size_t I = 0; I < 56; ++I) FPalette[I] = FromRGB(kDefaultPalette[I]);
  FPaletteChanged = false;
  FUsedColors.clear();
  TRLXLSWorkbook& Book = *FWorkbook;

  size_t RangeTotal = 0;
  for (auto& Sheet : Book.FSheets) RangeTotal += Sheet->FRanges.size();
  FRangeInfo.assign(RangeTotal, TRLXLSRangeInfo{});

  // ---- numbering: fonts, their colours, number formats, cell formats, strings
  std::vector<TFont> Fonts;
  TFont Default;
  Default.Name = "Arial";
  Default.SetSize(10);
  Fonts.assign(4, Default);
  std::unordered_map<const TFont*, int> FontOf;  // ranges share interned fonts
  size_t G = 0;
  for (auto& Sheet : Book.FSheets)
    for (auto& R : Sheet->FRanges) {
      R.FExportInfo = &FRangeInfo[G++];
      auto It = FontOf.find(R.FFont);
      int P;
      if (It != FontOf.end()) {
        P = It->second;
      } else {
        P = -1;
        for (size_t I = 0; I < Fonts.size(); ++I)
          if (SameFont(Fonts[I], *R.FFont)) { P = static_cast<int>(I); break; }
        if (P < 0) {
          P = static_cast<int>(Fonts.size());
          Fonts.push_back(*R.FFont);
        }
        FontOf.emplace(R.FFont, P);
      }
      R.FExportInfo->FontIndex = P + 1;
    }
  std::vector<int> FontColor(Fonts.size());
  for (size_t I = 0; I < Fonts.size(); ++I) FontColor[I] = PaletteIndex(Fonts[I].Color) + 8;

  std::vector<std::pair<std::string, uint16_t>> Formats;
  for (const auto& F : kFixedFormats) Formats.emplace_back(F.Text, F.Code);
  uint16_t NextCode = 50;
  for (auto& Sheet : Book.FSheets)
    for (auto& R : Sheet->FRanges) {
      const std::string& Format = R.NumberFormat();
      if (Format.empty()) { R.FExportInfo->FormatIndex = 0; continue; }
      auto It = std::find_if(Formats.begin(), Formats.end(),
                             [&](const auto& E) { return AnsiSameText(E.first, Format); });
      if (It == Formats.end()) {
        Formats.emplace_back(Format, NextCode++);
        It = Formats.end() - 1;
      }
      R.FExportInfo->FormatIndex = It->second;
    }

  std::vector<std::string> CellXFs{std::string(kDefaultCellXF, 20)};
  TRLXLSBuffer Body;
  for (auto& Sheet : Book.FSheets)
    for (auto& R : Sheet->FRanges) {
      const TRLXLSBorder* Bd = std::as_const(R).Borders().FItems;
      auto BorderColor = [&](int K) { return Bd[K].FLineStyle ? PaletteIndex(Bd[K].FColor) + 8 : 0; };
      const int DiagDown = BorderColor(bdDiagonalDown), DiagUp = BorderColor(bdDiagonalUp);
      const int Left = BorderColor(bdLeft), Right = BorderColor(bdRight);
      const int Top = BorderColor(bdTop), Bottom = BorderColor(bdBottom);
      const int Fore = PaletteIndex(R.ForeColor()) + 8, Back = PaletteIndex(R.BackColor()) + 8;
      int DiagColor = 0, DiagStyle = 0;
      if (Bd[bdDiagonalUp].FLineStyle) {
        DiagColor = DiagUp;
        DiagStyle = Bd[bdDiagonalUp].FLineStyle;
      } else if (Bd[bdDiagonalDown].FLineStyle) {
        DiagColor = DiagDown;
        DiagStyle = Bd[bdDiagonalDown].FLineStyle;
      }
      Body.Clear();
      Body.U16(static_cast<uint16_t>(R.FExportInfo->FontIndex));
      Body.U16(static_cast<uint16_t>(R.FExportInfo->FormatIndex));
      Body.U16(0x0001);
      Body.U8(static_cast<uint8_t>((R.FHorzAlignment & 7) | (R.FWrapText ? 0x08 : 0) |
                                   (R.FVertAlignment & 7) << 4));
      Body.U8(R.FRotation);
      Body.U16(static_cast<uint16_t>(0x7C00 | (R.IsMerged() ? 0x0020 : 0)));
      Body.U16(static_cast<uint16_t>((Bd[bdLeft].FLineStyle & 15) | (Bd[bdRight].FLineStyle & 15) << 4 |
                                     (Bd[bdTop].FLineStyle & 15) << 8 | (Bd[bdBottom].FLineStyle & 15) << 12));
      Body.U16(static_cast<uint16_t>((Left & 127) | (Right & 127) << 7 |
                                     (Bd[bdDiagonalDown].FLineStyle ? 0x4000 : 0) |
                                     (Bd[bdDiagonalUp].FLineStyle ? 0x8000 : 0)));
      Body.U32(static_cast<uint32_t>(Top & 127) | static_cast<uint32_t>(Bottom & 127) << 7 |
               static_cast<uint32_t>(DiagColor & 127) << 14 | static_cast<uint32_t>(DiagStyle & 15) << 21 |
               static_cast<uint32_t>(R.FFillPattern & 63) << 26);
      Body.U16(static_cast<uint16_t>((Fore & 127) | (Back & 127) << 7));
      // A report has a handful of distinct cell formats: a linear search is cheapest.
      size_t X = 0;
      while (X < CellXFs.size() && CellXFs[X] != Body.View()) ++X;
      if (X == CellXFs.size()) CellXFs.push_back(Body.Bytes());
      R.FExportInfo->XFIndex = static_cast<int32_t>(X) + 15;
    }

  int32_t StringCount = 0;
  for (auto& Sheet : Book.FSheets)
    for (auto& R : Sheet->FRanges)
      if (R.FValueKind == vkText && R.FValueLength > 0) R.FExportInfo->SSTIndex = StringCount++;

  // ---- globals
  TRLXLSBuffer B;
  B.Reserve(std::min<size_t>(16384 + static_cast<size_t>(StringCount) * 48, (1 << 20) + 16384));
  B.BeginRecord(idBOF);
  B.U16(0x0600); B.U16(0x0005); B.U16(0x0DBB); B.U16(0x07CC); B.U32(0); B.U32(0x0600);
  B.EndRecord();
  Record16(B, idINTERFACEHDR, 1252);
  Record16(B, idMMS, 0);
  RecordEmpty(B, idINTERFACEEND);
  // The user name as a counted 16-bit string, padded with blanks to 112 bytes:
  // readers take the count from the first two bytes.
  B.BeginRecord(idWRITEACCESS);
  {
    const size_t Start = B.Size();
    AppendString16(B, std::string_view(Book.FUserName).substr(0, 54));
    B.Fill(0x20, 112 - (B.Size() - Start));
  }
  B.EndRecord();
  Record16(B, idCODEPAGE, 1252);
  Record16(B, idDSF, 0);
  RecordEmpty(B, idEXCEL9FILE);
  {
    TRLXLSBuffer Tab;
    for (int I = 0; I < Book.SheetCount(); ++I) Tab.U16(static_cast<uint16_t>(I));
    WriteRecord(B, idTABID, Tab.Data(), Tab.Size());
  }
  Record16(B, idFNGROUPCOUNT, 14);
  Record16(B, idWINDOWPROTECT, 0);
  Record16(B, idPROTECT, 0);
  Record16(B, idPASSWORD, 0);
  Record16(B, idPROT4REV, 0);
  Record16(B, idPROT4REVPASS, 0);
  B.BeginRecord(idWINDOW1);
  B.U16(360); B.U16(30); B.U16(7454); B.U16(6240); B.U16(0x0038); B.U16(0); B.U16(0); B.U16(1); B.U16(600);
  B.EndRecord();
  Record16(B, idBACKUP, 0);
  Record16(B, idHIDEOBJ, 0);
  Record16(B, idDATEMODE, 0);
  Record16(B, idPRECISION, 1);
  Record16(B, idREFRESHALL, 0);
  Record16(B, idBOOKBOOL, 0);
  for (size_t I = 0; I < Fonts.size(); ++I) {
    const TFont& F = Fonts[I];
    B.BeginRecord(idFONT);
    B.U16(static_cast<uint16_t>(F.Size * 20));
    // Weights 400 and 700 and the bold bit: readers take the weight literally (100
    // renders as a thin face) or read boldness from the bit alone.
    B.U16(static_cast<uint16_t>((F.Style & fsBold ? 0x0001 : 0) | (F.Style & fsItalic ? 0x0002 : 0) |
                                (F.Style & fsStrikeOut ? 0x0008 : 0)));
    B.U16(static_cast<uint16_t>(FontColor[I]));
    B.U16(F.Style & fsBold ? 700 : 400);
    B.U16(0);
    B.U8(F.Style & fsUnderline ? 1 : 0);
    B.U8(F.Pitch == fpFixed ? 1 : F.Pitch == fpVariable ? 2 : 0);
    B.U8(F.Charset);
    B.U8(0);
    const std::string_view Name = std::string_view(F.Name).substr(0, 255);
    B.U8(static_cast<uint8_t>(Name.size()));
    B.U8(0x01);
    AppendUtf16LE(B, Name);
    B.EndRecord();
  }
  for (const auto& [Text, Code] : Formats) {
    B.BeginRecord(idFORMAT);
    B.U16(Code);
    AppendString16(B, std::string_view(Text).substr(0, 255));
    B.EndRecord();
  }
  for (const char* X : kStyleXFs) WriteHexRecord(B, X);
  for (const auto& X : CellXFs) WriteRecord(B, idXF, X.data(), X.size());
  if (FPaletteChanged) {
    B.BeginRecord(idPALETTE);
    B.U16(56);
    for (TColor C : FPalette) {
      B.U8(static_cast<uint8_t>(C));
      B.U8(static_cast<uint8_t>(C >> 8));
      B.U8(static_cast<uint8_t>(C >> 16));
      B.U8(0);
    }
    B.EndRecord();
  }
  for (const char* X : kStyles) WriteHexRecord(B, X);
  Record16(B, idUSESELFS, 0);
  const size_t SheetListStart = B.Size();
  std::vector<size_t> SheetPosField;  // in the sheet list
  for (auto& Sheet : Book.FSheets) {
    B.BeginRecord(idBOUNDSHEET);
    SheetPosField.push_back(B.Size() - SheetListStart);
    B.U32(0);
    B.U16(0);
    B.U8(static_cast<uint8_t>(Sheet->Title().size()));
    B.U8(0x01);
    AppendUtf16LE(B, Sheet->Title());
    B.EndRecord();
  }
  // Only the sheet list is needed again, to fill in the sheets' positions.
  TRLXLSBuffer SheetList;
  SheetList.Append(B.View().substr(SheetListStart));
  B.BeginRecord(idCOUNTRY);
  B.U16(7);
  B.U16(7);
  B.EndRecord();
  int64_t BPos = 0;  // stream position of B's first byte
  if (StringCount > 0) WriteSST(S, B, BPos, static_cast<uint32_t>(StringCount));
  RecordEmpty(B, idEOF);
  S.Write(B.Data(), B.Size());
  B = TRLXLSBuffer();

  for (size_t I = 0; I < Book.FSheets.size(); ++I) {
    SheetList.PatchU32(SheetPosField[I], static_cast<uint32_t>(S.Position() - FStreamStart));
    WriteSheet(S, *Book.FSheets[I]);
  }
  if (SheetList.Size()) {
    const int64_t End = S.Position();
    S.Seek(FStreamStart + static_cast<int64_t>(SheetListStart));
    S.Write(SheetList.Data(), SheetList.Size());
    S.Seek(End);
  }
}

void TRLXLSFilter::WriteSST(TRLStream& S, TRLXLSBuffer& B, int64_t& BPos, uint32_t Count) {
  constexpr size_t kFull = 8228;     // header plus the largest record data
  constexpr size_t kFlush = 1 << 20;  // hand over finished records in pieces this large
  TRLXLSBuffer Ext;
  Ext.U16(8);
  size_t LengthAt = B.Size() + 2;  // length field of the record being filled
  size_t F = 12;
  B.U16(idSST);
  B.U16(8);
  B.U32(Count);  // total and unique: every text cell has its own string
  B.U32(Count);
  auto Begin = [&](uint16_t Length) {
    B.PatchU16(LengthAt, static_cast<uint16_t>(F - 4));
    if (B.Size() >= kFlush) {
      S.Write(B.Data(), B.Size());
      BPos += static_cast<int64_t>(B.Size());
      B.Clear();
    }
    LengthAt = B.Size() + 2;
    B.U16(idCONTINUE);
    B.U16(Length);
    F = 4;
  };
  size_t N = 0;
  for (auto& Sheet : FWorkbook->FSheets)
    for (auto& R : Sheet->FRanges) {
      if (R.FExportInfo->SSTIndex < 0) continue;
      const std::string_view Text = R.Value();
      if (kFull - F <= 4) Begin(0);
      if (N++ % 8 == 0) {
        Ext.U32(static_cast<uint32_t>(BPos + static_cast<int64_t>(B.Size())));
        Ext.U16(static_cast<uint16_t>(F));
        Ext.U16(0);
      }
      const size_t Chars = std::min<size_t>(Text.size(), 0xFFFF);
      B.U16(static_cast<uint16_t>(Chars));
      B.U8(0x01);
      F += 3;
      size_t Done = 0;  // characters written
      while (Done < Chars) {
        const size_t Piece = std::min(Chars - Done, (kFull - F) / 2);
        AppendUtf16LE(B, Text.substr(Done, Piece));
        Done += Piece;
        F += 2 * Piece;
        if (Done < Chars && kFull - F <= 4) {
          Begin(1);
          B.U8(0x01);  // the continued characters repeat the option byte
          F = 5;
        }
      }
    }
  B.PatchU16(LengthAt, static_cast<uint16_t>(F - 4));
  WriteRecord(B, idEXTSST, Ext.Data(), Ext.Size());
}

void TRLXLSFilter::WriteCells(TRLXLSBuffer& B, const TRLXLSRange& Range, int32_t Row) {
  const uint16_t XF = static_cast<uint16_t>(Range.FExportInfo->XFIndex);
  const TRLXLSBounds& Bd = Range.FBounds;
  int32_t K = Bd.FirstCol;
  if (Row == Bd.FirstRow) {
    if (Range.FValueKind == vkNumber) {
      B.U16(idNUMBER); B.U16(14);
      B.U16(static_cast<uint16_t>(Row)); B.U16(static_cast<uint16_t>(K)); B.U16(XF);
      B.F64(Range.FNumber);
      ++K;
    } else if (Range.FExportInfo->SSTIndex >= 0) {
      B.U16(idLABELSST); B.U16(10);
      B.U16(static_cast<uint16_t>(Row)); B.U16(static_cast<uint16_t>(K)); B.U16(XF);
      B.U32(static_cast<uint32_t>(Range.FExportInfo->SSTIndex));
      ++K;
    }  // an empty text leaves a blank cell
  }
  if (K < Bd.LastCol) {
    const size_t N = static_cast<size_t>(Bd.LastCol - K + 1);
    B.U16(idMULBLANK); B.U16(static_cast<uint16_t>(6 + 2 * N));
    B.U16(static_cast<uint16_t>(Row)); B.U16(static_cast<uint16_t>(K));
    for (size_t I = 0; I < N; ++I) B.U16(XF);
    B.U16(static_cast<uint16_t>(Bd.LastCol));
  } else if (K == Bd.LastCol) {
    B.U16(idBLANK); B.U16(6);
    B.U16(static_cast<uint16_t>(Row)); B.U16(static_cast<uint16_t>(K)); B.U16(XF);
  }
}

void TRLXLSFilter::WriteSheet(TRLStream& S, TRLXLSWorksheet& Sheet) {
  const TRLXLSPageSetup& Setup = FWorkbook->PageSetup();
  const TRLXLSBounds& Dim = Sheet.FDimensions;
  const int64_t Base = S.Position() - FStreamStart;  // stream position of B's first byte
  TRLXLSBuffer B;
  B.Reserve(4096 + Sheet.FRanges.size() * 32);

  B.BeginRecord(idBOF);
  B.U16(0x0600); B.U16(0x0010); B.U16(0x0DBB); B.U16(0x07CC); B.U32(0); B.U32(0);
  B.EndRecord();
  const bool HasRows = Dim.FirstRow >= 0 && Dim.LastRow >= Dim.FirstRow;
  const int32_t RowTotal = HasRows ? Dim.LastRow - Dim.FirstRow + 1 : 0;
  const int32_t Blocks = (RowTotal + 31) / 32;
  B.BeginRecord(idINDEX);
  const size_t IndexAt = B.Size();
  B.U32(0);
  B.U32(HasRows ? static_cast<uint32_t>(Dim.FirstRow) : 0);
  B.U32(HasRows ? static_cast<uint32_t>(Dim.LastRow + 1) : 0);
  B.U32(0);
  B.Fill(0, 4 * static_cast<size_t>(Blocks));
  B.EndRecord();
  Record16(B, idCALCMODE, 1);
  Record16(B, idCALCCOUNT, 100);
  Record16(B, idREFMODE, 1);
  Record16(B, idITERATION, 0);
  WriteHexRecord(B, kDelta);
  Record16(B, idSAVERECALC, 1);
  Record16(B, idPRINTHEADERS, Setup.FPrintHeadings ? 1 : 0);
  Record16(B, idPRINTGRIDLINES, Setup.PrintGridLines ? 1 : 0);
  Record16(B, idGRIDSET, 1);
  B.BeginRecord(idGUTS);
  B.Fill(0, 8);
  B.EndRecord();
  B.BeginRecord(idDEFAULTROWHEIGHT);
  B.U16(0);
  B.U16(255);
  B.EndRecord();
  // 0x0100: fit to page, without which readers ignore SETUP's fit counts.
  Record16(B, idWSBOOL, 0x05C1);
  auto Sections = [](const std::string& L, const std::string& C, const std::string& R) {
    std::string T;
    if (!L.empty()) T += "&L" + L;
    if (!C.empty()) T += "&C" + C;
    if (!R.empty()) T += "&R" + R;
    return T;
  };
  const std::string Header = Sections(Setup.LeftHeader, Setup.CenterHeader, Setup.RightHeader);
  const std::string Footer = Sections(Setup.LeftFooter, Setup.CenterFooter, Setup.RightFooter);
  if (!Header.empty()) {
    B.BeginRecord(idHEADER);
    AppendString16(B, std::string_view(Header).substr(0, 255));
    B.EndRecord();
  }
  if (!Footer.empty()) {
    B.BeginRecord(idFOOTER);
    AppendString16(B, std::string_view(Footer).substr(0, 255));
    B.EndRecord();
  }
  Record16(B, idHCENTER, Setup.CenterHorizontally ? 1 : 0);
  Record16(B, idVCENTER, Setup.CenterVertically ? 1 : 0);
  RecordDouble(B, idLEFTMARGIN, Setup.LeftMargin / 2.54);
  RecordDouble(B, idRIGHTMARGIN, Setup.RightMargin / 2.54);
  RecordDouble(B, idTOPMARGIN, Setup.TopMargin / 2.54);
  RecordDouble(B, idBOTTOMMARGIN, Setup.BottomMargin / 2.54);
  B.BeginRecord(idSETUP);
  B.U16(Setup.FPaperSize);
  B.U16(static_cast<uint16_t>(Setup.Zoom));
  B.U16(static_cast<uint16_t>(Setup.FirstPageNumber));
  B.U16(Setup.FitToPagesWide ? 1 : 0);
  B.U16(Setup.FitToPagesTall ? 1 : 0);
  B.U16(static_cast<uint16_t>((Setup.FPageOrder == 1 ? 0x0001 : 0) | (Setup.FOrientation == 0 ? 0x0002 : 0) |
                              (Setup.BlackAndWhite ? 0x0008 : 0) | (Setup.Draft ? 0x0010 : 0) |
                              (Setup.PrintNotes ? 0x0020 : 0) | (Setup.FirstPageNumber != 1 ? 0x0080 : 0)));
  B.U16(0);
  B.U16(0);
  B.F64(Setup.HeaderMargin / 2.54);
  B.F64(Setup.FooterMargin / 2.54);
  B.U16(static_cast<uint16_t>(Setup.Copies));
  B.EndRecord();
  Record16(B, idDEFCOLWIDTH, 8);
  for (int K = 0; K < Sheet.ColCount(); ++K) {
    const TRLXLSCol* C = Sheet.FindCol(K, true);
    B.BeginRecord(idCOLINFO);
    B.U16(static_cast<uint16_t>(C->FIndex));
    B.U16(static_cast<uint16_t>(C->FIndex));
    B.U16(static_cast<uint16_t>(C->FWidth));
    B.U16(0);
    B.U16(0);
    B.U8(0);
    B.EndRecord();
  }
  B.BeginRecord(idDIMENSIONS);
  if (Dim.FirstCol < 0 || Dim.FirstRow < 0 || Dim.LastCol < 0 || Dim.LastRow < 0) {
    B.Fill(0, 14);
  } else {
    B.U32(static_cast<uint32_t>(Dim.FirstRow));
    B.U32(static_cast<uint32_t>(Dim.LastRow + 1));
    B.U16(static_cast<uint16_t>(Dim.FirstCol));
    B.U16(static_cast<uint16_t>(Dim.LastCol + 1));
    B.U16(0);
  }
  B.EndRecord();

  if (HasRows) {
    // (row, first column, range number) for every row a range covers, in the order
    // the rows and their cells are written.
    std::vector<std::tuple<int32_t, int32_t, int32_t>> Cover;
    Cover.reserve(Sheet.FRanges.size());
    for (size_t I = 0; I < Sheet.FRanges.size(); ++I) {
      const TRLXLSBounds& R = Sheet.FRanges[I].FBounds;
      for (int32_t Row = std::max(R.FirstRow, Dim.FirstRow); Row <= std::min(R.LastRow, Dim.LastRow); ++Row)
        Cover.emplace_back(Row, R.FirstCol, static_cast<int32_t>(I));
    }
    std::sort(Cover.begin(), Cover.end());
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
      for (int32_t Row = First; Row <= Last; ++Row) {
        size_t End = Next;
        while (End < Cover.size() && std::get<0>(Cover[End]) == Row) ++End;
        const TRLXLSRow* Found = Sheet.FindRow(Row, false);
        B.U16(idROW); B.U16(16);
        B.U16(static_cast<uint16_t>(Row));
        if (End > Next) {
          B.U16(static_cast<uint16_t>(Sheet.FRanges[static_cast<size_t>(std::get<2>(Cover[Next]))].FBounds.FirstCol));
          B.U16(static_cast<uint16_t>(Sheet.FRanges[static_cast<size_t>(std::get<2>(Cover[End - 1]))].FBounds.LastCol + 1));
        } else {
          B.U16(0);
          B.U16(0);
        }
        // Twips of the row's height, kept to 16 bits as the record holds them.
        B.U16(Found ? static_cast<uint16_t>(int64_t{Found->FHeight} * 20) : 255);
        B.U16(0);
        B.U16(0);
        B.U16(Found ? 0x0040 : 0);
        B.U16(0);
        if (Row == First) SecondRow = Base + static_cast<int64_t>(B.Size());
        RowCells.push_back(Cells.Size());
        for (; Next < End; ++Next)
          WriteCells(Cells, Sheet.FRanges[static_cast<size_t>(std::get<2>(Cover[Next]))], Row);
      }
      const int64_t FirstCell = Base + static_cast<int64_t>(B.Size());
      B.Append(Cells.Data(), Cells.Size());
      const int64_t DBCell = Base + static_cast<int64_t>(B.Size());
      B.PatchU32(IndexAt + 16 + 4 * static_cast<size_t>(Block), static_cast<uint32_t>(DBCell));
      B.BeginRecord(idDBCELL);
      B.U32(static_cast<uint32_t>(DBCell - BlockStart));
      B.U16(static_cast<uint16_t>(FirstCell - SecondRow));
      for (size_t I = 1; I < RowCells.size(); ++I) B.U16(static_cast<uint16_t>(RowCells[I] - RowCells[I - 1]));
      B.EndRecord();
    }
  }

  B.BeginRecord(idWINDOW2);
  B.U16(static_cast<uint16_t>(0x04B6 | (Sheet.SheetIndex() == 0 ? 0x0200 : 0)));
  B.U16(0);
  B.U16(0);
  B.U16(64);
  B.Fill(0, 10);
  B.EndRecord();
  B.BeginRecord(idSELECTION);
  B.U8(3);
  B.U16(0); B.U16(0); B.U16(0); B.U16(1);
  B.U16(0); B.U16(0); B.U8(0); B.U8(0);
  B.EndRecord();
  // Merged areas, at most 1,027 a record: readers take each MERGEDCELLS record by
  // itself, so a long list is split into records rather than continued.
  std::vector<const TRLXLSRange*> Merged;
  for (const auto& R : Sheet.FRanges)
    if (R.IsMerged()) Merged.push_back(&R);
  for (size_t From = 0; From < Merged.size(); From += 1027) {
    const size_t N = std::min<size_t>(1027, Merged.size() - From);
    B.BeginRecord(idMERGEDCELLS);
    B.U16(static_cast<uint16_t>(N));
    for (size_t I = From; I < From + N; ++I) {
      const TRLXLSBounds& R = Merged[I]->FBounds;
      B.U16(static_cast<uint16_t>(R.FirstRow));
      B.U16(static_cast<uint16_t>(R.LastRow));
      B.U16(static_cast<uint16_t>(R.FirstCol));
      B.U16(static_cast<uint16_t>(R.LastCol));
    }
    B.EndRecord();
  }
  RecordEmpty(B, idEOF);
  S.Write(B.Data(), B.Size());
}

}  // namespace folha
