#include "platform/qt/form_host.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "platform/qt/clip_player.h"
#include "platform/qt/pictures.h"

namespace trimora::platform::qt {
namespace {

// The frame a window of the original layout has around its client area: the
// form's bounds are outer sizes, the widgets need the client size.
constexpr int kCaptionTwips = 300;
constexpr int kBorderTwips = 60, kFixedBorderTwips = 45;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A pair of arrow buttons stepping the value of an UpDown.
class SpinButtons : public QWidget {
 public:
  explicit SpinButtons(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up = new QToolButton(this);
    down = new QToolButton(this);
    for (QToolButton* b : {up, down}) {
      b->setAutoRepeat(true);
      b->setFocusPolicy(Qt::NoFocus);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      layout->addWidget(b);
    }
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    up->setObjectName("up");
    down->setObjectName("down");
  }
  QToolButton* up;
  QToolButton* down;
};

// A frame drawn as the original layout expects it: an etched line whose top
// runs through the middle of the caption, so that controls placed just
// below the caption sit inside the frame.
class EtchedFrame : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFontMetrics fm(font());
    const int top = title().isEmpty() ? 0 : fm.height() / 2;
    const QRect r = rect().adjusted(0, top, -1, -1);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(r.adjusted(1, 1, 0, 0));
    if (title().isEmpty()) return;
    const QRect caption(6, 0, fm.horizontalAdvance(title()) + 4, fm.height());
    p.fillRect(caption, palette().brush(QPalette::Window));
    style()->drawItemText(&p, caption, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), title(),
                          QPalette::WindowText);
  }
};

Qt::Alignment HorizontalAlignment(Align a) {
  switch (a) {
    case Align::Center: return Qt::AlignHCenter;
    case Align::Right: return Qt::AlignRight;
    default: return Qt::AlignLeft;
  }
}

QDate ToQDate(const Date& d) { return QDate(d.year, d.month, d.day); }

// The first local file among dropped data, "" when there is none.
QString DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

FormHost::FormHost(Form& form, QWidget* owner)
    : QWidget(owner, owner ? Qt::Dialog : Qt::Window), form_(form) {
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen && screen->logicalDotsPerInch() > 0) dpi_ = screen->logicalDotsPerInch();
  setObjectName(Q(form.name()));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAcceptDrops(true);
  // The layout was designed for an 8-point sans serif face.
  setFont(QFont("MS Sans Serif", 8));
  for (Control* c : form.Controls()) {
    QWidget* parent = this;
    if (Control* container = c->container()) {
      auto it = widgets_.find(container);
      if (it != widgets_.end()) parent = it->second;
    }
    if (c->kind() == ControlKind::Timer) {
      auto* timer = new QTimer(this);
      timer->setObjectName(Q(c->name()));
      auto* model = static_cast<Timer*>(c);
      QObject::connect(timer, &QTimer::timeout, this, [model] {
        if (model->Tick) model->Tick();
      });
      timers_[c] = timer;
    } else {
      widgets_[c] = Create(*c, parent);
    }
  }
  form.RequestClose = [this] { close(); };
  form.SetObserver(this);
  for (Control* c : form.Controls()) Apply(*c);
  ApplyForm();
}

FormHost::~FormHost() {
  if (form_.Observer() == this) form_.SetObserver(nullptr);
  form_.RequestClose = nullptr;
  if (busyShown_) QGuiApplication::restoreOverrideCursor();
}

QWidget* FormHost::WidgetOf(const Control& control) const {
  auto it = widgets_.find(&control);
  return it == widgets_.end() ? nullptr : it->second;
}

int FormHost::Px(int twips) const { return static_cast<int>(std::lround(twips * dpi_ / 1440.0)); }
int FormHost::Twips(int px) const { return static_cast<int>(std::lround(px * 1440.0 / dpi_)); }

