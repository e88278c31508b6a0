// The window of one form: a widget per control at the control's position
// (twips scaled by the screen's logical DPI), kept in step with the control
// models both ways, keyboard focus included. Every widget's objectName is
// its control's name.
#pragma once

#include <QWidget>
#include <functional>
#include <unordered_map>

#include "forms/form.h"

namespace trimora::platform::qt {

class ControlAdapter;

class FormHost : public QWidget, public forms::ControlObserver {
 public:
  // Builds the window of form. owner: the window it is shown over (nullptr:
  // a top-level window). The host observes form until it is destroyed.
  FormHost(forms::Form& form, QWidget* owner);
  ~FormHost() override;

  forms::Form& form() const { return form_; }
  // The widget of a control; nullptr for timers and unknown controls.
  QWidget* WidgetOf(const forms::Control& control) const;

  // Shows the window (a modal one centred on its owner) and runs Form_Load.
  void Open(bool modal);
  // True once the window has been closed (Form_Unload has run).
  bool Closed() const { return closed_; }
  // Called once, after Form_Unload, when the window has been closed.
  std::function<void()> onClosed;

  double DotsPerInch() const { return dpi_; }
  int Px(int twips) const;
  int Twips(int px) const;

  void ControlChanged(forms::Control& control) override;
  void FormChanged(forms::Form& form) override;
  void FocusChanged(forms::Control& control) override;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Tab and Shift+Tab follow the controls in reading order (left to right,
  // top to bottom, a frame's controls at the frame's place).
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Apply(forms::Control& control);
  void ApplyForm();
  // The operator moved the focus to now: tell the control it belongs to.
  void TrackFocus(QWidget* now);
  void WriteBackPosition();
  void ApplyTabOrder();
  QSize ClientSize() const;
  QSize FrameExtra() const;

  forms::Form& form_;
  double dpi_ = 96;
  // One per control, children of this window.
  std::unordered_map<const forms::Control*, ControlAdapter*> adapters_;
  std::unordered_map<const QWidget*, forms::Control*> controlOf_;
  QMetaObject::Connection focusTracking_;
  bool closed_ = false;
  bool opened_ = false;
  bool busyShown_ = false;
  bool tabOrderStale_ = true;  // controls changed since the tab order was set
  int writingBack_ = 0;  // > 0 while the host itself updates the form's bounds
};

}  // namespace trimora::platform::qt
