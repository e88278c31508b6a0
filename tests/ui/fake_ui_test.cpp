// The fake Ui the window tests stand on: virtual timers, modal scripts and
// the scripted answers; and the control models driven through it, as the
// window tests drive them: drop-down lists, the keyboard focus and the
// page of a slider.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/fake/fake_ui.h"

namespace trimora::platform {
namespace {

using namespace trimora::forms;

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

// Records what the controls tell their host, by control name.
class RecordingObserver : public ControlObserver {
 public:
  void ControlChanged(Control& c) override { changed.push_back(c.name()); }
  void FormChanged(Form&) override {}
  void FocusChanged(Control& c) override { focused.push_back(c.name()); }
  std::vector<std::string> changed, focused;
};

class PickForm : public Form {
 public:
  PickForm() : Form("frmPick") {
    Combo1.Click = [this] { picked.push_back(Combo1.Text()); };
  }
  Frame Frame1{*this, "Frame1"};
  ComboBox Combo1{*this, "Combo1", &Frame1};
  TextBox Text1{*this, "Text1", &Frame1};
  Button Command1{*this, "Command1"};
  std::vector<std::string> picked;  // Combo1's text at each Click
};

// A form shown on the fake Ui with a host watching it.
class FormOnFakeUi : public ::testing::Test {
 protected:
  FormOnFakeUi() {
    form.SetObserver(&host);
    ui.Show(form);
  }
  ~FormOnFakeUi() override { ui.Close(form); }
  RecordingObserver host;
  FakeUi ui;
  PickForm form;
};

TEST_F(FormOnFakeUi, DropDownListHoldsItemsAndOneChoice) {
  ComboBox& c = form.Combo1;
  EXPECT_EQ(c.ListCount(), 0);
  EXPECT_EQ(c.ListIndex(), -1);
  c.AddItem("D:");
  c.AddItem("E:");
  c.AddItem("F:");
  EXPECT_EQ(c.ListCount(), 3);
  EXPECT_EQ(c.ListIndex(), -1) << "adding items chooses none";
  EXPECT_EQ(c.Text(), "");
  EXPECT_EQ(c.List(1), "E:");
  EXPECT_EQ(c.List(3), "");
  EXPECT_EQ(c.List(-1), "");

  c.SetListIndex(c.ListCount() - 1);
  EXPECT_EQ(c.Text(), "F:");
  c.AddItem("G:");
  EXPECT_EQ(c.ListIndex(), 2) << "an item added at the end keeps the choice";
  EXPECT_EQ(c.Text(), "F:");
  EXPECT_THROW(c.SetListIndex(4), std::out_of_range);
  EXPECT_THROW(c.SetListIndex(-2), std::out_of_range);
  EXPECT_EQ(c.ListIndex(), 2);
  c.SetListIndex(-1);
  EXPECT_EQ(c.Text(), "");
  EXPECT_TRUE(form.picked.empty()) << "the program's own choices are no clicks";

  c.SetListIndex(3);
  c.Clear();
  EXPECT_EQ(c.ListCount(), 0);
  EXPECT_EQ(c.ListIndex(), -1);
  EXPECT_EQ(c.Text(), "");
  EXPECT_EQ(c.List(0), "");
  c.AddItem("E:");
  EXPECT_EQ(c.ListIndex(), -1) << "a list filled again after clearing starts without a choice";
}

TEST_F(FormOnFakeUi, OperatorPickSetsTheChoiceBeforeClick) {
  ComboBox& c = form.Combo1;
  for (const char* drive : {"D:", "E:", "F:"}) c.AddItem(drive);
  c.SetListIndex(2);
  c.UserPick(0);
  c.UserPick(0);  // the item chosen already: a click all the same
  c.UserPick(1);
  EXPECT_EQ(form.picked, (std::vector<std::string>{"D:", "D:", "E:"}));
  EXPECT_EQ(c.ListIndex(), 1);

  c.UserPick(3);  // no such item
  c.UserPick(-1);
  c.SetEnabled(false);
  c.UserPick(2);
  EXPECT_EQ(form.picked.size(), 3u);
  EXPECT_EQ(c.ListIndex(), 1);
  EXPECT_EQ(c.Text(), "E:");
}

TEST_F(FormOnFakeUi, DropDownListChangesReachTheHost) {
  ComboBox& c = form.Combo1;
  c.AddItem("D:");
  c.AddItem("E:");
  c.SetListIndex(1);
  c.SetListIndex(1);  // no change, no news
  c.UserPick(0);
  c.Clear();
  c.Clear();  // empty already
  EXPECT_EQ(host.changed, std::vector<std::string>(5, "Combo1"));
}

TEST_F(FormOnFakeUi, FocusGoesWhereTheProgramPutsIt) {
  EXPECT_EQ(form.ActiveControl(), nullptr);
  form.Text1.SetFocus();
  EXPECT_EQ(form.ActiveControl(), &form.Text1);
  form.Command1.SetFocus();
  EXPECT_EQ(form.ActiveControl(), &form.Command1);
  form.Command1.SetFocus();  // asked again: the host moves the focus again
  EXPECT_EQ(host.focused, (std::vector<std::string>{"Text1", "Command1", "Command1"}));

  form.Combo1.UserFocus();  // the operator tabbed there: the host knows already
  EXPECT_EQ(form.ActiveControl(), &form.Combo1);
  EXPECT_EQ(host.focused.size(), 3u);
  form.Command1.SetFocus();
  EXPECT_EQ(form.ActiveControl(), &form.Command1);
}

TEST_F(FormOnFakeUi, HiddenOrDisabledControlsNeitherTakeNorKeepTheFocus) {
  struct Case {
    const char* what;
    Control& control;
    std::function<void(bool)> make;  // false: unable to take the focus
  };
  const Case cases[] = {
      {"hidden", form.Text1, [this](bool on) { form.Text1.SetVisible(on); }},
      {"disabled", form.Text1, [this](bool on) { form.Text1.SetEnabled(on); }},
      {"in a hidden frame", form.Text1, [this](bool on) { form.Frame1.SetVisible(on); }},
      {"in a disabled frame", form.Combo1, [this](bool on) { form.Frame1.SetEnabled(on); }},
  };
  for (const Case& c : cases) {
    form.Command1.SetFocus();
    host.focused.clear();
    c.make(false);
    c.control.SetFocus();
    EXPECT_EQ(form.ActiveControl(), &form.Command1) << c.what;
    EXPECT_TRUE(host.focused.empty()) << c.what;
    c.make(true);
    c.control.SetFocus();
    EXPECT_EQ(form.ActiveControl(), &c.control) << c.what;
  }

  form.Command1.SetFocus();
  form.Command1.SetVisible(false);
  EXPECT_EQ(form.ActiveControl(), nullptr) << "a hidden control loses the focus";
  form.Command1.SetVisible(true);
  form.Command1.SetFocus();
  form.Command1.SetEnabled(false);
  EXPECT_EQ(form.ActiveControl(), nullptr) << "a disabled control loses the focus";
}

// A page of a slider is a tenth of its range, at least one position, and
// follows each change of the range; a page set by the program holds until then.
TEST(SliderModel, LargeChangeIsATenthOfTheRange) {
  Form form("frmSlider");
  Slider slider(form, "Slider1");
  EXPECT_EQ(slider.LargeChange(), 1) << "1 to 10: less than ten positions make a page of one";
  struct Case {
    int min, max, page;
  };
  for (const Case& c : {Case{1, 1500, 149}, Case{1, 20, 1}, Case{1, 1, 1}, Case{0, 100, 10}, Case{5, 36, 3}}) {
    slider.SetMin(c.min);
    slider.SetMax(c.max);
    EXPECT_EQ(slider.LargeChange(), c.page) << c.min << " to " << c.max;
  }
  slider.SetLargeChange(7);
  EXPECT_EQ(slider.LargeChange(), 7);
  slider.SetLargeChange(0);
  EXPECT_EQ(slider.LargeChange(), 1) << "a page is at least one position";
  slider.SetLargeChange(7);
  slider.SetMax(300);
  EXPECT_EQ(slider.LargeChange(), 29) << "a new range makes a new page";
}

}  // namespace
}  // namespace trimora::platform
