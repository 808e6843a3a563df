// SPDX-License-Identifier: GPL-3.0-or-later
// The main of the test programs that run a widget application on the offscreen
// platform, named as the program names itself (its captions show the name).
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include "widgets/RLWindows.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A home and config folder of this process's own, set before anything reads
  // them: Qt's file chooser keeps its history and last folder in the user's
  // config (QtProject.conf), and a path Qt has read once stays for the process,
  // so a fixture setting XDG_CONFIG_HOME later would come too late. Without this
  // the tests wrote into the real home and read back what other runs left there.
  QTemporaryDir Home(QDir::tempPath() + QStringLiteral("/folha-test-home-XXXXXX"));
  if (!Home.isValid()) return 2;
  const QByteArray HomePath = QFile::encodeName(Home.path());
  setenv("HOME", HomePath.constData(), 1);
  setenv("XDG_CONFIG_HOME", (HomePath + "/.config").constData(), 1);
  QApplication App(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8("Relatório..."));
  folha::InstallWindows();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
