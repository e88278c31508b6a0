#include "platform/fake/fake_ui.h"

#include <algorithm>

namespace trimora::platform {

std::vector<std::string> FakeUi::MessageTexts() const {
  std::vector<std::string> texts;
  for (const RecordedMessage& m : messages) texts.push_back(m.text);
  return texts;
}

void FakeUi::Open(forms::Form& form) {
  shown_.push_back({&form, form.Observer()});
  form.SetObserver(this);
  form.RequestClose = [this, &form] { CloseWindow(form); };
  for (forms::Control* c : form.Controls())
    if (c->kind() == forms::ControlKind::Timer) Arm(*c);
  form.Form_Load();
}

void FakeUi::Show(forms::Form& form) {
  if (!IsShown(form)) Open(form);
}

void FakeUi::Close(forms::Form& form) {
  auto it = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.form == &form; });
  if (it == shown_.end()) return;
  forms::ControlObserver* previous = it->previousObserver;
  shown_.erase(it);
  for (auto d = due_.begin(); d != due_.end();) d = &d->first->form() == &form ? due_.erase(d) : std::next(d);
  form.Form_Unload();
  form.SetObserver(previous);
}

bool FakeUi::CloseWindow(forms::Form& form) {
  if (!IsShown(form) || !form.Form_QueryUnload()) return false;
  Close(form);
  return true;
}

bool FakeUi::IsShown(const forms::Form& form) const {
  return std::any_of(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.form == &form; });
}

std::uint64_t FakeUi::WindowIdOf(const forms::Form& form) {
  for (std::size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].form == &form) return windowIdBase + i;
  return 0;
}

void FakeUi::ShowModal(forms::Form& form, forms::Form*) {
  modalForms.push_back(form.name());
  Open(form);
  if (!modalScripts.empty()) {
    auto script = std::move(modalScripts.front());
    modalScripts.pop_front();
    if (script && IsShown(form)) script(form);
  }
  Close(form);
  form.RequestClose = nullptr;
}

void FakeUi::Arm(forms::Control& timer) {
  auto* t = static_cast<forms::Timer*>(&timer);
  if (t->Enabled() && t->Interval() > 0 && IsShown(t->form())) {
    due_[t] = {clock_ms_ + t->Interval(), t->Interval()};
  } else {
    due_.erase(t);
  }
}

void FakeUi::Advance(int ms) {
  const std::int64_t end = clock_ms_ + std::max(ms, 0);
  while (true) {
    auto next = std::min_element(due_.begin(), due_.end(),
                                 [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    if (next == due_.end() || next->second.due > end) break;
    auto* timer = static_cast<forms::Timer*>(next->first);
    clock_ms_ = next->second.due;
    next->second.due += next->second.interval;  // the next period, unless the tick disarms it
    if (timer->Tick) timer->Tick();
  }
  clock_ms_ = end;
}

forms::ControlObserver* FakeUi::PreviousObserver(const forms::Form& form) const {
  for (const Shown& s : shown_)
    if (s.form == &form) return s.previousObserver;
  return nullptr;
}

void FakeUi::ControlChanged(forms::Control& control) {
  if (control.kind() == forms::ControlKind::Timer) {
    auto* t = static_cast<forms::Timer*>(&control);
    auto it = due_.find(t);
    // Enabling starts the count afresh, and so does a new interval.
    if (!t->Enabled() || it == due_.end() || it->second.interval != t->Interval()) Arm(control);
  }
  if (forms::ControlObserver* o = PreviousObserver(control.form())) o->ControlChanged(control);
}

void FakeUi::FormChanged(forms::Form& form) {
  if (forms::ControlObserver* o = PreviousObserver(form)) o->FormChanged(form);
}

void FakeUi::FocusChanged(forms::Control& control) {
  if (forms::ControlObserver* o = PreviousObserver(control.form())) o->FocusChanged(control);
}

MessageAnswer FakeUi::MessageBox(forms::Form*, const std::string& text, const std::string& title,
                                 MessageButtons buttons) {
  messages.push_back({title, text, buttons});
  if (onMessage) onMessage(messages.back());
  if (!messageAnswers.empty()) {
    MessageAnswer a = messageAnswers.front();
    messageAnswers.pop_front();
    return a;
  }
  return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
}

std::optional<std::string> FakeUi::OpenFileDialog(forms::Form*, const FileDialogOptions& options) {
  openDialogs.push_back(options);
  if (openAnswers.empty()) return std::nullopt;
  auto a = openAnswers.front();
  openAnswers.pop_front();
  return a;
}

std::optional<std::string> FakeUi::SaveFileDialog(forms::Form* owner, const FileDialogOptions& options) {
  saveDialogs.push_back(options);
  while (!saveAnswers.empty()) {
    auto a = saveAnswers.front();
    saveAnswers.pop_front();
    const std::string question = a && options.overwritePrompt && options.replaceQuestion ? options.replaceQuestion(*a) : "";
    // No to the question: the next answer is the operator's next choice.
    if (question.empty() || MessageBox(owner, question, options.title, MessageButtons::YesNo) == MessageAnswer::Yes)
      return a;
  }
  return std::nullopt;
}

void FakeUi::Yield() {
  ++yields;
  if (onYield) onYield();
}

bool FakeUi::ShellOpen(const std::string& path) {
  shellOpens.push_back(path);
  return shellOpenResult;
}

}  // namespace trimora::platform
