// SPDX-License-Identifier: GPL-3.0-or-later
// The BIFF8 workbook stream: record order and layouts, numbering of fonts, cell
// formats, colours and strings, row blocks and their index.
#include <gtest/gtest.h>

#include "XLSTestUtil.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"

using namespace folha;
using namespace folha::xlstest;

namespace {

// Expected names and texts are written in the tests as Ansi bytes; this gives them the two-byte
// little-endian form in which the stream holds them, so "Folha" compares as 10 bytes.
std::string Utf16(const std::string& Ansi) { return AnsiToUtf16LE(Ansi); }

// BOF positions of the sheets, from their BOUNDSHEET records.
std::vector<size_t> SheetStarts(const std::vector<TRec>& R) {
  // The first four bytes of a BOUNDSHEET record are a position in the whole workbook stream, not
  // an offset within some record. The tests pass it to Substream to cut out one sheet's records.
  std::vector<size_t> Out;
  for (const auto& B : OfId(R, 0x0085)) Out.push_back(U32(B.Data, 0));
  return Out;
}

// The shared strings as a reader takes them apart: SST then CONTINUE records; a
// string's header is never split; continued characters repeat the option byte.
std::vector<std::string> ReadSST(const std::vector<TRec>& R) {
  // Needs a stream with at least one shared string: a workbook without strings has no SST record,
  // and the search here stops at nothing else.
  size_t I = 0;
  while (R[I].Id != 0x00FC) ++I;
  // Pieces[0] is the SST record itself, so I + Pieces.size() is the index of the next record to
  // look at. The first record that is not a CONTINUE ends the list.
  std::vector<std::string> Pieces{R[I].Data};
  while (R[I + Pieces.size()].Id == 0x003C) Pieces.push_back(R[I + Pieces.size()].Data);
  const uint32_t Count = U32(Pieces[0], 4);
  // The first count is of the uses of strings, the second of the different strings. They agree
  // here because the caller's texts are all different.
  EXPECT_EQ(U32(Pieces[0], 0), Count);
  std::vector<std::string> Out;
  // P is the current piece and At the offset in its data. Reading starts at 8, after the two
  // four-byte counts.
  size_t P = 0, At = 8;
  for (uint32_t N = 0; N < Count; ++N) {
    // A string that begins a CONTINUE record starts directly with its header at offset 0. This
    // differs from characters carried over, where an option byte comes first and reading resumes
    // at 1.
    if (At == Pieces[P].size()) { ++P; At = 0; }
    EXPECT_LE(At + 3, Pieces[P].size()) << "split string header, string " << N;
    uint16_t Chars = U16(Pieces[P], At);
    // Option byte 1 means 16-bit characters, which is why the loop below moves two bytes for one
    // character.
    EXPECT_EQ(Pieces[P][At + 2], '\x01');
    At += 3;
    std::string Text;
    while (Chars > 0) {
      if (At == Pieces[P].size()) {
        ++P;
        EXPECT_EQ(Pieces[P][0], '\x01') << "continued string " << N;
        At = 1;
      }
      // Takes the smaller of what the string still needs and what the piece still holds. A piece
      // ends after a whole character, so At lands exactly on its end and the next pass moves to
      // the following piece.
      const size_t Take = std::min<size_t>(Chars, (Pieces[P].size() - At) / 2);
      // Keeps the low byte of the 16-bit character. That gives back the Ansi byte for E7 (U+00E7),
      // but would not for 80, which is U+20AC in 16 bits; the texts compared must avoid such
      // bytes.
      for (size_t K = 0; K < Take; ++K) Text.push_back(Pieces[P][At + 2 * K]);
      At += 2 * Take;
      Chars = static_cast<uint16_t>(Chars - Take);
    }
    Out.push_back(Text);
  }
  // After the last string nothing may be left over: no further CONTINUE record and no bytes at the
  // end of the last one.
  EXPECT_EQ(P + 1, Pieces.size());
  EXPECT_EQ(At, Pieces[P].size());
  return Out;
}

// Gives a test an open document with no sheets. A test adds sheets and ranges, or writes a page,
// then calls Write and examines the records; calling F.OpenDocument again starts a new workbook
// within the same test.
struct TFilterFixture : ::testing::Test {
  void SetUp() override {
    // The names given to sheets follow the language: the tests expect "Página1".
    SetRLLanguage(TRLLanguage::Portuguese);
    F.OpenDocument();
  }
  TRLXLSWorksheet* Sheet() { return F.Workbook().AddSheet(); }
  TRLXLSRange* Text(TRLXLSWorksheet* S, int C1, int R1, int C2, int R2, const std::string& V) {
    // Columns come before rows, both count from 0, and the second corner belongs to the range: (2,
    // 5, 4, 6) is columns 2 to 4 of rows 5 to 6. The records hold rows first.
    TRLXLSRange* R = S->FindRange(C1, R1, C2, R2, true);
    R->SetValue(V);
    return R;
  }
  // The bytes are kept in Stream before they are split, so that a test can compare the Pos of a
  // record with positions stored in the stream.
  std::vector<TRec> Write() { return Records(Stream = WorkbookStream(F)); }
  TRLXLSFilter F;
  // Bytes of the latest Write. Records from an earlier Write have positions that do not refer to
  // it.
  std::string Stream;
};

using XLSRecords = TFilterFixture;

// Fixes the records written whatever the content. Later tests count from here: 4 fonts, 8 formats,
// 15 style XFs and 1 cell XF come before anything a range adds.
TEST_F(XLSRecords, WorkbookWithoutSheets) {
  const auto R = Write();
  const std::vector<uint16_t> Expected = {
      0x0809, 0x00E1, 0x00C1, 0x00E2, 0x005C, 0x0042, 0x0161, 0x01C0, 0x013D, 0x009C, 0x0019,
      0x0012, 0x0013, 0x01AF, 0x01BC, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA,
      0x0031, 0x0031, 0x0031, 0x0031,                                                  // fonts
      0x041E, 0x041E, 0x041E, 0x041E, 0x041E, 0x041E, 0x041E, 0x041E,                  // formats
      0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0,  // style XFs
      0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0, 0x00E0,                                  // + 1 cell XF
      0x0293, 0x0293, 0x0293, 0x0293, 0x0293, 0x0293, 0x0160, 0x008C, 0x000A};
  EXPECT_EQ(Ids(R), Expected);
  // A record starts with four bytes, its id and its length; EOF has no data, so the stream ends at
  // Pos + 4.
  EXPECT_EQ(R.back().Pos + 4, Stream.size());  // the globals' EOF ends the stream
  // The version is 0x0600 for BIFF8, followed by the kind of substream: 5 for the globals, where a
  // sheet's BOF has 0x10.
  EXPECT_EQ(R[0].Data, std::string("\x00\x06\x05\x00\xBB\x0D\xCC\x07\x00\x00\x00\x00\x00\x06\x00\x00", 16));
  EXPECT_TRUE(OfId(R, 0x013D)[0].Data.empty());  // TABID without data

  const std::string Access = OfId(R, 0x005C)[0].Data;
  // The record has a fixed length: 3 bytes of header and 5 characters of 2 bytes make 13, and 99
  // spaces fill it up to 112.
  ASSERT_EQ(Access.size(), 112u);
  EXPECT_EQ(Access.substr(0, 13), std::string("\x05\x00\x01", 3) + Utf16("Folha"));
  EXPECT_EQ(Access.substr(13), std::string(99, ' '));

  const auto Fonts = OfId(R, 0x0031);
  // Heights are in twentieths of a point: 0xC8 is 200, or 10 points. The weight 0x0190 is 400, and
  // the name's length and option byte stand at 14 and 15, so the name starts at 16.
  EXPECT_EQ(Fonts[0].Data, std::string("\xC8\x00\x00\x00\x08\x00\x90\x01\x00\x00\x00\x00\x01\x00\x05\x01", 16) +
                               Utf16("Arial"));
  const auto Formats = OfId(R, 0x041E);
  EXPECT_EQ(U16(Formats[0].Data, 0), 5);
  EXPECT_EQ(Formats[0].Data.substr(2), std::string("\x15\x00\x01", 3) + Utf16("#,##0\"\xF0.\";\\-#,##0\"\xF0.\""));
  // Codes in the order of the records, which is not ascending: 42 comes before 41 and 44 before
  // 43.
  const uint16_t Codes[8] = {5, 6, 7, 8, 42, 41, 44, 43};
  const uint16_t Lengths[8] = {21, 26, 27, 32, 51, 51, 59, 59};
  for (int I = 0; I < 8; ++I) {
    EXPECT_EQ(U16(Formats[static_cast<size_t>(I)].Data, 0), Codes[I]);
    EXPECT_EQ(U16(Formats[static_cast<size_t>(I)].Data, 2), Lengths[I]);
  }
  const auto XFs = OfId(R, 0x00E0);
  // Style XFs have 0xFFF5 at offset 4, while the cell XF at index 15 has 0x0001 there. The first
  // XF made for a range is therefore number 16.
  EXPECT_EQ(XFs[1].Data, std::string("\x01\x00\x00\x00\xF5\xFF\x20\x00\x00\xF4\x00\x00\x00\x00\x00\x00\x00\x00\xC0\x20", 20));
  EXPECT_EQ(XFs[15].Data, std::string("\x00\x00\x00\x00\x01\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xC0\x20", 20));
  EXPECT_EQ(OfId(R, 0x0293)[2].Data, std::string("\x00\x80\x00\xFF", 4));
}

TEST_F(XLSRecords, SheetWithoutTexts) {
  Sheet();
  const auto R = Write();
  const auto Starts = SheetStarts(R);
  ASSERT_EQ(Starts.size(), 1u);
  const auto Bound = OfId(R, 0x0085)[0].Data;
  // After the four-byte position come two bytes of state and kind, the length 7, the option byte
  // and the name.
  EXPECT_EQ(Bound.substr(4), std::string("\x00\x00\x07\x01", 4) + Utf16("P\xE1gina1"));
  // One 16-bit entry for the one sheet; the workbook without sheets has the record with no data.
  EXPECT_EQ(OfId(R, 0x013D)[0].Data, std::string("\x00\x00", 2));
  EXPECT_TRUE(OfId(R, 0x00FC).empty());  // no strings, no SST

  const auto S = Substream(R, Starts[0]);
  const std::vector<uint16_t> Expected = {0x0809, 0x020B, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010,
                                          0x005F, 0x002A, 0x002B, 0x0082, 0x0080, 0x0225, 0x0081,
                                          0x0083, 0x0084, 0x0026, 0x0027, 0x0028, 0x0029, 0x00A1,
                                          0x0055, 0x0200, 0x023E, 0x001D, 0x000A};
  EXPECT_EQ(Ids(S), Expected);
  EXPECT_EQ(S[0].Data.substr(0, 4), std::string("\x00\x06\x10\x00", 4));
  // The positions of row blocks would follow these 16 bytes, four bytes for one block.
  EXPECT_EQ(S[1].Data, std::string(16, '\0'));   // INDEX: no blocks, no rows
  EXPECT_EQ(U16(S[13].Data, 0), 0x05C1);         // WSBOOL: fit to page
  EXPECT_EQ(S[22].Data, std::string(14, '\0'));  // DIMENSIONS
  EXPECT_EQ(U16(S[23].Data, 0), 0x06B6);         // the first sheet is selected
  EXPECT_EQ(S[23].Data.size(), 18u);
  EXPECT_EQ(S[24].Data, std::string("\x03\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00", 15));
  EXPECT_EQ(S.back().Pos + 4, Stream.size());
}

TEST_F(XLSRecords, RowBlocksAndTheirIndex) {
  // 33 rows: a block of 32 and one of 1. Row 3 has no cell; rows 7-8 share a range.
  TRLXLSWorksheet* S = Sheet();
  // The row is created even when it gets no cell, so row 3 has a ROW record too. Heights alternate
  // between 15 and 16 points; row 1 has 16, stored as 16 * 20 = 320, the 0x0140 checked below.
  for (int R = 0; R < 33; ++R) S->FindRow(R, true)->FHeight = 15 + R % 2;
  S->FindCol(0, true);
  S->FindCol(1, true);
  for (int R = 0; R < 33; ++R) {
    // Row 8 is left out because the range that starts in row 7 already covers its columns 0 and 1.
    if (R == 3 || R == 8) continue;
    Text(S, 0, R, R == 7 ? 1 : 0, R == 7 ? 8 : R, "t" + std::to_string(R));
    if (R % 5 == 0) Text(S, 1, R, 1, R, "u" + std::to_string(R));
  }
  const auto All = Write();
  const auto Sh = Substream(All, SheetStarts(All)[0]);
  const std::string Index = OfId(Sh, 0x020B)[0].Data;
  // 16 fixed bytes and a four-byte position for each of the two blocks.
  ASSERT_EQ(Index.size(), 24u);
  EXPECT_EQ(U32(Index, 4), 0u);
  EXPECT_EQ(U32(Index, 8), 33u);
  const auto DB = OfId(Sh, 0x00D7);
  ASSERT_EQ(DB.size(), 2u);
  EXPECT_EQ(U32(Index, 16), DB[0].Pos);
  EXPECT_EQ(U32(Index, 20), DB[1].Pos);
  // Four bytes for the way back to the block's first ROW record, then two bytes per row: 68 bytes
  // for 32 rows and 6 for one.
  EXPECT_EQ(DB[0].Data.size(), 4u + 2 * 32);
  EXPECT_EQ(DB[1].Data.size(), 4u + 2 * 1);

  const auto Rows = OfId(Sh, 0x0208);
  ASSERT_EQ(Rows.size(), 33u);
  EXPECT_EQ(Rows[1].Data, std::string("\x01\x00\x00\x00\x01\x00\x40\x01\x00\x00\x00\x00\x40\x00\x00\x00", 16));
  EXPECT_EQ(U16(Rows[5].Data, 4), 2);  // two ranges: columns 0 to 1
  EXPECT_EQ(U16(Rows[3].Data, 2), 0);  // no cell in row 3
  EXPECT_EQ(U16(Rows[3].Data, 4), 0);

  // The DBCELL offsets lead from the second ROW record to each row's first cell.
  auto FirstCellOf = [&](int Row) -> size_t {
    // The four kinds of cell record, text, several blanks, blank and number, have their row in the
    // first two bytes. The first match in stream order is the row's first cell. 0 can mean "no
    // cell" because the globals' BOF is at that position.
    for (const auto& X : Sh)
      if ((X.Id == 0x00FD || X.Id == 0x00BE || X.Id == 0x0201 || X.Id == 0x0203) && U16(X.Data, 0) == Row)
        return X.Pos;
    return 0;
  };
  for (int B = 0; B < 2; ++B) {
    const std::string& D = DB[static_cast<size_t>(B)].Data;
    // The first field counts backwards, from the DBCELL record to the first ROW record of its
    // block.
    EXPECT_EQ(DB[static_cast<size_t>(B)].Pos - U32(D, 0), Rows[static_cast<size_t>(32 * B)].Pos);
    // A ROW record takes 4 + 16 = 20 bytes, so this is where the second one starts, or, in a block
    // of one row, what follows the ROW record.
    size_t Pos = Rows[static_cast<size_t>(32 * B)].Pos + 20;
    for (size_t K = 0; 4 + 2 * K < D.size(); ++K) {
      // The offsets add up: each counts from the place the one before led to. Row 3 has no cell to
      // compare with, but its offset is still added, so a wrong one would show at row 4.
      Pos += U16(D, 4 + 2 * K);
      const int Row = 32 * B + static_cast<int>(K);
      if (const size_t Cell = FirstCellOf(Row)) {
        EXPECT_EQ(Pos, Cell) << "row " << Row;
      }
    }
  }
  // Row 8 holds the lower half of the range over rows 7-8: a BLANK... the range
  // spans two columns, so a MULBLANK.
  bool Row8 = false;
  // A MULBLANK record holds the row, the first column, one XF per cell and, in its last two bytes,
  // the last column.
  for (const auto& X : OfId(Sh, 0x00BE))
    if (U16(X.Data, 0) == 8) Row8 = U16(X.Data, 2) == 0 && U16(X.Data, X.Data.size() - 2) == 1;
  EXPECT_TRUE(Row8);
}

// The text goes into a range's top left cell and blanks fill the rest, row by row: MULBLANK for
// two or more cells, BLANK for one. The range of a single cell gets neither blanks nor a merged
// area.
TEST_F(XLSRecords, MergedRangeCellsFormatAndArea) {
  TRLXLSWorksheet* S = Sheet();
  Text(S, 2, 5, 4, 6, "merged");
  Text(S, 0, 8, 1, 8, "two");
  Text(S, 0, 9, 0, 9, "one");
  const auto All = Write();
  const auto Sh = Substream(All, SheetStarts(All)[0]);
  const auto XFs = OfId(All, 0x00E0);
  const auto Label = OfId(Sh, 0x00FD);
  ASSERT_EQ(Label.size(), 3u);
  EXPECT_EQ(Label[0].Data.substr(0, 4), std::string("\x05\x00\x02\x00", 4));
  const uint16_t XF = U16(Label[0].Data, 4);
  // Bit 0x20 at offset 8 of the XF marks merged cells; the single cell "one" has an XF without it.
  EXPECT_EQ(XFs.at(XF).Data[8], '\x20');  // merged
  EXPECT_EQ(XFs.at(XF).Data[9], '\x7C');
  EXPECT_EQ(XFs.at(U16(Label[2].Data, 4)).Data[8], '\x00');

  const auto Mul = OfId(Sh, 0x00BE);
  ASSERT_EQ(Mul.size(), 2u);
  // The blanks must have the same XF as the text cell, so its number is put into the expected
  // bytes.
  const std::string X2(reinterpret_cast<const char*>(&XF), 2);
  EXPECT_EQ(Mul[0].Data, std::string("\x05\x00\x03\x00", 4) + X2 + X2 + std::string("\x04\x00", 2));
  EXPECT_EQ(Mul[1].Data, std::string("\x06\x00\x02\x00", 4) + X2 + X2 + X2 + std::string("\x04\x00", 2));
  const auto Blank = OfId(Sh, 0x0201);
  ASSERT_EQ(Blank.size(), 1u);
  EXPECT_EQ(Blank[0].Data.substr(0, 4), std::string("\x08\x00\x01\x00", 4));

  const auto MC = OfId(Sh, 0x00E5);
  ASSERT_EQ(MC.size(), 1u);
  // Two areas, each as first row, last row, first column, last column, with the last ones
  // included: rows 5 to 6, columns 2 to 4, then row 8, columns 0 to 1.
  EXPECT_EQ(MC[0].Data, std::string("\x02\x00\x05\x00\x06\x00\x02\x00\x04\x00\x08\x00\x08\x00\x00\x00\x01\x00", 18));
  const auto Dim = OfId(Sh, 0x0200)[0].Data;
  // Unlike the merged areas, the ends here are one past the last: rows 5 to 9 give 5 and 10,
  // columns 0 to 4 give 0 and 5.
  EXPECT_EQ(Dim, std::string("\x05\x00\x00\x00\x0A\x00\x00\x00\x00\x00\x05\x00\x00\x00", 14));
}

TEST_F(XLSRecords, ManyMergedAreasAreSplitIntoRecords) {
  TRLXLSWorksheet* S = Sheet();
  for (int R = 0; R < 1100; ++R) Text(S, 0, R, 1, R, "m");
  const auto All = Write();
  const auto MC = OfId(Substream(All, SheetStarts(All)[0]), 0x00E5);
  ASSERT_EQ(MC.size(), 2u);
  // A record holds at most 8,224 bytes of data. Less the two-byte count, 8,222 / 8 leaves room for
  // 1,027 whole areas, and 1,100 - 1,027 = 73 go to the second record.
  EXPECT_EQ(U16(MC[0].Data, 0), 1027);
  EXPECT_EQ(MC[0].Data.size(), 2u + 8 * 1027);
  EXPECT_EQ(U16(MC[1].Data, 0), 73);
  EXPECT_EQ(U16(MC[1].Data, 2), 1027);  // first row of the 1028th area
}

TEST_F(XLSRecords, LongTextsContinueWithTheOptionByte) {
  TRLXLSWorksheet* S = Sheet();
  // 4,105 characters fill the SST up to 3 bytes short of its end: the next string
  // header goes whole into a CONTINUE record. Then 5,000 characters continue inside.
  const auto Long = LongTexts("end");
  const std::string &A = Long[0], &B = Long[1], &C = Long[2];
  Text(S, 0, 0, 0, 0, A);
  Text(S, 0, 1, 0, 1, B);
  Text(S, 0, 2, 0, 2, C);
  Text(S, 0, 3, 0, 3, "end");
  const auto R = Write();
  const auto Strings = ReadSST(R);
  ASSERT_EQ(Strings.size(), 4u);
  EXPECT_EQ(Strings[0], A);
  EXPECT_EQ(Strings[1], B);
  EXPECT_EQ(Strings[2], C);
  EXPECT_EQ(Strings[3], "end");
  size_t SST = 0;
  while (R[SST].Id != 0x00FC) ++SST;
  // Counts, header and 4,105 characters make 8,221 of the 8,224 bytes. The next header would just
  // fit in the 3 left, but with no character after it, so it moves to the CONTINUE record.
  EXPECT_EQ(R[SST].Data.size(), 8 + 3 + 8210u);
  EXPECT_EQ(R[SST + 1].Id, 0x003C);
  // 0x1388 is 5,000, the length of the whole string and not of the part in this record; the other
  // 890 characters follow in the next one.
  EXPECT_EQ(R[SST + 1].Data.substr(0, 3), std::string("\x88\x13\x01", 3));  // header of B, whole
  EXPECT_EQ(R[SST + 1].Data.size(), 8223u);  // 3 + 4,110 characters: an odd byte stays free
  EXPECT_EQ(R[SST + 2].Data[0], '\x01');
  // The 16-bit form of the Windows-1252 byte E7 is U+00E7.
  EXPECT_EQ(R[SST + 2].Data.substr(R[SST + 2].Data.size() - 2), std::string("\xE7\x00", 2));
}

TEST_F(XLSRecords, ExtSSTIndexesEveryEighthString) {
  TRLXLSWorksheet* S = Sheet();
  for (int I = 0; I < 17; ++I) Text(S, 0, I, 0, I, "text " + std::to_string(I));
  const auto R = Write();
  const auto Ext = OfId(R, 0x00FF);
  ASSERT_EQ(Ext.size(), 1u);
  // Strings 0, 8 and 16 start the buckets of 17 strings. The record holds the bucket size in two
  // bytes and 8 bytes per bucket.
  ASSERT_EQ(Ext[0].Data.size(), 2u + 3 * 8);
  EXPECT_EQ(U16(Ext[0].Data, 0), 8);
  const auto SST = OfId(R, 0x00FC)[0];
  const int Index[3] = {0, 8, 16};
  for (int K = 0; K < 3; ++K) {
    const uint32_t Pos = U32(Ext[0].Data, 2 + 8 * static_cast<size_t>(K));
    const uint16_t InRecord = U16(Ext[0].Data, 6 + 8 * static_cast<size_t>(K));
    // An entry gives the same place twice: as a position in the stream and as an offset from the
    // start of the SST record, its four-byte header included.
    EXPECT_EQ(Pos, SST.Pos + InRecord);
    const std::string Expected = "text " + std::to_string(Index[K]);
    // The position is that of the string's header: the length is read there and the characters 3
    // bytes later.
    EXPECT_EQ(U16(Stream, Pos), Expected.size());
    EXPECT_EQ(Stream.substr(Pos + 3, 2 * Expected.size()), Utf16(Expected));
  }
  // 4 bytes of record header and 8 of counts.
  EXPECT_EQ(U16(Ext[0].Data, 6), 12);  // string 0 right after the two counts
}

TEST_F(XLSRecords, RangesShareFontsAndCellFormats) {
  TRLGraphicSurface Page;
  for (int I = 0; I < 10; ++I) AddText(Page, {Rect(0, 20 * I, 100, 20 * I + 14), "same " + std::to_string(I)});
  F.WritePage(&Page);
  auto R = Write();
  // Ten texts of one look add a single font to the 4 fixed ones and a single XF to the 16.
  EXPECT_EQ(OfId(R, 0x0031).size(), 5u);
  EXPECT_EQ(OfId(R, 0x00E0).size(), 15u + 2);
  const auto Fonts = OfId(R, 0x0031);
  EXPECT_EQ(Fonts[4].Data.substr(16), Utf16("Verdana"));
  EXPECT_EQ(U16(Fonts[4].Data, 0), 180);  // 9 points
  EXPECT_EQ(U16(Fonts[4].Data, 2), 0);  // not bold, not italic
  EXPECT_EQ(U16(Fonts[4].Data, 6), 400);
  // The cell format names font 5 (there is no font 4), general format, left, top.
  EXPECT_EQ(OfId(R, 0x00E0)[16].Data.substr(0, 10), std::string("\x05\x00\x00\x00\x01\x00\x01\x00\x00\x7C", 10));

  AddText(Page, {Rect(0, 300, 100, 314), "bold", fsBold | fsItalic});
  // Page still holds its ten texts and is written into a new workbook, so the counts grow by one
  // font and one XF over those above.
  F.OpenDocument();
  F.WritePage(&Page);
  R = Write();
  ASSERT_EQ(OfId(R, 0x0031).size(), 6u);
  EXPECT_EQ(OfId(R, 0x00E0).size(), 15u + 3);
  const auto Bold = OfId(R, 0x0031)[5].Data;
  EXPECT_EQ(U16(Bold, 2), 0x0003);  // bold, italic
  EXPECT_EQ(U16(Bold, 6), 700);
  // The sixth FONT record has number 6, as number 4 is skipped.
  EXPECT_EQ(U16(OfId(R, 0x00E0)[17].Data, 0), 6);
}

TEST_F(XLSRecords, NewColoursTakeReplaceableSlots) {
  // A TColor has red in its low byte, so 0x0000FF is red. These 16 are in the palette from the
  // start, hence no PALETTE record is written for them.
  const TColor Standard[16] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x808080, 0x0000FF, 0x000080,
                               0x00FFFF, 0x008080, 0x00FF00, 0x008000, 0xFFFF00, 0x808000,
                               0xFF0000, 0x800000, 0xFF00FF, 0x800080};
  TRLGraphicSurface Page;
  for (int I = 0; I < 16; ++I)
    AddText(Page, {Rect(0, 20 * I, 100, 20 * I + 14), "c" + std::to_string(I), 0, Standard[I]});
  F.WritePage(&Page);
  auto R = Write();
  EXPECT_TRUE(OfId(R, 0x0092).empty());