QWidget* FormHost::Create(Control& c, QWidget* parent) {
  QWidget* w = nullptr;
  switch (c.kind()) {
    case ControlKind::Label: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      w = label;
      break;
    }
    case ControlKind::TextBox: {
      auto* edit = new QLineEdit(parent);
      auto* model = static_cast<TextBox*>(&c);
      QObject::connect(edit, &QLineEdit::textEdited, this, [model](const QString& text) {
        model->SetText(text.toStdString());
        if (model->Change) model->Change();
      });
      edit->installEventFilter(this);
      w = edit;
      break;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(parent);
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, this, [model = &c] {
        if (model->Enabled() && model->Click) model->Click();
      });
      w = button;
      break;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(parent);
      auto* model = static_cast<CheckBox*>(&c);
      QObject::connect(box, &QCheckBox::clicked, this, [this, model, box] {
        model->UserClick();
        // The handler may have changed the value again; show what the model holds.
        QSignalBlocker block(box);
        box->setChecked(model->Value() != 0);
      });
      w = box;
      break;
    }
    case ControlKind::Frame: {
      if (c.Text().empty() && c.Bounds().height <= 60) {
        auto* line = new QFrame(parent);  // a caption-less, flat frame draws a separator
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        w = line;
      } else {
        w = new EtchedFrame(parent);
      }
      break;
    }
    case ControlKind::Slider: {
      auto* slider = new QSlider(Qt::Horizontal, parent);
      auto* model = static_cast<Slider*>(&c);
      // Positions are committed when the thumb is released, by keys and by
      // clicks on the track, so each user move reaches the model once.
      slider->setTracking(false);
      slider->setPageStep(5);
      QObject::connect(slider, &QSlider::valueChanged, this, [model, slider](int v) {
        model->UserMove(v);
        QSignalBlocker block(slider);
        slider->setValue(model->Value());
      });
      w = slider;
      break;
    }
    case ControlKind::Calendar: {
      auto* cal = new QCalendarWidget(parent);
      auto* model = static_cast<Calendar*>(&c);
      cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
      cal->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
      cal->setGridVisible(false);
      auto pick = [model](const QDate& d) {
        if (d.isValid() && ToQDate(model->Value()) != d) model->UserClickDate({d.year(), d.month(), d.day()});
      };
      QObject::connect(cal, &QCalendarWidget::clicked, this, [model](const QDate& d) {
        if (d.isValid()) model->UserClickDate({d.year(), d.month(), d.day()});
      });
      QObject::connect(cal, &QCalendarWidget::selectionChanged, this, [cal, pick] { pick(cal->selectedDate()); });
      QObject::connect(cal, &QCalendarWidget::currentPageChanged, this, [model](int year, int month) {
        if (year != model->Value().year || month != model->Value().month) model->UserChangeMonth(year, month);
      });
      w = cal;
      break;
    }
    case ControlKind::UpDown: {
      auto* spin = new SpinButtons(parent);
      auto* model = static_cast<UpDown*>(&c);
      QObject::connect(spin->up, &QToolButton::clicked, this, [this, model] { StepSpinner(*model, +1); });
      QObject::connect(spin->down, &QToolButton::clicked, this, [this, model] { StepSpinner(*model, -1); });
      if (QWidget* buddy = WidgetOf(model->Buddy())) spinnerOfBuddy_[buddy] = model;
      w = spin;
      break;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setRange(0, 1000);
      bar->setTextVisible(false);
      w = bar;
      break;
    }
    case ControlKind::Animation:
      w = new ClipPlayer(parent, dpi_ / 96.0);
      break;
    case ControlKind::Timer:
      break;
  }
  w->setObjectName(Q(c.name()));
  return w;
}

void FormHost::StepSpinner(UpDown& spinner, int delta) {
  if (!spinner.Enabled() || !spinner.Buddy().Enabled()) return;
  const std::string before = spinner.Buddy().Text();
  spinner.SetValue(spinner.Value() + delta);
  if (spinner.Buddy().Text() != before && spinner.Buddy().Change) spinner.Buddy().Change();
}

void FormHost::ControlChanged(Control& control) { Apply(control); }

