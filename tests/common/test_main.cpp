// main() of the test programs without windows.
#include <gtest/gtest.h>

#include "tests/common/own_folders.h"

int main(int argc, char** argv) {
  trimora::testing::UseOwnFolders();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
