// The read calls this process has made, as the kernel counts them: for the
// tests that prove how often a file is read.
#pragma once

#include <fstream>
#include <string>

namespace trimora::testing {

// Why a test that counts read calls cannot run: a real limit of the
// machine, never of the test.
inline constexpr const char* kNoReadCount =
    "the kernel gives no read count here (/proc/self/io is missing: no /proc mounted, or per-task I/O accounting "
    "is not built into the kernel)";

// The read calls this process has made so far; -1 where the kernel does
// not say.
inline long ReadCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// The read calls that taking the count costs itself.
inline long ReadCountCost() {
  const long first = ReadCalls();
  return ReadCalls() - first;
}

}  // namespace trimora::testing