void FormHost::Apply(Control& c) {
  if (c.kind() == ControlKind::Timer) {
    QTimer* timer = timers_.at(&c);
    const int interval = static_cast<Timer&>(c).Interval();
    if (c.Enabled() && interval > 0) {
      if (!timer->isActive() || timer->interval() != interval) timer->start(interval);
    } else {
      timer->stop();
    }
    return;
  }
  QWidget* w = WidgetOf(c);
  if (!w) return;
  QSignalBlocker block(w);
  const QString text = Q(c.Text());
  const Rect& r = c.Bounds();
  QRect geometry(Px(r.left), Px(r.top), Px(r.width), Px(r.height));

  switch (c.kind()) {
    case ControlKind::Label: {
      auto* label = static_cast<QLabel*>(w);
      if (label->text() != text) label->setText(text);
      label->setAlignment(HorizontalAlignment(c.Alignment()) | Qt::AlignTop);
      break;
    }
    case ControlKind::TextBox: {
      auto* edit = static_cast<QLineEdit*>(w);
      if (edit->text() != text) edit->setText(text);
      edit->setReadOnly(static_cast<TextBox&>(c).Locked());
      edit->setAlignment(HorizontalAlignment(c.Alignment()) | Qt::AlignVCenter);
      break;
    }
    case ControlKind::Button: {
      auto* button = static_cast<QPushButton*>(w);
      const std::string& picture = static_cast<Button&>(c).Picture();
      QIcon icon = picture.empty() ? QIcon() : PictureIcon(picture);
      button->setIcon(icon);
      button->setText(icon.isNull() ? text : QString());
      if (!icon.isNull()) button->setIconSize(QSize(geometry.width() - 4, geometry.height() - 4));
      break;
    }
    case ControlKind::CheckBox: {
      auto* box = static_cast<QCheckBox*>(w);
      box->setText(text);
      box->setChecked(static_cast<CheckBox&>(c).Value() != 0);
      break;
    }
    case ControlKind::Frame:
      if (auto* group = dynamic_cast<QGroupBox*>(w)) group->setTitle(text);
      break;
    case ControlKind::Slider: {
      auto* slider = static_cast<QSlider*>(w);
      auto& model = static_cast<Slider&>(c);
      slider->setRange(model.Min(), model.Max());
      slider->setValue(model.Value());
      // A tick at every position while they stay at least 4 pixels apart;
      // none when they would run together into a band.
      const int range = model.Max() - model.Min();
      const bool ticks = range > 0 && geometry.width() / range >= 4;
      slider->setTickPosition(ticks ? QSlider::TicksBelow : QSlider::NoTicks);
      slider->setTickInterval(1);
      break;
    }
    case ControlKind::Calendar: {
      auto* cal = static_cast<QCalendarWidget*>(w);
      const Date& d = static_cast<Calendar&>(c).Value();
      cal->setSelectedDate(ToQDate(d));
      cal->setCurrentPage(d.year, d.month);
      break;
    }
    case ControlKind::UpDown:
      break;
    case ControlKind::ProgressBar:
      static_cast<QProgressBar*>(w)->setValue(
          static_cast<int>(std::lround(static_cast<ProgressBar&>(c).Value() * 10)));
      break;
    case ControlKind::Animation: {
      auto* player = static_cast<ClipPlayer*>(w);
      auto& model = static_cast<Animation&>(c);
      player->Open(model.ClipPath());
      player->SetPlaying(model.Playing());
      // Like the player it stands in for, the area takes the clip's own size.
      if (player->HasClip()) geometry.setSize(player->ClipSize());
      break;
    }
    case ControlKind::Timer:
      break;
  }

  if (w->geometry() != geometry) w->setGeometry(geometry);
  w->setEnabled(c.Enabled());
  w->setToolTip(Q(c.ToolTipText()));
  const Font& f = c.GetFont();
  if (f.name.empty() && f.points <= 0 && !f.bold) {
    w->setFont(QFont());
    w->setAttribute(Qt::WA_SetFont, false);  // inherit the window's font
  } else {
    QFont font = w->parentWidget() ? w->parentWidget()->font() : QWidget::font();
    if (!f.name.empty()) font.setFamily(Q(f.name));
    if (f.points > 0) font.setPointSizeF(f.points);
    font.setBold(f.bold);
    w->setFont(font);
  }
  if (c.ForeColor() >= 0) {
    QPalette palette = w->palette();
    const QColor color(QRgb(static_cast<unsigned>(c.ForeColor())));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      palette.setColor(role, color);
    w->setPalette(palette);
  }
  w->setVisible(c.Visible());
}

