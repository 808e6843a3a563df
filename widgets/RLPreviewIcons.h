// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Icons of the preview's tool bar and find bar: the desktop icon theme's icon by
// its standard name when the theme has one, otherwise our own drawing of it, so
// the window reads the same on a desktop without an icon theme.
#include <QIcon>

namespace folha {

enum class TRLPreviewIcon {
  First, Prior, Next, Last, ZoomIn, ZoomOut, Split, Thumbnails, PrinterSetup, Print, Save,
  Send, Edit, Find, FindPrevious, FindNext, Close
};

// The theme's icon when UseTheme and the theme has one, else the drawn one.
QIcon PreviewIcon(TRLPreviewIcon Kind, bool UseTheme = true);

}  // namespace folha
