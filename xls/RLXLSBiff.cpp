// SPDX-License-Identifier: GPL-3.0-or-later
#include "xls/RLXLSBiff.h"

#include <algorithm>
#include <utility>

#include "pages/RLCodec.h"

namespace folha::biff {

// Serialises spreadsheet records by appending them to the caller's buffer, so the order of the
// calls is the order in the stream. Records are either bracketed by BeginRecord and EndRecord or,
// where the length is known beforehand, start with an id and length written by hand, which must
// then match the fields that follow. RecordINDEX and RecordBOUNDSHEET write zeros for positions
// not known yet and return the offset where the caller fills them in.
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

// 20,000 bytes become a record of 8,224, then CONTINUE records of 8,224 and 3,552. Empty data
// still gives a header with length 0, and exactly 8,224 bytes need no CONTINUE.
void RecordData(TRLXLSBuffer& B, uint16_t Id, const void* Data, size_t Length) {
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

// Writes no header of its own, so the text must include the id and length. Any other character
// ends a byte: "9 08" gives 09 and 08, while "0908" is a single run of which only the low byte,
// 08, is kept.
void RecordFromHex(TRLXLSBuffer& B, const char* Text) {
  auto Digit = [](char C) -> int {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
  };
  int Value = -1;
  for (const char* P = Text;; ++P) {
    // The terminating zero is treated as a separator too, so the last byte is written before the
    // loop ends.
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

void RecordEmpty(TRLXLSBuffer& B, uint16_t Id) {
  B.U16(Id);
  B.U16(0);
}

void RecordDouble(TRLXLSBuffer& B, uint16_t Id, double V) {
  B.U16(Id);
  B.U16(8);
  B.F64(V);
}

void RecordBOF(TRLXLSBuffer& B, uint16_t Type, uint32_t LowestVersion) {
  B.BeginRecord(idBOF);
  B.U16(0x0600); B.U16(Type); B.U16(0x0DBB); B.U16(0x07CC); B.U32(0); B.U32(LowestVersion);
  B.EndRecord();
}

void RecordWRITEACCESS(TRLXLSBuffer& B, std::string_view UserName) {
  B.BeginRecord(idWRITEACCESS);
  const size_t Start = B.Size();
  // The cut at 54 keeps the fill count from dropping below zero: 3 bytes of count and option plus
  // 2 x 54 make 111 of the 112. "Ana" takes 9 and is followed by 103 blanks.
  AppendString16(B, UserName.substr(0, 54));
  B.Fill(0x20, 112 - (B.Size() - Start));
  B.EndRecord();
}

void RecordTABID(TRLXLSBuffer& B, int SheetCount) {
  TRLXLSBuffer Tab;
  for (int I = 0; I < SheetCount; ++I) Tab.U16(static_cast<uint16_t>(I));
  // The indexes go through RecordData, so a list above 4,112 sheets (2 bytes each) would be
  // continued.
  RecordData(B, idTABID, Tab.Data(), Tab.Size());
}

void RecordWINDOW1(TRLXLSBuffer& B) {
  B.BeginRecord(idWINDOW1);
  B.U16(360); B.U16(30); B.U16(7454); B.U16(6240); B.U16(0x0038); B.U16(0); B.U16(0); B.U16(1); B.U16(600);
  B.EndRecord();
}

void RecordFONT(TRLXLSBuffer& B, const TFont& F, int Color) {
  B.BeginRecord(idFONT);
  // Points to twips: size 10 is written as 200.
  B.U16(static_cast<uint16_t>(F.Size * 20));
  // Weights 400 and 700 and the bold bit: readers take the weight literally (100
  // renders as a thin face) or read boldness from the bit alone.
  B.U16(static_cast<uint16_t>((F.Style & fsBold ? 0x0001 : 0) | (F.Style & fsItalic ? 0x0002 : 0) |
                              (F.Style & fsStrikeOut ? 0x0008 : 0)));
  B.U16(static_cast<uint16_t>(Color));
  B.U16(F.Style & fsBold ? 700 : 400);
  B.U16(0);
  B.U8(F.Style & fsUnderline ? 1 : 0);
  B.U8(F.Pitch == fpFixed ? 1 : F.Pitch == fpVariable ? 2 : 0);
  B.U8(F.Charset);
  B.U8(0);
  // The name's length has to fit the one-byte count.
  const std::string_view Name = std::string_view(F.Name).substr(0, 255);
  B.U8(static_cast<uint8_t>(Name.size()));
  B.U8(0x01);
  AppendUtf16LE(B, Name);
  B.EndRecord();
}

void RecordFORMAT(TRLXLSBuffer& B, uint16_t Code, std::string_view Text) {
  B.BeginRecord(idFORMAT);
  B.U16(Code);
  AppendString16(B, Text.substr(0, 255));
  B.EndRecord();
}

void RecordPALETTE(TRLXLSBuffer& B, const std::array<TColor, 56>& Palette) {
  B.BeginRecord(idPALETTE);
  B.U16(56);
  for (TColor C : Palette) {
    // The lowest byte of a TColor is red, so taking the bytes from low to high gives the order the
    // record wants: 0x0000FF is written FF 00 00 00.
    B.U8(static_cast<uint8_t>(C));
    B.U8(static_cast<uint8_t>(C >> 8));
    B.U8(static_cast<uint8_t>(C >> 16));
    B.U8(0);
  }
  B.EndRecord();
}

size_t RecordBOUNDSHEET(TRLXLSBuffer& B, std::string_view Title) {
  B.BeginRecord(idBOUNDSHEET);
  // Taken after the header, so the offset is that of the data's first field.
  const size_t PositionField = B.Size();
  B.U32(0);
  B.U16(0);
  // The title isn't cut here: the count is one byte, so the caller must keep titles within 255.
  B.U8(static_cast<uint8_t>(Title.size()));
  B.U8(0x01);
  AppendUtf16LE(B, Title);
  B.EndRecord();
  return PositionField;
}

void RecordCOUNTRY(TRLXLSBuffer& B) {
  B.BeginRecord(idCOUNTRY);
  B.U16(7);
  B.U16(7);
  B.EndRecord();
}

// Only the data is written; the caller adds the record header. Each value is masked to its field's
// width so that a large one can't spill into its neighbours.
void PutCellXF(TRLXLSBuffer& Body, const TRLXLSRange& R, const TCellXF& X) {
  const TRLXLSBorder* Bd = std::as_const(R).Borders().FItems;
  Body.U16(static_cast<uint16_t>(X.Font));
  Body.U16(static_cast<uint16_t>(X.Format));
  Body.U16(0x0001);
  // Horizontal alignment 2 with wrapping and vertical alignment 1 gives 0x02 | 0x08 | 0x10 = 0x1A.
  Body.U8(static_cast<uint8_t>((R.FHorzAlignment & 7) | (R.FWrapText ? 0x08 : 0) | (R.FVertAlignment & 7) << 4));
  Body.U8(R.FRotation);
  Body.U16(static_cast<uint16_t>(0x7C00 | (R.IsMerged() ? 0x0020 : 0)));
  // Left 1, right 1, top 2 and bottom 0 give 0x0211.
  Body.U16(static_cast<uint16_t>((Bd[bdLeft].FLineStyle & 15) | (Bd[bdRight].FLineStyle & 15) << 4 |
                                 (Bd[bdTop].FLineStyle & 15) << 8 | (Bd[bdBottom].FLineStyle & 15) << 12));
  Body.U16(static_cast<uint16_t>((X.Left & 127) | (X.Right & 127) << 7 |
                                 (Bd[bdDiagonalDown].FLineStyle ? 0x4000 : 0) |
                                 (Bd[bdDiagonalUp].FLineStyle ? 0x8000 : 0)));
  // From the low end: top colour in bits 0-6, bottom 7-13, diagonal 14-20, its style 21-24, and
  // the fill pattern in 26-31; bit 25 stays clear.
  Body.U32(static_cast<uint32_t>(X.Top & 127) | static_cast<uint32_t>(X.Bottom & 127) << 7 |
           static_cast<uint32_t>(X.DiagColor & 127) << 14 | static_cast<uint32_t>(X.DiagStyle & 15) << 21 |
           static_cast<uint32_t>(R.FFillPattern & 63) << 26);
  Body.U16(static_cast<uint16_t>((X.Fore & 127) | (X.Back & 127) << 7));
}

size_t RecordINDEX(TRLXLSBuffer& B, const TRLXLSBounds& Dim, bool HasRows, int32_t Blocks) {
  B.BeginRecord(idINDEX);
  const size_t IndexAt = B.Size();
  B.U32(0);
  B.U32(HasRows ? static_cast<uint32_t>(Dim.FirstRow) : 0);
  B.U32(HasRows ? static_cast<uint32_t>(Dim.LastRow + 1) : 0);
  B.U32(0);
  B.Fill(0, 4 * static_cast<size_t>(Blocks));
  B.EndRecord();
  // Four u32 fields come before the first block position, hence 16.
  return IndexAt + 16;
}

void RecordGUTS(TRLXLSBuffer& B) {
  B.BeginRecord(idGUTS);
  B.Fill(0, 8);
  B.EndRecord();
}

void RecordDEFAULTROWHEIGHT(TRLXLSBuffer& B) {
  B.BeginRecord(idDEFAULTROWHEIGHT);
  B.U16(0);
  B.U16(255);
  B.EndRecord();
}

void RecordHeaderFooter(TRLXLSBuffer& B, uint16_t Id, const std::string& L, const std::string& C,
                        const std::string& R) {
  std::string T;
  if (!L.empty()) T += "&L" + L;
  if (!C.empty()) T += "&C" + C;
  if (!R.empty()) T += "&R" + R;
  if (T.empty()) return;
  B.BeginRecord(Id);
  // The limit applies to the joined text, codes included, so the end of the right section is lost
  // first. "Draft" left and "Page" right give "&LDraft&RPage".
  AppendString16(B, std::string_view(T).substr(0, 255));
  B.EndRecord();
}

void RecordSETUP(TRLXLSBuffer& B, const TRLXLSPageSetup& Setup) {
  B.BeginRecord(idSETUP);
  B.U16(Setup.FPaperSize);
  B.U16(static_cast<uint16_t>(Setup.Zoom));
  B.U16(static_cast<uint16_t>(Setup.FirstPageNumber));
  B.U16(Setup.FitToPagesWide ? 1 : 0);
  B.U16(Setup.FitToPagesTall ? 1 : 0);
  // 0x0002 means portrait; 0x0080 tells readers to use the first page number, and is set only when
  // that differs from 1.
  B.U16(static_cast<uint16_t>((Setup.FPageOrder == 1 ? 0x0001 : 0) | (Setup.FOrientation == 0 ? 0x0002 : 0) |
                              (Setup.BlackAndWhite ? 0x0008 : 0) | (Setup.Draft ? 0x0010 : 0) |
                              (Setup.PrintNotes ? 0x0020 : 0) | (Setup.FirstPageNumber != 1 ? 0x0080 : 0)));
  B.U16(0);
  B.U16(0);
  // The margins are held in centimetres: 1.27 is written as 0.5 inch.
  B.F64(Setup.HeaderMargin / 2.54);
  B.F64(Setup.FooterMargin / 2.54);
  B.U16(static_cast<uint16_t>(Setup.Copies));
  B.EndRecord();
}

void RecordCOLINFO(TRLXLSBuffer& B, const TRLXLSCol& C) {
  B.BeginRecord(idCOLINFO);
  // First and last column are the same, so each column gets a record of its own.
  B.U16(static_cast<uint16_t>(C.FIndex));
  B.U16(static_cast<uint16_t>(C.FIndex));
  B.U16(static_cast<uint16_t>(C.FWidth));
  B.U16(0);
  B.U16(0);
  B.U8(0);
  B.EndRecord();
}

void RecordDIMENSIONS(TRLXLSBuffer& B, const TRLXLSBounds& Dim) {
  B.BeginRecord(idDIMENSIONS);
  // A negative bound marks a sheet without cells; cast to unsigned it would become a huge row or
  // column. The 14 zeros are the same length as the fields of the other branch.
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
}

void RecordROW(TRLXLSBuffer& B, int32_t Row, int32_t FirstCol, int32_t ColAfter, const TRLXLSRow* Found) {
  B.U16(idROW); B.U16(16);
  B.U16(static_cast<uint16_t>(Row));
  B.U16(static_cast<uint16_t>(FirstCol));
  B.U16(static_cast<uint16_t>(ColAfter));
  // Points to twips, so 15 gives 300; the product is made in 64 bits so that it can't overflow. A
  // row without its own height gets the 255 that RecordDEFAULTROWHEIGHT writes.
  B.U16(Found ? static_cast<uint16_t>(int64_t{Found->FHeight} * 20) : 255);
  B.U16(0);
  B.U16(0);
  B.U16(Found ? 0x0040 : 0);
  B.U16(0);
}

void RecordNUMBER(TRLXLSBuffer& B, int32_t Row, int32_t Col, uint16_t XF, double Value) {
  B.U16(idNUMBER); B.U16(14);
  B.U16(static_cast<uint16_t>(Row)); B.U16(static_cast<uint16_t>(Col)); B.U16(XF);
  B.F64(Value);
}

void RecordLABELSST(TRLXLSBuffer& B, int32_t Row, int32_t Col, uint16_t XF, uint32_t String) {
  B.U16(idLABELSST); B.U16(10);
  B.U16(static_cast<uint16_t>(Row)); B.U16(static_cast<uint16_t>(Col)); B.U16(XF);
  B.U32(String);
}

void RecordMULBLANK(TRLXLSBuffer& B, int32_t Row, int32_t FirstCol, int32_t LastCol, uint16_t XF) {
  const size_t N = static_cast<size_t>(LastCol - FirstCol + 1);
  // Row, first and last column take 6 bytes, each XF 2: columns 2 to 5 give 6 + 2 x 4 = 14.
  B.U16(idMULBLANK); B.U16(static_cast<uint16_t>(6 + 2 * N));
  B.U16(static_cast<uint16_t>(Row)); B.U16(static_cast<uint16_t>(FirstCol));
  for (size_t I = 0; I < N; ++I) B.U16(XF);
  B.U16(static_cast<uint16_t>(LastCol));
}

void RecordBLANK(TRLXLSBuffer& B, int32_t Row, int32_t Col, uint16_t XF) {
  B.U16(idBLANK); B.U16(6);
  B.U16(static_cast<uint16_t>(Row)); B.U16(static_cast<uint16_t>(Col)); B.U16(XF);
}

void RecordDBCELL(TRLXLSBuffer& B, int64_t FromFirstRow, int64_t FirstCellFromSecondRow,
                  const std::vector<size_t>& RowCells) {
  B.BeginRecord(idDBCELL);
  B.U32(static_cast<uint32_t>(FromFirstRow));
  B.U16(static_cast<uint16_t>(FirstCellFromSecondRow));
  // Starts at 1 because the first row's offset is already written: cells starting at 0, 40 and 100
  // add 40 and 60.
  for (size_t I = 1; I < RowCells.size(); ++I) B.U16(static_cast<uint16_t>(RowCells[I] - RowCells[I - 1]));
  B.EndRecord();
}

void RecordWINDOW2(TRLXLSBuffer& B, bool Selected) {
  B.BeginRecord(idWINDOW2);
  B.U16(static_cast<uint16_t>(0x04B6 | (Selected ? 0x0200 : 0)));
  B.U16(0);
  B.U16(0);
  B.U16(64);
  B.Fill(0, 10);
  B.EndRecord();
}

void RecordSELECTION(TRLXLSBuffer& B) {
  B.BeginRecord(idSELECTION);
  B.U8(3);
  // Row 0, column 0 is active, and the single reference covers that same cell.
  B.U16(0); B.U16(0); B.U16(0); B.U16(1);
  B.U16(0); B.U16(0); B.U8(0); B.U8(0);
  B.EndRecord();
}

void RecordsMERGEDCELLS(TRLXLSBuffer& B, const std::vector<const TRLXLSRange*>& Merged) {
  // 1,027 areas of 8 bytes plus the count make 8,218 bytes; one more would pass the 8,224 limit.
  // 2,000 areas give records of 1,027 and 973, and an empty list writes none.
  for (size_t From = 0; From < Merged.size(); From += 1027) {
    const size_t N = std::min<size_t>(1027, Merged.size() - From);
    B.BeginRecord(idMERGEDCELLS);
    B.U16(static_cast<uint16_t>(N));
    for (size_t I = From; I < From + N; ++I) {
      const TRLXLSBounds& R = Merged[I]->FBounds;
      B.U16(static_cast<uint16_t>(R.FirstRow));
      // The last row and column are inclusive here, unlike those of DIMENSIONS and INDEX.
      B.U16(static_cast<uint16_t>(R.LastRow));
      B.U16(static_cast<uint16_t>(R.FirstCol));
      B.U16(static_cast<uint16_t>(R.LastCol));
    }
    B.EndRecord();
  }
}

}  // namespace folha::biff
