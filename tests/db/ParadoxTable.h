// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes Paradox table files with pxlib, as the business's other software does: the
// tests' fixtures and the benchmark's large tables.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

extern "C" {
#include <paradox.h>
}

namespace folha::test {

struct TPxColumn {
  const char* Name;
  int Type;  // pxfAlpha, pxfNumber, ...
  int Len;   // bytes: the alpha size, 8 for numbers, 4 long/date, 2 short, 1 logical
};

struct TPxDate {
  int Year, Month, Day;
};

// Empty: a null (blank) field. Text is UTF-8.
using TPxValue = std::variant<std::monostate, std::string, double, long, bool, TPxDate>;

// Writes Rows into a new table File whose texts are stored in CodePage. Returns an
// error text, empty on success.
class TPxWriter {
public:
  TPxWriter(const std::string& File, const std::vector<TPxColumn>& Columns, int CodePage = 1252)
      : FColumns(Columns) {
    FDoc = PX_new3(OnError, nullptr, nullptr, nullptr, &FError);
    auto* Fields = static_cast<pxfield_t*>(FDoc->malloc(FDoc, sizeof(pxfield_t) * Columns.size(), "fields"));
    for (size_t I = 0; I < Columns.size(); ++I) {
      Fields[I].px_fname = PX_strdup(FDoc, Columns[I].Name);
      Fields[I].px_ftype = char(Columns[I].Type);
      Fields[I].px_flen = Columns[I].Len;
      Fields[I].px_fdc = 0;
    }
    if (PX_create_file(FDoc, Fields, int(Columns.size()), File.c_str(), pxfFileTypNonIndexDB) < 0) {
      Fail("cannot create " + File);
      return;
    }
    FOpen = true;
    PX_set_value(FDoc, "codepage", float(CodePage));
    // Texts come in as UTF-8 and are stored in the table's code page.
    if (PX_set_inputencoding(FDoc, "UTF-8") < 0 || PX_set_targetencoding(FDoc, "UTF-8") < 0) Fail("no recoding");
    FRecord.resize(size_t(PX_get_recordsize(FDoc)));
  }
  ~TPxWriter() { Close(); }

  void Add(const std::vector<TPxValue>& Row) {
    if (!FOpen) return;
    std::memset(FRecord.data(), 0, FRecord.size());
    char* P = FRecord.data();
    for (size_t I = 0; I < FColumns.size() && I < Row.size(); ++I) {
      const TPxColumn& C = FColumns[I];
      const TPxValue& V = Row[I];
      if (auto* S = std::get_if<std::string>(&V)) {
        PX_put_data_alpha(FDoc, P, C.Len, const_cast<char*>(S->c_str()));
      } else if (auto* D = std::get_if<double>(&V)) {
        PX_put_data_double(FDoc, P, C.Len, *D);
      } else if (auto* L = std::get_if<long>(&V)) {
        if (C.Type == pxfShort)
          PX_put_data_short(FDoc, P, C.Len, short(*L));
        else
          PX_put_data_long(FDoc, P, C.Len, int(*L));
      } else if (auto* B = std::get_if<bool>(&V)) {
        PX_put_data_byte(FDoc, P, C.Len, *B ? 1 : 0);
      } else if (auto* Dt = std::get_if<TPxDate>(&V)) {
        PX_put_data_long(FDoc, P, C.Len, int(PX_GregorianToSdn(Dt->Year, Dt->Month, Dt->Day) - 1721425));
      }
      P += C.Len;
    }
    if (PX_put_record(FDoc, FRecord.data()) < 0) Fail("cannot add a record");
  }

  // Closes the file; the error text of the whole run, empty when all went well.
  std::string Close() {
    if (FDoc) {
      if (FOpen) PX_close(FDoc);
      PX_delete(FDoc);
      FDoc = nullptr;
    }
    return FError;
  }

private:
  static void OnError(pxdoc_t*, int, const char* Msg, void* Data) {
    auto* E = static_cast<std::string*>(Data);
    if (E->empty()) *E = Msg ? Msg : "pxlib error";
  }
  void Fail(const std::string& Why) {
    if (FError.empty()) FError = Why;
  }

  pxdoc_t* FDoc = nullptr;
  bool FOpen = false;
  std::vector<TPxColumn> FColumns;
  std::vector<char> FRecord;
  std::string FError;
};

// Names another language driver in the header of File, which pxlib wrote with its
// own ("ANSIINTL", the international order): Name (at most 8 characters) takes its
// place. Returns an error text, empty on success.
inline std::string SetSortOrderName(const std::string& File, const std::string& Name) {
  if (Name.size() > 8) return "a language driver's name has at most 8 characters";
  FILE* F = std::fopen(File.c_str(), "r+b");
  if (!F) return "cannot open " + File;
  std::string Head(0x800, '\0');
  Head.resize(std::fread(Head.data(), 1, Head.size(), F));
  const size_t At = Head.find(std::string("ANSIINTL\0", 9));
  std::string Error;
  if (At == std::string::npos) {
    Error = "no language driver name in " + File;
  } else {
    std::string Padded = Name;
    Padded.resize(9, '\0');
    if (std::fseek(F, long(At), SEEK_SET) != 0 || std::fwrite(Padded.data(), 1, 9, F) != 9) Error = "cannot write " + File;
  }
  if (std::fclose(F) != 0 && Error.empty()) Error = "cannot write " + File;
  return Error;
}

// The product table as the business keeps it: acadprod.DB with these columns.
inline std::vector<TPxColumn> ProductColumns() {
  return {{"CODIGO", pxfAlpha, 30},
          {"NOME", pxfAlpha, 100},
          {"SALDO_ATU", pxfNumber, 8},
          {"PRECO_CUST", pxfCurrency, 8},
          {"UNIDADE", pxfAlpha, 4}};
}

}  // namespace folha::test
