// Forms as control models, without a toolkit. A form is a plain class whose
// members are the controls below; each control carries the properties the
// windows use, in layout units of 1/1440 inch (twips). A host (the Qt one in
// platform/qt, or a test) observes the controls, keeps its widgets in step
// with them, and calls their event callbacks on user input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>


namespace trimora::forms {

class Control;
class Form;

enum class ControlKind {
  Label, TextBox, Button, CheckBox, ComboBox, Frame, Slider, Calendar, UpDown, ProgressBar, Animation, Timer,
};

// Position and size in twips, relative to the container (the form's client
// area for top-level controls).
struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A calendar date.
struct Date {
  int year = 1960, month = 1, day = 1;
  friend auto operator<=>(const Date&, const Date&) = default;
};

struct Font {
  std::string name;  // "" = the host's default
  double points = 0;  // 0 = the host's default
  bool bold = false;
  friend bool operator==(const Font&, const Font&) = default;
};

enum class Align { Left, Center, Right };

// Told of every property change of the controls of a form.
class ControlObserver {
 public:
  virtual ~ControlObserver() = default;
  virtual void ControlChanged(Control& control) = 0;
  virtual void FormChanged(Form& form) = 0;
  // The program gave control the keyboard focus (Control::SetFocus).
  virtual void FocusChanged(Control& control) = 0;
};

class Control {
 public:
  Control(Form& form, ControlKind kind, std::string name, Control* container = nullptr);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control() = default;

  ControlKind kind() const { return kind_; }
  // The control's name as the windows know it: "Text1", "Check1(3)".
  const std::string& name() const { return name_; }
  Control* container() const { return container_; }
  Form& form() const { return form_; }

  // Caption of labels, buttons, check boxes and frames; text of text boxes;
  // the chosen item of drop-down lists.
  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  const Rect& Bounds() const { return bounds_; }
  void SetBounds(const Rect& r);
  void SetLeft(int left) { SetBounds({left, bounds_.top, bounds_.width, bounds_.height}); }
  void SetTop(int top) { SetBounds({bounds_.left, top, bounds_.width, bounds_.height}); }
  void SetHeight(int h) { SetBounds({bounds_.left, bounds_.top, bounds_.width, h}); }
  void SetWidth(int w) { SetBounds({bounds_.left, bounds_.top, w, bounds_.height}); }
  const std::string& ToolTipText() const { return tooltip_; }
  void SetToolTipText(const std::string& text);
  const Font& GetFont() const { return font_; }
  void SetFont(const Font& font);
  // 0xRRGGBB, or -1 for the host's default.
  int ForeColor() const { return fore_color_; }
  void SetForeColor(int rgb);
  Align Alignment() const { return align_; }
  void SetAlignment(Align a);

  // Gives the control the keyboard focus: the cursor of a text box, the
  // button that Space presses. Ignored unless the control and its
  // containers are visible and enabled. A control that is hidden or
  // disabled loses the focus (the form then has no active control until
  // one is given it).
  void SetFocus();
  // The operator moved the focus here (Tab, a click): the form records it.
  void UserFocus();

  // Click of buttons and check boxes (after the host updated Value), and of
  // drop-down lists (after ListIndex).
  std::function<void()> Click;

 protected:
  void Changed();
  // Sets the text without telling the observer: for a kind whose text
  // follows from its other properties, which tells it once for all of them.
  void StoreText(std::string text) { text_ = std::move(text); }

 private:
  Form& form_;
  ControlKind kind_;
  std::string name_;
  Control* container_;
  std::string text_;
  bool enabled_ = true;
  bool visible_ = true;
  Rect bounds_;
  std::string tooltip_;
  Font font_;
  int fore_color_ = -1;
  Align align_ = Align::Left;
};

class Label : public Control {
 public:
  Label(Form& f, std::string name, Control* container = nullptr) : Control(f, ControlKind::Label, std::move(name), container) {}
};

class TextBox : public Control {
 public:
  TextBox(Form& f, std::string name, Control* container = nullptr) : Control(f, ControlKind::TextBox, std::move(name), container) {}
  bool Locked() const { return locked_; }  // read-only for the operator
  void SetLocked(bool locked) { locked_ = locked; Changed(); }
  // The operator typed: the host sets the text, then calls Change.
  std::function<void()> Change;

