// SPDX-License-Identifier: GPL-3.0-or-later
// Test entry with a GUI application: fonts and system colours come from it.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "pages/RLConsts.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  folha::SetRLLanguage(folha::TRLLanguage::Portuguese);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
