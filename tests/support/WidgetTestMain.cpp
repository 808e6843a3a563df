// The main of the test programs that run a widget application on the offscreen
// platform, named as the program names itself (its captions show the name).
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
