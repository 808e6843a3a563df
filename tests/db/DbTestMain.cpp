// SPDX-License-Identifier: GPL-3.0-or-later
// Qt SQL loads its drivers as plugins, which wants an application object.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