 private:
  bool locked_ = false;
};

class Button : public Control {
 public:
  Button(Form& f, std::string name, Control* container = nullptr) : Control(f, ControlKind::Button, std::move(name), container) {}
  // Buttons shown with a picture instead of a caption (select all, clear all).
  const std::string& Picture() const { return picture_; }
  void SetPicture(const std::string& name) { picture_ = name; Changed(); }
  // The window's default button: shown as such, and pressed by Return or
  // Enter where the focus is on no button.
  bool Default() const { return default_; }
  void SetDefault(bool d) { default_ = d; Changed(); }
  // The window's cancel button: Escape presses it while it is shown and
  // enabled, and does nothing while it is not.
  bool Cancel() const { return cancel_; }
  void SetCancel(bool c) { cancel_ = c; Changed(); }

 private:
  std::string picture_;
  bool default_ = false;
  bool cancel_ = false;
};

class CheckBox : public Control {
 public:
  CheckBox(Form& f, std::string name, Control* container = nullptr) : Control(f, ControlKind::CheckBox, std::move(name), container) {}
  int Value() const { return value_; }  // 0 unchecked, 1 checked
  void SetValue(int value);
  // The operator clicked: toggles Value, then calls Click.
  void UserClick();

 private:
  int value_ = 0;
};

// A drop-down list the operator picks one item from; there is no free
// text. Text() is the chosen item's text ("" while none is chosen).
class ComboBox : public Control {
 public:
  ComboBox(Form& f, std::string name, Control* container = nullptr) : Control(f, ControlKind::ComboBox, std::move(name), container) {}
  void SetText(const std::string&) = delete;  // choose an item with SetListIndex

  void AddItem(const std::string& item);  // at the end; the choice stays
  void Clear();  // no items, no choice
  int ListCount() const { return static_cast<int>(items_.size()); }
  // Item i, counted from 0; "" out of range.
  std::string List(int i) const;
  // The chosen item, -1 for none.
  int ListIndex() const { return index_; }
  // Chooses item i (-1: none) without calling Click; throws
  // std::out_of_range for any other index.
  void SetListIndex(int i);
  // The operator picked item i: sets ListIndex, then calls Click (also when
  // i was chosen already). Ignored while disabled or when i is no item.
  void UserPick(int i);

 private:
  std::vector<std::string> items_;
  int index_ = -1;
};

class Frame : public Control {
 public:
  Frame(Form& f, std::string name, Control* container = nullptr) : Control(f, ControlKind::Frame, std::move(name), container) {}
};

// A stretch of a slider's positions, from..to inclusive, marked along its
// groove with a tool tip of its own; a strong mark is drawn in full colour,
// a weak one pale. Marks change nothing of the slider's size or position.
struct SliderMark {
  int from = 0, to = 0;
  bool strong = true;
  std::string tip;
  friend bool operator==(const SliderMark&, const SliderMark&) = default;
};

class Slider : public Control {
 public:
  Slider(Form& f, std::string name, Control* container = nullptr) : Control(f, ControlKind::Slider, std::move(name), container) {}
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Value() const { return value_; }
  // Each sets LargeChange to a tenth of the new range (at least 1).
  void SetMin(int v);
  void SetMax(int v);  // clamps Value into range (firing Change)
  // The step of PageUp and PageDown; the range's next change replaces it.
  int LargeChange() const { return large_change_; }
  void SetLargeChange(int v);
  // Sets the position for any reason; calls Change when it moved.
  void SetValue(int v);
  // The operator moved the thumb: SetValue, then Scroll.
  void UserMove(int v);
  // True from the start of UserMove until its Scroll has returned: a Change
  // seen meanwhile is the operator's move, not yet checked.
  bool UserMoving() const { return user_moving_; }
  std::function<void()> Change;  // position changed, for any cause
  std::function<void()> Scroll;  // the operator moved it
  // What the tool tip says of position v while the operator drags the thumb
  // there; the position is committed (UserMove) only when the thumb is
  // released. Unset: the tip stands as it is during a drag.
  std::function<std::string(int v)> TipAt;
  const std::vector<SliderMark>& Marks() const { return marks_; }
  void SetMarks(std::vector<SliderMark> marks);

 private:
  void RangeChanged();

  std::vector<SliderMark> marks_;

  int min_ = 1, max_ = 10, value_ = 1, large_change_ = 1;
  bool user_moving_ = false;
};

// A month calendar showing one date.
class Calendar : public Control {
 public:
  Calendar(Form& f, std::string name, Control* container = nullptr) : Control(f, ControlKind::Calendar, std::move(name), container) {}
  const Date& Value() const { return value_; }
  void SetValue(const Date& date);  // an invalid day becomes the month's last
  // Selects day of the shown month; a day past the month's end selects its last day.
  void SetDay(int day);
  // The operator clicked a day: the host sets the value, then calls DateClick.
  void UserClickDate(const Date& date);
  // The operator switched the shown month or year: the host sets the value
  // (to a day of the new month), then calls MonthChange.
  void UserChangeMonth(int year, int month);
  std::function<void()> DateClick;
  std::function<void()> MonthChange;

