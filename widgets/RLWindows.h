// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window library's side of filters/RLWindowHooks.h.

namespace folha {

// Fills the engine's window hooks with this library's windows: the progress
// windows of a preparation and of a save or print, and the error box. Windows
// are shown only while a widget application runs. Called again, it does
// nothing more.
void InstallWindows();

}  // namespace folha
