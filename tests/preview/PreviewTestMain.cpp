// Widget tests need a QApplication; without a display they run offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The dialogs keep settings: in a folder of the run's own, not the user's.
  QTemporaryDir Config;
  qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
