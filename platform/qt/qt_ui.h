// The desktop implementation of the windowing seam over Qt Widgets: form
// windows (one FormHost per open form), message boxes, file dialogs, the
// event loop, shell open through xdg-open and the clock. Needs a
// QApplication; everything runs on its thread.
#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "platform/qt/form_host.h"
#include "platform/ui.h"

namespace trimora::platform::qt {

class QtUi : public Ui {
 public:
  QtUi();
  ~QtUi() override;

  // Opens form's window without waiting: over owner as a modal window when
  // modal, else as a top-level window. Runs Form_Load once it is shown.
  FormHost& Show(forms::Form& form, forms::Form* owner = nullptr, bool modal = false);
  // Serves events until form's window has been closed, then destroys it.
  // Returns at once when it is closed already or not open.
  void WaitClosed(forms::Form& form);
  // The window of form while it is open, else nullptr.
  FormHost* HostOf(const forms::Form* form) const;

  void ShowModal(forms::Form& form, forms::Form* owner) override;
  MessageAnswer MessageBox(forms::Form* owner, const std::string& text, const std::string& title,
                           MessageButtons buttons) override;
  std::optional<std::string> OpenFileDialog(forms::Form* owner, const FileDialogOptions& options) override;
  std::optional<std::string> SaveFileDialog(forms::Form* owner, const FileDialogOptions& options) override;
  void Yield() override;
  bool ShellOpen(const std::string& path) override;
  forms::Rect AvailableScreen(const forms::Form& form) override;
  LocalTime Now() override;
  std::uint64_t WindowIdOf(const forms::Form& form) override;

 private:
  QWidget* ParentFor(forms::Form* owner) const;

  std::vector<std::unique_ptr<FormHost>> hosts_;
};

// A filter in the "Desc (*.60D)|*.60D|Other|*.a;*.b" form as Qt's name
// filters: "Desc (*.60D)", "Other (*.a *.b)". The pattern column decides
// what a filter matches.
QStringList QtFilters(const std::string& filter);

}  // namespace trimora::platform::qt
