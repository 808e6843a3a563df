// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts of the preview window and its find dialog beyond the pack's shared table,
// in the pack's language (UTF-8).
#include "pages/RLConsts.h"

namespace folha {

struct TRLPreviewTexts {
  const char* FirstPage;
  const char* PriorPage;
  const char* NextPage;
  const char* LastPage;
  const char* PageWidth;
  const char* WholePage;
  const char* SeveralPages;
  const char* ZoomIn;
  const char* ZoomOut;
  const char* SplitView;
  const char* PrinterSetup;
  const char* Send;
  const char* Edit;
  const char* Find;
  const char* FindText;
  const char* MatchCase;
  const char* FindNext;
  const char* NotFound;
  // save dialog
  const char* FileLabel;
  const char* FormatLabel;
  const char* RangeTitle;
  const char* AllPages;
  const char* Interval;
  const char* Selection;
  const char* EmbedFonts;  // PDF only: embed subsets of the fonts
  const char* NumbersAsNumbers;  // the Excel writer's value option
};

const TRLPreviewTexts& PreviewTexts();

// Texts of the preview's later additions: the thumbnail panel, the find bar and
// the actions reached by key only.
struct TRLPreviewBarTexts {
  const char* ActualSize;    // Ctrl+0
  const char* Thumbnails;    // the side panel's toggle
  const char* FindPrevious;
  const char* CloseFindBar;
};

const TRLPreviewBarTexts& PreviewBarTexts();

// What the status line says of a save; %1 is the file, %2 and %3 page counts.
struct TRLPreviewStatusTexts {
  const char* SavedTo;               // a save that has ended
  const char* SavingInBackgroundTo;  // a background save, started
  const char* SavingProgress;        // ... and while it goes: %2 pages of %3 written
  const char* SaveCanceled;          // cancelled: the file holds %2 of the %3 pages
  const char* SaveStopped;           // ended by the program quitting: nothing written
  const char* SaveFailed;            // %2: the error
};

const TRLPreviewStatusTexts& PreviewStatusTexts();

// What the preview says while the report is still being prepared behind it.
struct TRLPreviewPreparationTexts {
  const char* Preparing;   // the status line: %1 pages made of %2
  const char* PageComing;  // drawn on a page not made yet: %1 its number
  const char* Waits;       // an action asked for meanwhile: %1 its name
};

const TRLPreviewPreparationTexts& PreviewPreparationTexts();

// The one of a table's four language versions that the pack's language picks.
template <class T>
const T& ForLanguage(const T& Pt, const T& En, const T& Fr, const T& Es) {
  switch (RLLanguage()) {
    case TRLLanguage::Portuguese: return Pt;
    case TRLLanguage::French: return Fr;
    case TRLLanguage::Spanish: return Es;
    default: return En;
  }
}

}  // namespace folha
