// The fake Ui the window tests stand on: virtual timers, modal scripts and
// the scripted answers.
#include <gtest/gtest.h>

#include "platform/fake/fake_ui.h"

namespace trimora::platform {
namespace {

class CountingForm : public Form {
 public:
  CountingForm() : Form("CountingForm"), timer(*this, "Timer1") {
    timer.Tick = [this] {
      ticks.push_back(0);
      if (oneShot) timer.SetEnabled(false);
    };
  }
  void Form_Load() override { ++loads; }
  void Form_Unload() override { ++unloads; }
  Timer timer;
  std::vector<std::int64_t> ticks;
  bool oneShot = false;
  int loads = 0, unloads = 0;
};

TEST(FakeUi, TimersTickWhileEnabledOnOpenWindows) {
  FakeUi ui;
  CountingForm f;
  f.timer.SetInterval(300);
  f.timer.SetEnabled(true);
  ui.Advance(1000);  // not shown: never fires
  EXPECT_TRUE(f.ticks.empty());

  ui.Show(f);
  f.timer.Tick = [&] { f.ticks.push_back(ui.ElapsedMs()); };
  ui.Advance(1000);
  EXPECT_EQ(f.ticks, (std::vector<std::int64_t>{1300, 1600, 1900}));

  f.timer.SetEnabled(false);
  ui.Advance(1000);
  EXPECT_EQ(f.ticks.size(), 3u);
  f.timer.SetEnabled(true);  // the count starts afresh
  ui.Advance(299);
  EXPECT_EQ(f.ticks.size(), 3u);
  ui.Advance(1);
  EXPECT_EQ(f.ticks.back(), 3300);

  ui.Close(f);
  ui.Advance(5000);
  EXPECT_EQ(f.ticks.size(), 4u);
  EXPECT_EQ(f.unloads, 1);
}

TEST(FakeUi, OneShotTimerFiresOnce) {
  FakeUi ui;
  CountingForm f;
  f.oneShot = true;
  f.timer.SetInterval(388);
  ui.Show(f);
  f.timer.SetEnabled(true);
  ui.Advance(10000);
  EXPECT_EQ(f.ticks.size(), 1u);
}

TEST(FakeUi, ModalWindowRunsItsScriptAndClosesOnce) {
  FakeUi ui;
  CountingForm f;
  int scripted = 0;
  ui.modalScripts.push_back([&](Form& form) {
    EXPECT_EQ(&form, &f);
    EXPECT_EQ(f.loads, 1);
    ++scripted;
    form.RequestClose();  // the operator closes it
    EXPECT_EQ(f.unloads, 1);
    EXPECT_FALSE(ui.IsShown(f));
  });
  ui.ShowModal(f, nullptr);
  EXPECT_EQ(scripted, 1);
  EXPECT_EQ(f.unloads, 1);
  EXPECT_FALSE(f.RequestClose);

  ui.ShowModal(f, nullptr);  // no script: closed right after loading
  EXPECT_EQ(f.loads, 2);
  EXPECT_EQ(f.unloads, 2);
  EXPECT_EQ(ui.modalForms, (std::vector<std::string>{"CountingForm", "CountingForm"}));
}

TEST(FakeUi, ScriptedAnswersAndRecords) {
  FakeUi ui;
  EXPECT_EQ(ui.MessageBox(nullptr, "a", "Message", MessageButtons::Ok), MessageAnswer::Ok);
  EXPECT_EQ(ui.MessageBox(nullptr, "b", "Message", MessageButtons::YesNo), MessageAnswer::Yes);
  ui.messageAnswers.push_back(MessageAnswer::No);
  EXPECT_EQ(ui.MessageBox(nullptr, "c", "Trimora", MessageButtons::YesNo), MessageAnswer::No);
  EXPECT_EQ(ui.messages.back(), (RecordedMessage{"Trimora", "c", MessageButtons::YesNo}));
  EXPECT_EQ(ui.MessageTexts(), (std::vector<std::string>{"a", "b", "c"}));

  ui.openAnswers = {"/x/a.60D", std::nullopt};
  FileDialogOptions o;
  o.title = "T";
  EXPECT_EQ(ui.OpenFileDialog(nullptr, o), std::optional<std::string>("/x/a.60D"));
  EXPECT_EQ(ui.OpenFileDialog(nullptr, o), std::nullopt);
  EXPECT_EQ(ui.OpenFileDialog(nullptr, o), std::nullopt);  // empty queue: Cancel
  EXPECT_EQ(ui.SaveFileDialog(nullptr, o), std::nullopt);
  EXPECT_EQ(ui.openDialogs.size(), 3u);
  EXPECT_EQ(ui.saveDialogs.size(), 1u);

  int hooked = 0;
  ui.onYield = [&] { ++hooked; };
  ui.Yield();
  ui.Yield();
  EXPECT_EQ(ui.yields, 2);
  EXPECT_EQ(hooked, 2);
  EXPECT_TRUE(ui.ShellOpen("/x/a.60D"));
  EXPECT_EQ(ui.shellOpens, std::vector<std::string>{"/x/a.60D"});
  EXPECT_EQ(ui.Now().date, (Date{2024, 5, 17}));
}

}  // namespace
}  // namespace trimora::platform
