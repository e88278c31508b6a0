// trimora-cli: the command-line face of Trimora. It runs the same checks and
// engines as the desktop program and prints the same messages on stderr.
#include <clocale>

#include "cli/command_line.h"
#include "platform/posix/posix_files.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  trimora::platform::IgnoreFileSizeSignal();
  trimora::platform::PosixFileSystem files;
  return trimora::cli::RunCommandLine(argc, argv, files);
}
