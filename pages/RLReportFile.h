// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a native report file (.rpf) back into a page store, so that a saved
// report can be shown, printed or converted again.
//
// The file is checked as strictly as the writer (TRLGraphicStorage::SaveToStream)
// allows: the signature, the macro list, a page count that the file can hold, a
// page table whose first entry points right after the table and each next one
// at the previous entry + 4 + the previous record's size, records that end
// exactly at the end of the file, and every page's surface record decoding to
// exactly its size. Any damage is ERLError("File is corrupted!"); a file that
// cannot be opened or read keeps the error that names it.
//
// Pages are copied one at a time into the store's temporary file: memory holds
// one page, whatever the number of pages.
#include <string>

#include "pages/RLPageStore.h"

namespace folha {

// A new store without owner holding the file's pages and macros. Nobody is
// registered with it yet: the caller either registers a user (TRLStorageHold)
// or deletes it. On failure nothing is left behind (no store, no temporary file).
TRLGraphicStorage* LoadReportFile(const std::string& FileName);

// The same from a stream positioned at the file's first byte; the file ends
// where the stream ends. Pages are appended to Store, which must be empty;
// on failure the store may hold some of the pages and must be discarded.
void LoadReportFromStream(TRLStream& S, TRLGraphicStorage& Store);

// Throws ERLError("File is corrupted!") unless Record (one page record's
// surface bytes, without the leading size) decodes to exactly its length, every
// object taking exactly the size its record gives and every text naming a font
// of the page.
void CheckSurfaceRecord(const std::string& Record);

// Keeps a store without owner alive for the holder's life, as one of its users:
// the store goes when the holder and every other user have let it go.
class TRLStorageHold final : public TRLStorageUser {
public:
  explicit TRLStorageHold(TRLGraphicStorage* Storage);
  ~TRLStorageHold() override;
  TRLStorageHold(const TRLStorageHold&) = delete;
  TRLStorageHold& operator=(const TRLStorageHold&) = delete;
  TRLGraphicStorage* Storage() const { return FStorage; }
  void StorageDestroyed(TRLGraphicStorage* Storage) override;

private:
  TRLGraphicStorage* FStorage;
};

}  // namespace folha
