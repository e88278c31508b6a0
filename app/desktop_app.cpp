#include "app/desktop_app.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "disc/disc_drives.h"
#include "platform/x11/x11_keyboard.h"

namespace trimora::app {
namespace {

bool TimingWanted() {
  const char* t = std::getenv("TRIMORA_TIMING");
  return t && std::string(t) == "1";
}

// Injects nothing: every key is refused, so a keystroke script fails with
// its own error instead of typing anywhere.
class NoKeyboard : public platform::Keyboard {
 public:
  bool KeyDown(int) override { return false; }
  bool KeyUp(int) override { return false; }
  int KeyCode(char32_t) override { return 0; }
};

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string DataFolder(const std::string& appDir) {
  if (const char* env = std::getenv("TRIMORA_DATA_DIR"); env && *env) return env;
  const QString here = QFileInfo(QString::fromStdString(appDir)).canonicalFilePath();
  if (!here.isEmpty() && here == QFileInfo(TRIMORA_BUILD_BIN_DIR).canonicalFilePath()) return TRIMORA_BUILD_DATA_DIR;
  // An installed tree moved elsewhere keeps its data beside the program.
  const QString beside = QDir(here).filePath("../share/trimora");
  if (!here.isEmpty() && QFileInfo(beside + "/FILECOPY.avi").isFile())
    return QDir::cleanPath(beside).toStdString();
  return TRIMORA_DATA_DIR;
}

DesktopApp::DesktopApp(const std::string& dataFolder, const std::string& startFolder, const std::string& cdromInfo)
    : system_("", cdromInfo),
      settings_(platform::RegistryFileStore::FromEnvironment(fs_, dataFolder + "/registry.reg")),
      clipPath_(dataFolder + "/FILECOPY.avi"),
      window_(ui_, fs_, source_, flags_, settings_, startFolder, clipPath_) {
  window_.ShowCdWizard = [this] { ShowCdWizard(); };
}

platform::Keyboard& DesktopApp::Keyboard() {
  if (!keyboard_) {
    std::string error;
    keyboard_ = platform::x11::X11Keyboard::Open(nullptr, &error);
    if (!keyboard_) {
      std::fprintf(stderr, "trimora: no keys can be sent to the disc program: %s\n", error.c_str());
      keyboard_ = std::make_unique<NoKeyboard>();
    }
  }
  return *keyboard_;
}

void DesktopApp::ShowCdWizard() {
  ui::frmSaveToCD wizard({ui_, fs_, system_, Keyboard(), settings_, disc::DiscFolderRoot(), clipPath_}, source_,
                         [this] {
                           const extract::ExcerptRequest r = window_.CurrentRequest();
                           return ui::CdChoices{r.source, r.target, r.first, r.last, r.sizeMB, window_.CdPlan()};
                         });
  if (wizardBuilt) wizardBuilt(wizard);
  if (wizard.Open()) ui_.ShowModal(wizard, &window_);
}

void DesktopApp::Show() { ui_.Show(window_); }

void DesktopApp::OpenSource(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  const std::string source = ec ? path : full.lexically_normal().string();
  const auto start = std::chrono::steady_clock::now();
  window_.OpenSource(source);
  if (!TimingWanted()) return;
  const double total = MsSince(start);
  // The camera check once more on its own, to tell it apart from the scan.
  const auto check = std::chrono::steady_clock::now();
  if (!window_.Text1.Text().empty()) window_.Command8_Click();
  const double availability = MsSince(check);
  std::fprintf(stderr,
               "trimora: %s: %d blocks loaded in %.1f ms (scan and summary %.1f ms, camera availability %.1f ms)\n",
               source.c_str(), source_.gBlockCount, total, total - availability, availability);
}

void DesktopApp::WaitClosed() { ui_.WaitClosed(window_); }

}  // namespace trimora::app