QSize FormHost::FrameExtra() const {
  const int border = form_.FixedDialog() ? kFixedBorderTwips : kBorderTwips;
  return QSize(Px(2 * border), Px(kCaptionTwips + 2 * border));
}

QSize FormHost::ClientSize() const {
  const Rect& r = form_.Bounds();
  const QSize extra = FrameExtra();
  return QSize(std::max(Px(r.width) - extra.width(), 1), std::max(Px(r.height) - extra.height(), 1));
}

void FormHost::FormChanged(Form&) {
  if (writingBack_ == 0) ApplyForm();
}

void FormHost::ApplyForm() {
  setWindowTitle(Q(form_.Caption()));
  const QSize client = ClientSize();
  if (size() != client) setFixedSize(client);  // the layout is absolute: no resizing by the operator
  if (opened_) {
    const Rect& r = form_.Bounds();
    if (pos() != QPoint(Px(r.left), Px(r.top))) move(Px(r.left), Px(r.top));
  }
  Qt::WindowFlags flags = windowFlags() & ~(Qt::WindowMinMaxButtonsHint);
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (!form_.FixedDialog() && !parentWidget()) flags |= Qt::WindowMinimizeButtonHint;
  if (flags != windowFlags()) {
    const bool shown = isVisible();
    setWindowFlags(flags);
    if (shown) show();
  }
  if (form_.Busy() != busyShown_) {
    busyShown_ = form_.Busy();
    if (busyShown_) {
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      // The busy pointer precedes work that does not serve events: show it now.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
      QGuiApplication::restoreOverrideCursor();
    }
  }
}

void FormHost::Open(bool modal) {
  if (modal) setWindowModality(Qt::ApplicationModal);
  const Rect& r = form_.Bounds();
  const QSize outer = ClientSize() + FrameExtra();
  QPoint at(Px(r.left), Px(r.top));
  if (QWidget* owner = parentWidget()) {
    at = owner->frameGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2);
  } else if (r.left == 0 && r.top == 0) {
    if (QScreen* s = QGuiApplication::primaryScreen())
      at = s->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2);
  }
  at.setX(std::max(at.x(), 0));
  at.setY(std::max(at.y(), 0));
  move(at);
  opened_ = true;
  WriteBackPosition();
  show();
  raise();
  activateWindow();
  form_.Form_Load();
}

void FormHost::WriteBackPosition() {
  const Rect& r = form_.Bounds();
  const int left = Twips(x()), top = Twips(y());
  if (Px(r.left) == x() && Px(r.top) == y()) return;  // same pixel: keep the form's own figures
  ++writingBack_;
  form_.SetBounds({left, top, r.width, r.height});
  --writingBack_;
}

void FormHost::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (opened_ && isVisible()) WriteBackPosition();
}

void FormHost::closeEvent(QCloseEvent* event) {
  event->accept();
  if (closed_) return;
  closed_ = true;
  for (auto& [control, timer] : timers_) timer->stop();
  form_.Form_Unload();
  if (onClosed) onClosed();
}

void FormHost::dragEnterEvent(QDragEnterEvent* event) {
  if (form_.FileDropped && !DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void FormHost::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty() || !form_.FileDropped) return;
  event->acceptProposedAction();
  form_.FileDropped(path.toStdString());
}

bool FormHost::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (form_.FileDropped && !DroppedFile(drag->mimeData()).isEmpty()) {
        drag->acceptProposedAction();
        return true;
      }
      break;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (form_.FileDropped && !DroppedFile(drop->mimeData()).isEmpty()) {
        dropEvent(drop);
        return true;
      }
      break;
    }
    case QEvent::KeyPress: {
      auto it = spinnerOfBuddy_.find(watched);
      auto* key = static_cast<QKeyEvent*>(event);
      if (it != spinnerOfBuddy_.end() && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        StepSpinner(*it->second, key->key() == Qt::Key_Up ? +1 : -1);
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace trimora::platform::qt
