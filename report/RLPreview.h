#pragma once
// The modal preview window over a page store, with its save dialog.
#include <QString>

namespace folha {

class TRLGraphicStorage;

// Shows the pages of Storage in the modal, maximized preview and returns when it
// is closed (after any background run still going has ended).
void PreviewPages(TRLGraphicStorage* Storage);

}  // namespace folha
