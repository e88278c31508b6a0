// The desktop program with its main window shown, in a folder of the test's
// own, for the cases that drive its windows as an operator would: a sample
// recording made, a target chosen through the real save dialog, the save
// window found. The window is closed again after each case.
#pragma once

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "app/desktop_app.h"
#include "tests/common/temp_dir.h"
#include "tests/ui_qt/gui_helpers.h"
#include "tools/sample_writer.h"

namespace trimora::testing {

class MainWindowFixture : public ::testing::Test {
 protected:
  MainWindowFixture() : program(TRIMORA_BUILD_DATA_DIR, dir.path()) {}
  void SetUp() override {
    host = ShowMainWindow(program);
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override { CloseMainWindow(program); }

  // A sample recording made with o in the test's folder; its path.
  std::string Sample(const std::string& name, tools::SampleOptions o) {
    const std::string path = dir.File(name);
    tools::WriteSample(path, o);
    return path;
  }
  // A sample recording of blocks blocks; its path.
  std::string Sample(const std::string& name, std::int32_t blocks) {
    tools::SampleOptions o;
    o.blocks = blocks;
    return Sample(name, o);
  }
  // The main window's child of type T named name; a failure is recorded
  // when there is none.
  template <typename T>
  T* W(const char* name) {
    T* w = host->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Chooses the target with the real save dialog, typing name into it.
  void ChooseTarget(const QString& name) {
    When([] { return FindWindow<QFileDialog>() != nullptr; },
         [=] {
           QFileDialog* d = FindWindow<QFileDialog>();
           auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
           edit->setText(name);
           QTest::keyClick(edit, Qt::Key_Return);
         });
    QTest::mouseClick(W<QPushButton>("Command2"), Qt::LeftButton);
  }
  // The save window while it is shown, else nullptr.
  QWidget* SaveWindow() { return FindWindow<QWidget>("frmSaveFile"); }

  TempDir dir;
  app::DesktopApp program;
  platform::qt::FormHost* host = nullptr;
};

}  // namespace trimora::testing
