#include "forms/form.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <stdexcept>


namespace trimora::forms {

Control::Control(Form& form, ControlKind kind, std::string name, Control* container)
    : form_(form), kind_(kind), name_(std::move(name)), container_(container) {
  form_.Add(this);
}

void Control::Changed() {
  if (auto* o = form_.Observer()) o->ControlChanged(*this);
}

void Control::SetText(const std::string& text) {
  if (text_ == text) return;
  text_ = text;
  Changed();
}
void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!enabled && form_.active_ == this) form_.active_ = nullptr;
  Changed();
}
void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (!visible && form_.active_ == this) form_.active_ = nullptr;
  Changed();
}
void Control::SetBounds(const Rect& r) {
  if (bounds_ == r) return;
  bounds_ = r;
  Changed();
}
void Control::SetToolTipText(const std::string& text) {
  if (tooltip_ == text) return;
  tooltip_ = text;
  Changed();
}
void Control::SetFont(const Font& font) {
  font_ = font;
  Changed();
}
void Control::SetForeColor(int rgb) {
  fore_color_ = rgb;
  Changed();
}
void Control::SetAlignment(Align a) {
  align_ = a;
  Changed();
}

void Control::SetFocus() {
  for (const Control* c = this; c; c = c->container())
    if (!c->Visible() || !c->Enabled()) return;
  form_.active_ = this;
  if (auto* o = form_.Observer()) o->FocusChanged(*this);
}

void Control::UserFocus() { form_.active_ = this; }

void CheckBox::SetValue(int value) {
  value = value ? 1 : 0;
  if (value_ == value) return;
  value_ = value;
  Changed();
}

void CheckBox::UserClick() {
  if (!Enabled()) return;
  SetValue(value_ ? 0 : 1);
  if (Click) Click();
}

void ComboBox::AddItem(const std::string& item) {
  items_.push_back(item);
  Changed();
}

void ComboBox::Clear() {
  if (items_.empty()) return;
  items_.clear();
  index_ = -1;
  StoreText({});
  Changed();
}

std::string ComboBox::List(int i) const { return i >= 0 && i < ListCount() ? items_[i] : std::string(); }

void ComboBox::SetListIndex(int i) {
  if (i < -1 || i >= ListCount()) throw std::out_of_range(name() + ": no item " + std::to_string(i));
  if (i == index_) return;
  index_ = i;
  StoreText(List(i));
  Changed();
}

void ComboBox::UserPick(int i) {
  if (!Enabled() || i < 0 || i >= ListCount()) return;
  SetListIndex(i);
  if (Click) Click();
}

void Slider::SetMin(int v) {
  min_ = v;
  if (max_ < min_) max_ = min_;
  RangeChanged();
}

void Slider::SetMax(int v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  RangeChanged();
}

void Slider::RangeChanged() {
  large_change_ = std::max(1, static_cast<int>((static_cast<std::int64_t>(max_) - min_) / 10));
  Changed();
  SetValue(value_);
}

void Slider::SetLargeChange(int v) {
  large_change_ = std::max(1, v);
  Changed();
}

void Slider::SetValue(int v) {
  v = std::clamp(v, min_, max_);
  if (v == value_) return;
  value_ = v;
  Changed();
  if (Change) Change();
}

void Slider::SetMarks(std::vector<SliderMark> marks) {
  if (marks == marks_) return;
  marks_ = std::move(marks);
  Changed();
}

void Slider::UserMove(int v) {
  if (!Enabled()) return;
  user_moving_ = true;
  SetValue(v);
  if (Scroll) Scroll();
  user_moving_ = false;
}

void Calendar::SetValue(const Date& date) {
  using namespace std::chrono;
  Date d = date;
  d.month = std::clamp(d.month, 1, 12);
  const year_month_day_last last{year{d.year}, month_day_last{month{static_cast<unsigned>(d.month)}}};
  d.day = std::clamp(d.day, 1, static_cast<int>(static_cast<unsigned>(last.day())));
  if (d == value_) return;
  value_ = d;
  Changed();
}

void Calendar::SetDay(int day) { SetValue({value_.year, value_.month, day}); }

void Calendar::UserClickDate(const Date& date) {
  SetValue(date);
  if (DateClick) DateClick();
}

void Calendar::UserChangeMonth(int year, int month) {
  SetValue({year, month, value_.day});
  if (MonthChange) MonthChange();
}

int UpDown::Value() const {
  const std::string& t = buddy_.Text();
  int v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) v = min_;
  return std::clamp(v, min_, max_);
}

void UpDown::SetValue(int v) { buddy_.SetText(std::to_string(std::clamp(v, min_, max_))); }

void ProgressBar::SetValue(float v) {
  v = std::clamp(v, 0.0f, 100.0f);
  if (v == value_) return;
  value_ = v;
  Changed();
}

Control* Form::Find(const std::string& name) const {
  for (Control* c : controls_)
    if (c->name() == name) return c;
  return nullptr;
}

}  // namespace trimora::forms
