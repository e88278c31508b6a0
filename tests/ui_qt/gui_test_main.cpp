// main() of the GUI tests: one QApplication for all cases.
#include <QApplication>
#include <gtest/gtest.h>

#include "tests/common/own_folders.h"

int main(int argc, char** argv) {
  trimora::testing::UseOwnFolders();  // before Qt reads any of them
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
