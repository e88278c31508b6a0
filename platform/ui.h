// The windowing half of the platform seam: modal windows, message boxes,
// file dialogs, the event loop, shell open, the screen's free area and the
// clock. The Qt host implements it for the desktop; platform/fake implements
// it for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "forms/form.h"

namespace trimora::platform {

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct FileDialogOptions {
  std::string title;
  std::string fileName;       // initial file name
  std::string initialFolder;  // "" = the dialog's default folder
  // Filter in the "Description (*.60D)|*.60D|Other (*.X)|*.X" form.
  std::string filter;
  bool overwritePrompt = false;  // save dialogs: ask before replacing a file
  // With overwritePrompt: the question to ask, Yes or No, before the chosen
  // path is taken ("" when saving there replaces nothing), instead of the
  // dialog's own question about the chosen file alone. No: the dialog stays
  // for another choice.
  std::function<std::string(const std::string& chosen)> replaceQuestion;
};

// Local civil date and time of this machine.
struct LocalTime {
  forms::Date date;
  int hour = 0, minute = 0, second = 0;
};

class Ui {
 public:
  virtual ~Ui() = default;

  // Shows form as a modal window over owner (nullptr: a top-level window)
  // and returns when it has been closed. Calls Form_Load once it is shown
  // and Form_Unload when it closes.
  virtual void ShowModal(forms::Form& form, forms::Form* owner) = 0;
  // A modal message box over owner; returns the button pressed.
  virtual MessageAnswer MessageBox(forms::Form* owner, const std::string& text, const std::string& title,
                                   MessageButtons buttons = MessageButtons::Ok) = 0;
  // The chosen path, or nothing when the operator cancelled.
  virtual std::optional<std::string> OpenFileDialog(forms::Form* owner, const FileDialogOptions& options) = 0;
  virtual std::optional<std::string> SaveFileDialog(forms::Form* owner, const FileDialogOptions& options) = 0;
  // Serves pending events once: repaints, and runs the operator's clicks.
  virtual void Yield() = 0;
  // Opens path with the program registered for its type; false when none
  // could be started.
  virtual bool ShellOpen(const std::string& path) = 0;
  // The part of the screen that windows may cover (task bars and panels
  // left out) of the screen form's window is on, in twips; the main screen's
  // for a form not shown. Empty when there is no screen.
  virtual forms::Rect AvailableScreen(const forms::Form& form) = 0;
  virtual LocalTime Now() = 0;
  // The desktop's id of form's window, as the system lists top-level windows
  // (System::TopLevelWindows); 0 when it is not shown or has none.
  virtual std::uint64_t WindowIdOf(const forms::Form& form) = 0;
};

}  // namespace trimora::platform