  AddText(Page, {Rect(0, 400, 100, 414), "new", 0, 0x563412});
  AddText(Page, {Rect(0, 420, 100, 434), "newer", 0, 0x010203});
  F.OpenDocument();
  F.WritePage(&Page);
  R = Write();
  const auto Pal = OfId(R, 0x0092);
  ASSERT_EQ(Pal.size(), 1u);
  ASSERT_EQ(Pal[0].Data.size(), 226u);
  EXPECT_EQ(U16(Pal[0].Data, 0), 56);
  // Colours take four bytes after the two-byte count, red first: 0x563412 becomes 12 34 56 00. The
  // two new ones take slots 16 and 17.
  EXPECT_EQ(Pal[0].Data.substr(2 + 4 * 16, 8), std::string("\x12\x34\x56\x00\x03\x02\x01\x00", 8));
  EXPECT_EQ(Pal[0].Data.substr(2, 8), std::string("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8));
  const auto Fonts = OfId(R, 0x0031);
  // Fonts name a colour by its slot plus 8: slot 16 is 24, slot 17 is 25.
  EXPECT_EQ(U16(Fonts[Fonts.size() - 2].Data, 4), 24);
  EXPECT_EQ(U16(Fonts.back().Data, 4), 25);
  EXPECT_EQ(U16(Fonts[5].Data, 4), 8);  // black: slot 0
  EXPECT_TRUE(F.FUsedColors.empty());   // per-write state released
}

// With the 56 slots filled with different colours and each marked as used, a new colour must
// replace none of them: it gets index 1 and the palette stays unchanged.
TEST_F(XLSRecords, PaletteIndexWhenNoSlotIsLeft) {
  for (size_t I = 0; I < 56; ++I) F.FPalette[I] = static_cast<TColor>(0x010101 * I + 5);
  for (size_t I = 0; I < 56; ++I) F.FUsedColors.push_back(F.FPalette[I]);
  EXPECT_EQ(F.PaletteIndex(0x123456), 1);
  EXPECT_FALSE(F.FPaletteChanged);
  // No write follows here to release the colours entered by hand.
  F.FUsedColors.clear();
}

TEST_F(XLSRecords, PageSetupRecords) {
  Sheet();
  TRLXLSPageSetup& P = F.PageSetup();
  // Margins are set in centimetres and stored in inches: 2.54 becomes 1.0, and the header's 1.27
  // becomes 0.5.
  P.LeftMargin = P.RightMargin = P.TopMargin = P.BottomMargin = 2.54;
  P.HeaderMargin = 1.27;
  P.LeftHeader = "Esq";
  P.RightHeader = "Dir";
  P.CenterFooter = "&P";
  P.Copies = 3;
  // Writes the workbook anew at each call, so changes made to P in between show in the records
  // without opening the document again.
  auto Sh = [&] {
    const auto All = Write();
    return Substream(All, SheetStarts(All)[0]);
  };
  auto S = Sh();
  for (uint16_t Id : {0x0026, 0x0027, 0x0028, 0x0029}) EXPECT_DOUBLE_EQ(F64(OfId(S, Id)[0].Data, 0), 1.0) << Id;
  // The parts are joined behind their marks, &L and &R here; the centre part was not set and
  // leaves no &C.
  EXPECT_EQ(OfId(S, 0x0014)[0].Data, std::string("\x0A\x00\x01", 3) + Utf16("&LEsq&RDir"));
  EXPECT_EQ(OfId(S, 0x0015)[0].Data, std::string("\x04\x00\x01", 3) + Utf16("&C&P"));
  std::string Setup = OfId(S, 0x00A1)[0].Data;
  ASSERT_EQ(Setup.size(), 34u);
  EXPECT_EQ(Setup.substr(0, 12), std::string("\x09\x00\x64\x00\x01\x00\x01\x00\x01\x00\x02\x00", 12));
  EXPECT_DOUBLE_EQ(F64(Setup, 16), 0.5);
  EXPECT_EQ(U16(Setup, 32), 3);

  P.FirstPageNumber = 2;
  P.BlackAndWhite = P.Draft = true;
  P.FitToPagesWide = false;
  Setup = OfId(Sh(), 0x00A1)[0].Data;
  EXPECT_EQ(U16(Setup, 4), 2);
  EXPECT_EQ(U16(Setup, 6), 0);
  // 0x0008 is black and white, 0x0010 draft and 0x0080 a first page number of its own; 0x0002 was
  // set before as well.
  EXPECT_EQ(U16(Setup, 10), 0x0002 | 0x0008 | 0x0010 | 0x0080);
}

TEST_F(XLSRecords, NumberCells) {
  F.Options = foFindValueCells;
  SetXLSDecimalSeparator(',');
  TRLXLSWorksheet* S = Sheet();
  // With a decimal comma the point is a thousands mark, so the value is 1234.5. It is settled when
  // the text is set, not when the workbook is written.
  Text(S, 0, 0, 0, 0, "1.234,50");
  Text(S, 1, 0, 2, 0, "-7");
  SetXLSDecimalSeparator('.');  // changed since the page: the cell keeps its value
  const auto All = Write();
  // The separator does not belong to F and would stay set for later tests.
  SetXLSDecimalSeparator(0);
  const auto N = OfId(All, 0x0203);
  ASSERT_EQ(N.size(), 2u);
  EXPECT_EQ(N[0].Data.substr(0, 4), std::string("\x00\x00\x00\x00", 4));
  // Row, column and XF take two bytes each, so the value starts at 6.
  EXPECT_DOUBLE_EQ(F64(N[0].Data, 6), 1234.5);
  EXPECT_DOUBLE_EQ(F64(N[1].Data, 6), -7);
  EXPECT_TRUE(OfId(All, 0x00FC).empty());
  EXPECT_EQ(OfId(All, 0x0201).size(), 1u);  // the rest of the two-column number
}

TEST_F(XLSRecords, NumberFormatsAreSharedWhateverTheLetterCase) {
  TRLXLSWorksheet* S = Sheet();
  Text(S, 0, 0, 0, 0, "a")->SetNumberFormat("0.00 \"\xC7\xE3o\"");
  Text(S, 0, 1, 0, 1, "b")->SetNumberFormat("0.00 \"\xE7\xC3O\"");                      // the same, other case
  // Differs from the text of fixed format 5 only in having D0 for F0, the capital of the same
  // letter, so no new format is made.
  Text(S, 0, 2, 0, 2, "c")->SetNumberFormat("#,##0\"\xD0.\";\\-#,##0\"\xD0.\"");  // fixed format 5
  Text(S, 0, 3, 0, 3, "d")->SetNumberFormat("0.000");
  Text(S, 0, 4, 0, 4, "e");  // general
  const auto All = Write();
  const auto Formats = OfId(All, 0x041E);
  ASSERT_EQ(Formats.size(), 8u + 2);
  // Formats outside the fixed eight are numbered from 50 in the order they appear, and the
  // spelling met first is the one stored.
  EXPECT_EQ(U16(Formats[8].Data, 0), 50);
  EXPECT_EQ(Formats[8].Data.substr(2), std::string("\x0A\x00\x01", 3) + Utf16("0.00 \"\xC7\xE3o\""));
  EXPECT_EQ(U16(Formats[9].Data, 0), 51);
  EXPECT_EQ(Formats[9].Data.substr(2), std::string("\x05\x00\x01", 3) + Utf16("0.000"));
  const auto XFs = OfId(All, 0x00E0);
  const auto Labels = OfId(Substream(All, SheetStarts(All)[0]), 0x00FD);
  ASSERT_EQ(Labels.size(), 5u);
  const uint16_t Codes[5] = {50, 50, 5, 51, 0};
  // Goes from the text cell to its XF and from there to the format code at offset 2; 0 is the
  // general format.
  for (size_t I = 0; I < 5; ++I) EXPECT_EQ(U16(XFs.at(U16(Labels[I].Data, 4)).Data, 2), Codes[I]) << I;
}

}  // namespace
