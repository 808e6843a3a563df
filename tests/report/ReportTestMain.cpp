// The program tests run with a widget application on the offscreen platform.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication App(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8("Relatório..."));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
