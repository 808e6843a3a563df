// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BIFF8 record bodies, one function a record: each writes the whole record, its
// header (id u16, data length u16) and its data, laid out as the line above it
// says. u8/u16/u32 are little-endian, f64 an IEEE double; a string16 is a u16
// character count, the option byte 0x01 and the characters in UTF-16LE, a
// string8 the same with a u8 count. Colours are palette slots plus 8.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pages/RLTypes.h"
#include "xls/RLXLSBuffer.h"
#include "xls/RLXLSModel.h"

namespace folha::biff {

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

// The most data one record holds; more goes on in CONTINUE records.
constexpr size_t kMaxRecordData = 8224;

// S as a string16 (no record header).
void AppendString16(TRLXLSBuffer& B, std::string_view S);

// Any record: the data, continued in CONTINUE records of up to 8,224 bytes.
void RecordData(TRLXLSBuffer& B, uint16_t Id, const void* Data, size_t Length);
// A whole record given as hexadecimal text (runs of hex digits are bytes).
void RecordFromHex(TRLXLSBuffer& B, const char* Text);
// A record without data (INTERFACEEND, EXCEL9FILE, EOF).
void RecordEmpty(TRLXLSBuffer& B, uint16_t Id);
// A record of one u16: a flag or a count (CODEPAGE, CALCMODE, WSBOOL, ...).
void Record16(TRLXLSBuffer& B, uint16_t Id, uint16_t V);
// A record of one f64 (the margins, in inches).
void RecordDouble(TRLXLSBuffer& B, uint16_t Id, double V);

// ---- globals

// BOF: version u16 (0x0600), type u16 (5 globals, 0x10 sheet), build u16, year u16, history u32, lowest version u32.
void RecordBOF(TRLXLSBuffer& B, uint16_t Type, uint32_t LowestVersion);
// WRITEACCESS: the user name as a string16, blank-padded to 112 bytes (readers go by its count).
void RecordWRITEACCESS(TRLXLSBuffer& B, std::string_view UserName);
// TABID: each sheet's index u16.
void RecordTABID(TRLXLSBuffer& B, int SheetCount);
// WINDOW1: left, top, width, height u16 (twips), options u16, active sheet u16, first tab u16, selected tabs u16, tab bar width u16 (per mille).
void RecordWINDOW1(TRLXLSBuffer& B);
// FONT: height u16 (twips), options u16 (bold 0x01, italic 0x02, struck out 0x08), colour u16, weight u16
// (400, 700), escapement u16, underline u8, family u8, charset u8, 0 u8, name string8.
void RecordFONT(TRLXLSBuffer& B, const TFont& F, int Color);
// FORMAT: format code u16, format text string16.
void RecordFORMAT(TRLXLSBuffer& B, uint16_t Code, std::string_view Text);

// Data of a cell XF: font u16, format u16, type 0x0001 u16, alignment u8, rotation u8, used attributes u16,
// border styles u16 (4 bits each: left, right, top, bottom), left and right border colours with the diagonal
// flags u16, top, bottom and diagonal colours, diagonal style and fill pattern u32, fill colours u16.
struct TCellXF {
  int Font = 0, Format = 0, Left = 0, Right = 0, Top = 0, Bottom = 0, DiagColor = 0, DiagStyle = 0, Fore = 0,
      Back = 0;
};
void PutCellXF(TRLXLSBuffer& B, const TRLXLSRange& R, const TCellXF& X);

// PALETTE: colour count u16 (56), then each colour as red, green, blue u8 and 0 u8.
void RecordPALETTE(TRLXLSBuffer& B, const std::array<TColor, 56>& Palette);
// BOUNDSHEET: stream position of the sheet's BOF u32, visibility u8, type u8, title string8. Returns the
// position field's offset in B, to be filled in once the sheet is written.
size_t RecordBOUNDSHEET(TRLXLSBuffer& B, std::string_view Title);
// COUNTRY: the user interface's country u16, the regional settings' country u16 (telephone codes).
void RecordCOUNTRY(TRLXLSBuffer& B);

// ---- worksheet

// INDEX: 0 u32, first row u32, row after the last u32, 0 u32, each 32-row block's DBCELL position u32.
// Returns the offset in B of the first block position, filled in as the blocks are written.
size_t RecordINDEX(TRLXLSBuffer& B, const TRLXLSBounds& Dim, bool HasRows, int32_t Blocks);
// GUTS: outline gutter widths (rows, columns) u16, outline levels (rows, columns) u16: none.
void RecordGUTS(TRLXLSBuffer& B);
// DEFAULTROWHEIGHT: options u16, height u16 (twips).
void RecordDEFAULTROWHEIGHT(TRLXLSBuffer& B);
// HEADER, FOOTER: the sections (&L, &C, &R before each) as a string16; no record when all are empty.
void RecordHeaderFooter(TRLXLSBuffer& B, uint16_t Id, const std::string& Left, const std::string& Center,
                        const std::string& Right);
// SETUP: paper u16, scale u16 (%), first page u16, fit width u16, fit height u16, options u16, resolution u16,
// vertical resolution u16, header margin f64, footer margin f64 (inches), copies u16.
void RecordSETUP(TRLXLSBuffer& B, const TRLXLSPageSetup& Setup);
// COLINFO: first column u16, last column u16, width u16 (1/256 character), XF u16, options u16, 0 u8.
void RecordCOLINFO(TRLXLSBuffer& B, const TRLXLSCol& C);
// DIMENSIONS: first row u32, row after the last u32, first column u16, column after the last u16, 0 u16.
void RecordDIMENSIONS(TRLXLSBuffer& B, const TRLXLSBounds& Dim);
// ROW: row u16, first column u16, column after the last u16, height u16 (twips), 0 u16, 0 u16, options u16
// (0x0040: its own height), XF u16. Found is the row's own height, if it has one.
void RecordROW(TRLXLSBuffer& B, int32_t Row, int32_t FirstCol, int32_t ColAfter, const TRLXLSRow* Found);
// NUMBER: row u16, column u16, XF u16, value f64.
void RecordNUMBER(TRLXLSBuffer& B, int32_t Row, int32_t Col, uint16_t XF, double Value);
// LABELSST: row u16, column u16, XF u16, shared string index u32.
void RecordLABELSST(TRLXLSBuffer& B, int32_t Row, int32_t Col, uint16_t XF, uint32_t String);
// MULBLANK: row u16, first column u16, XF u16 for each column, last column u16.
void RecordMULBLANK(TRLXLSBuffer& B, int32_t Row, int32_t FirstCol, int32_t LastCol, uint16_t XF);
// BLANK: row u16, column u16, XF u16.
void RecordBLANK(TRLXLSBuffer& B, int32_t Row, int32_t Col, uint16_t XF);
// DBCELL: offset u32 from the block's first ROW to this record, then for each row the offset u16 to its
// first cell: the first row's from the second ROW, each next one's from the cells of the row before.
// RowCells: where each row's cells start among the block's cells.
void RecordDBCELL(TRLXLSBuffer& B, int64_t FromFirstRow, int64_t FirstCellFromSecondRow,
                  const std::vector<size_t>& RowCells);
// WINDOW2: options u16 (0x0200 selected), top row u16, left column u16, grid colour u16 (64 automatic),
// 0 u16, page break preview zoom u16, normal zoom u16, 0 u32.
void RecordWINDOW2(TRLXLSBuffer& B, bool Selected);
// SELECTION: pane u8 (3), active row u16, active column u16, active reference u16, reference count u16,
// each reference: first row u16, last row u16, first column u8, last column u8.
void RecordSELECTION(TRLXLSBuffer& B);
// MERGEDCELLS: area count u16, each area: first row, last row, first column, last column u16. At most
// 1,027 areas a record: readers take each MERGEDCELLS record by itself, so a long list is split into
// records rather than continued.
void RecordsMERGEDCELLS(TRLXLSBuffer& B, const std::vector<const TRLXLSRange*>& Merged);

}  // namespace folha::biff