 private:
  Date value_;
};

// A spin button bound to the text box at its left, which shows its value.
class UpDown : public Control {
 public:
  UpDown(Form& f, std::string name, TextBox& buddy, Control* container = nullptr)
      : Control(f, ControlKind::UpDown, std::move(name), container), buddy_(buddy) { buddy_.SetText("0"); }
  TextBox& Buddy() const { return buddy_; }
  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetRange(int min, int max) { min_ = min; max_ = max; Changed(); }
  // The value is what the buddy shows, read as a number and kept in range.
  int Value() const;
  void SetValue(int v);  // clamps, writes the buddy's text

 private:
  TextBox& buddy_;
  int min_ = 0, max_ = 100;
};

class ProgressBar : public Control {
 public:
  ProgressBar(Form& f, std::string name, Control* container = nullptr) : Control(f, ControlKind::ProgressBar, std::move(name), container) {}
  float Value() const { return value_; }
  void SetValue(float v);  // 0..100

 private:
  float value_ = 0;
};

// Plays a clip file; an empty or unreadable clip shows nothing.
class Animation : public Control {
 public:
  Animation(Form& f, std::string name, Control* container = nullptr) : Control(f, ControlKind::Animation, std::move(name), container) {}
  const std::string& ClipPath() const { return clip_; }
  bool Playing() const { return playing_; }
  void Open(const std::string& path) { clip_ = path; Changed(); }
  void Play() { playing_ = true; Changed(); }
  void Stop() { playing_ = false; Changed(); }

 private:
  std::string clip_;
  bool playing_ = false;
};

// A timer: while Enabled, Tick runs every Interval milliseconds.
class Timer : public Control {
 public:
  Timer(Form& f, std::string name) : Control(f, ControlKind::Timer, std::move(name)) { SetEnabled(false); SetVisible(false); }
  int Interval() const { return interval_; }
  void SetInterval(int ms) { interval_ = ms; Changed(); }
  std::function<void()> Tick;

 private:
  int interval_ = 0;
};

class Form {
 public:
  explicit Form(std::string name) : name_(std::move(name)) {}
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  virtual ~Form() = default;

  const std::string& name() const { return name_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c) { caption_ = c; FormChanged(); }
  // Outer position and size of the window in twips (left/top on the screen).
  const Rect& Bounds() const { return bounds_; }
  void SetBounds(const Rect& r) { bounds_ = r; FormChanged(); }
  void SetTop(int top) { SetBounds({bounds_.left, top, bounds_.width, bounds_.height}); }
  void SetHeight(int h) { SetBounds({bounds_.left, bounds_.top, bounds_.width, h}); }
  // A fixed dialog border without minimize or maximize button.
  bool FixedDialog() const { return fixed_dialog_; }
  void SetFixedDialog(bool fixed) { fixed_dialog_ = fixed; }
  bool Busy() const { return busy_; }
  void SetBusy(bool busy) { busy_ = busy; FormChanged(); }  // the wait pointer over the window

  // Every control, in creation order (containers before what they hold).
  const std::vector<Control*>& Controls() const { return controls_; }
  Control* Find(const std::string& name) const;
  // The control with the keyboard focus; nullptr for none.
  Control* ActiveControl() const { return active_; }

  void SetObserver(ControlObserver* observer) { observer_ = observer; }
  ControlObserver* Observer() const { return observer_; }

  // The window was shown (Load) and is being closed (Unload). The host calls
  // them; a form asks its host to close it with RequestClose.
  virtual void Form_Load() {}
  virtual void Form_Unload() {}
  // Asked before the window closes, by the operator or by RequestClose:
  // false keeps it open.
  virtual bool Form_QueryUnload() { return true; }
  // Set by the host: closes the window (running Form_Unload once) unless
  // Form_QueryUnload refuses.
  std::function<void()> RequestClose;
  // Files dropped onto the window by the operator.
  std::function<void(const std::string& path)> FileDropped;

 private:
  friend class Control;
  void Add(Control* c) { controls_.push_back(c); }
  void FormChanged() { if (observer_) observer_->FormChanged(*this); }

  std::string name_;
  std::string caption_;
  Rect bounds_;
  bool fixed_dialog_ = false;
  bool busy_ = false;
  std::vector<Control*> controls_;
  Control* active_ = nullptr;
  ControlObserver* observer_ = nullptr;
};

}  // namespace trimora::forms
