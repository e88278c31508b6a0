#include "platform/qt/qt_ui.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace trimora::platform::qt {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Hands the activation back to the window a modal window was opened over
// once it closes. A window manager does that on its own; without one the
// focus would be left on no window, and the operator's next keys be lost.
class ReturnActivation {
 public:
  explicit ReturnActivation(QWidget* parent) : window_(parent ? parent->window() : nullptr) {}
  ~ReturnActivation() {
    if (!window_ || !window_->isVisible()) return;
    // Not past a modal window that is still open over it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window_) return;
    window_->activateWindow();
  }
  ReturnActivation(const ReturnActivation&) = delete;
  ReturnActivation& operator=(const ReturnActivation&) = delete;

 private:
  QPointer<QWidget> window_;
};

std::optional<std::string> RunFileDialog(QWidget* parent, const FileDialogOptions& o, bool save) {
  QFileDialog dialog(parent, Q(o.title), Q(o.initialFolder));
  dialog.setObjectName(save ? "SaveFileDialog" : "OpenFileDialog");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QStringList filters = QtFilters(o.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (save) {
    // With a question of the caller's, it is asked instead of the dialog's own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !o.overwritePrompt || o.replaceQuestion);
    // A name typed without an extension gets the offered type's one.
    const std::string& f = o.filter;
    const std::size_t bar = f.find('|');
    if (bar != std::string::npos) {
      const std::string pattern = f.substr(bar + 1, f.find('|', bar + 1) - bar - 1);
      if (pattern.size() > 2 && pattern.rfind("*.", 0) == 0 && pattern.find_first_of("*?;", 2) == std::string::npos)
        dialog.setDefaultSuffix(Q(pattern.substr(2)));
    }
  }
  if (!o.fileName.empty()) dialog.selectFile(Q(o.fileName));
  ReturnActivation back(parent);
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    std::string chosen = QFile::encodeName(files.first()).toStdString();
    const std::string question = save && o.overwritePrompt && o.replaceQuestion ? o.replaceQuestion(chosen) : "";
    // No: the dialog is shown again for another choice, as with its own question.
    if (question.empty() || QMessageBox::warning(parent, dialog.windowTitle(), Q(question),
                                                 QMessageBox::Yes | QMessageBox::No,
                                                 QMessageBox::No) == QMessageBox::Yes)
      return chosen;
  }
}

}  // namespace

QStringList QtFilters(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& p : patterns) p = p.trimmed();
    patterns.removeAll(QString());
    if (patterns.isEmpty()) continue;
    // Qt reads the patterns from the description's last parentheses: write
    // those from the pattern column.
    if (description.endsWith(')')) {
      const qsizetype open = description.lastIndexOf('(');
      if (open >= 0) description = description.left(open).trimmed();
    }
    const QString list = patterns.join(' ');
    out << (description.isEmpty() ? list : description + " (" + list + ")");
  }
  return out;
}

QtUi::QtUi() {
  // Faces the windows name, mapped to installed look-alikes (metric
  // compatible ones first) when the named faces are not installed.
  QFont::insertSubstitutions("Times New Roman", {"Liberation Serif", "Tinos", "Nimbus Roman", "DejaVu Serif"});
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans"});
}

QtUi::~QtUi() = default;

FormHost* QtUi::HostOf(const forms::Form* form) const {
  for (const auto& h : hosts_)
    if (&h->form() == form) return h.get();
  return nullptr;
}

QWidget* QtUi::ParentFor(forms::Form* owner) const {
  if (FormHost* host = HostOf(owner)) return host;
  return QApplication::activeWindow();
}

FormHost& QtUi::Show(forms::Form& form, forms::Form* owner, bool modal) {
  hosts_.push_back(std::make_unique<FormHost>(form, owner ? HostOf(owner) : nullptr));
  FormHost& host = *hosts_.back();
  host.Open(modal);
  return host;
}

void QtUi::WaitClosed(forms::Form& form) {
  FormHost* host = HostOf(&form);
  if (!host) return;
  if (!host->Closed()) {
    QEventLoop loop;
    host->onClosed = [&loop] { loop.quit(); };
    loop.exec();
    host->onClosed = nullptr;
  }
  std::erase_if(hosts_, [host](const auto& h) { return h.get() == host; });
}

void QtUi::ShowModal(forms::Form& form, forms::Form* owner) {
  ReturnActivation back(owner ? HostOf(owner) : nullptr);
  Show(form, owner, owner != nullptr);
  WaitClosed(form);
}

MessageAnswer QtUi::MessageBox(forms::Form* owner, const std::string& text, const std::string& title,
                               MessageButtons buttons) {
  QMessageBox box(QMessageBox::NoIcon, Q(title), Q(text),
                  buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                  ParentFor(owner));
  box.setTextFormat(Qt::PlainText);
  if (buttons == MessageButtons::YesNo) box.setDefaultButton(QMessageBox::Yes);
  for (QAbstractButton* b : box.buttons()) b->setIcon(QIcon());  // plain captions, as message boxes have
  ReturnActivation back(box.parentWidget());
  const int answer = box.exec();
  if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

std::optional<std::string> QtUi::OpenFileDialog(forms::Form* owner, const FileDialogOptions& options) {
  return RunFileDialog(ParentFor(owner), options, false);
}

std::optional<std::string> QtUi::SaveFileDialog(forms::Form* owner, const FileDialogOptions& options) {
  return RunFileDialog(ParentFor(owner), options, true);
}

void QtUi::Yield() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool QtUi::ShellOpen(const std::string& path) {
  // The path is one argument of the program, never parsed by a shell.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {QFile::decodeName(path.c_str())});
}

std::uint64_t QtUi::WindowIdOf(const forms::Form& form) {
  FormHost* host = HostOf(&form);
  return host && host->isVisible() ? static_cast<std::uint64_t>(host->winId()) : 0;
}

forms::Rect QtUi::AvailableScreen(const forms::Form& form) {
  FormHost* host = HostOf(&form);
  QScreen* screen = host && host->screen() ? host->screen() : QGuiApplication::primaryScreen();
  if (!screen) return {};
  double dpi = host ? host->DotsPerInch() : screen->logicalDotsPerInch();
  if (dpi <= 0) dpi = 96;
  // Inward rounding: every twip of the result lies on a pixel of the area.
  const QRect a = screen->availableGeometry();
  const int left = static_cast<int>(std::ceil(a.left() * 1440.0 / dpi));
  const int top = static_cast<int>(std::ceil(a.top() * 1440.0 / dpi));
  const int right = static_cast<int>(std::floor((a.left() + a.width()) * 1440.0 / dpi));
  const int bottom = static_cast<int>(std::floor((a.top() + a.height()) * 1440.0 / dpi));
  return {left, top, right - left, bottom - top};
}

LocalTime QtUi::Now() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  return {{d.year(), d.month(), d.day()}, t.hour(), t.minute(), t.second()};
}

}  // namespace trimora::platform::qt
