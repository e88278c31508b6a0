// trimora [SOURCE]: the desktop program. Opens the main window and, given a
// capture file, loads it as the source. Closing the window ends the program.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/desktop_app.h"
#include "platform/posix/posix_files.h"
#include "trimora/version.h"

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Parses the command line (--help and --version answer and exit here).
// Returns the SOURCE argument, "" for none; exits with 2 on a usage error.
QString ParseArguments(const QCoreApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(trimora::kProgramDescription);
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("SOURCE", "Capture file to load as the source");
  parser.process(app);
  const QStringList args = parser.positionalArguments();
  if (args.size() > 1) {
    std::fprintf(stderr, "trimora: give at most one SOURCE\n");
    std::exit(2);
  }
  return args.isEmpty() ? QString() : args.first();
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  QCoreApplication::setApplicationName("trimora");
  QCoreApplication::setApplicationVersion(trimora::kVersion);
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    // No window can open: answer --help and --version, and say why otherwise.
    QCoreApplication core(argc, argv);
    ParseArguments(core);
    std::fprintf(stderr, "trimora: no display (DISPLAY and WAYLAND_DISPLAY are empty); "
                         "trimora-cli does the same work on the command line\n");
    return 1;
  }
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  trimora::platform::IgnoreFileSizeSignal();
  QApplication::setQuitOnLastWindowClosed(false);  // the main window's closing ends the program
  const QString source = ParseArguments(app);

  std::error_code ec;
  const std::string startFolder = std::filesystem::current_path(ec).string();
  const std::string dataFolder = trimora::app::DataFolder(QCoreApplication::applicationDirPath().toStdString());
  QApplication::setWindowIcon(QIcon::fromTheme("trimora", QIcon(QString::fromStdString(dataFolder + "/trimora.svg"))));
  trimora::app::DesktopApp program(dataFolder, startFolder);
  program.Show();
  if (Set("TRIMORA_TIMING") && std::string(std::getenv("TRIMORA_TIMING")) == "1")
    std::fprintf(stderr, "trimora: window shown %.1f ms after start\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  if (!source.isEmpty()) program.OpenSource(source.toStdString());
  program.WaitClosed();
  return 0;
}
