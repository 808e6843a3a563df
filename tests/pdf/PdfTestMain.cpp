// SPDX-License-Identifier: GPL-3.0-or-later
// Text measuring and font metrics need a GUI application; no window is shown.
#include <gtest/gtest.h>

#include <QApplication>

#include "pages/RLConsts.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  folha::SetRLLanguage(folha::TRLLanguage::Portuguese);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
