// The desktop program's wiring: the module state, the settings store, the
// Qt host and the main window frmTrimora over the real file system. Needs a
// QApplication. main() and the GUI tests build the program the same way.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/file_processing.h"
#include "extract/extraction.h"
#include "platform/posix/posix_files.h"
#include "platform/keyboard.h"
#include "platform/posix/settings_store.h"
#include "platform/qt/qt_ui.h"
#include "platform/x11/x11_system.h"
#include "ui/cdwizard/frm_save_to_cd.h"
#include "ui/main/frm_trimora.h"

namespace trimora::app {

// The folder of the program's data (the copy clip): $TRIMORA_DATA_DIR when
// set, the build tree's data folder when the program runs from the build
// tree (appDir: the folder of the running executable), else the installed
// one: share/trimora beside the program's folder, or the configured one.
std::string DataFolder(const std::string& appDir);

class DesktopApp {
 public:
  // startFolder: where the dialogs start (the working directory at start-up);
  // cdromInfo: the kernel's list of CD drives (tests give a file of their own).
  DesktopApp(const std::string& dataFolder, const std::string& startFolder,
             const std::string& cdromInfo = "/proc/sys/dev/cdrom/info");

  ui::frmTrimora& window() { return window_; }
  platform::qt::QtUi& ui() { return ui_; }
  extract::SaveFlags& flags() { return flags_; }

  // Shows the main window (Form_Load runs).
  void Show();
  // Loads path as the source, as the source button does after its dialog.
  // With TRIMORA_TIMING=1 prints on stderr how long that took.
  void OpenSource(const std::string& path);
  // Serves events until the main window has been closed.
  void WaitClosed();
  // Save To CD: the CD wizard over the main window, shown modally unless
  // its opening finds no drive.
  void ShowCdWizard();
  // Called with each CD wizard once built, before it opens (tests).
  std::function<void(ui::frmSaveToCD&)> wizardBuilt;
  // The keyboard the CD wizard keys the disc program with, in place of the
  // display's (tests).
  void UseKeyboard(std::unique_ptr<platform::Keyboard> keyboard) { keyboard_ = std::move(keyboard); }

 private:
  // The display's keyboard, connected at the first use; one that injects
  // nothing when the display has none to offer.
  platform::Keyboard& Keyboard();

  platform::PosixFileSystem fs_;
  platform::x11::X11System system_;
  capture::mdlFileProcessing source_{fs_};
  extract::SaveFlags flags_;
  platform::RegistryFileStore settings_;
  platform::qt::QtUi ui_;
  std::string clipPath_;
  ui::frmTrimora window_;
  std::unique_ptr<platform::Keyboard> keyboard_;
};

}  // namespace trimora::app
