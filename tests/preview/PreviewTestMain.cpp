// SPDX-License-Identifier: GPL-3.0-or-later
// Widget tests need a QApplication; without a display they run offscreen.
#include <gtest/gtest.h>

#include <QApplication>

#include "widgets/RLWindows.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  folha::InstallWindows();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
