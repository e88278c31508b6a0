#include "platform/qt/form_host.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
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
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <QAbstractItemView>
#include <QToolTip>
#include <QHelpEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/qt/clip_player.h"
#include "platform/qt/pictures.h"

namespace trimora::platform::qt {

// How one kind of control lives on the window: its adapter builds the
// widget (or timer), passes the operator's input on it to the model and
// shows the model's properties of that kind. The host does what every kind
// shares: position, enabled, visible, tool-tip, font and colour. Adapters
// are children of the host.
class ControlAdapter : public QObject {
 public:
  explicit ControlAdapter(QObject* host) : QObject(host) {}
  // The control's widget; nullptr for a control without one (a timer).
  virtual QWidget* Widget() const = 0;
  // Shows the properties of the kind. geometry: the control's bounds in
  // pixels, which a kind may change.
  virtual void Apply(QRect& geometry) = 0;
  // The window closes: nothing more reaches the model on its own.
  virtual void Close() {}
};

namespace {

// The frame a window's layout allows for around its client area: the form's
// bounds are outer sizes (caption and border included), the widgets need the
// client size.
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

// A frame drawn as the windows' layouts place controls in it: an etched line
// whose top runs through the middle of the caption, so that controls placed just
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

Qt::Alignment HorizontalAlignment(forms::Align a) {
  switch (a) {
    case forms::Align::Center: return Qt::AlignHCenter;
    case forms::Align::Right: return Qt::AlignRight;
    default: return Qt::AlignLeft;
  }
}

QDate ToQDate(const forms::Date& d) { return QDate(d.year, d.month, d.day); }

// The first local file among dropped data, "" when there is none.
QString DroppedFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

// The shown controls held by container (nullptr: the window's own), in
// reading order: rows from top to bottom, each row from left to right, and a
// frame's controls at the frame's place. A row holds the controls whose
// tops lie above the lowest bottom of the row's controls so far.
void AppendInReadingOrder(const forms::Form& form, const forms::Control* container, std::vector<forms::Control*>& out) {
  std::vector<forms::Control*> level;
  for (forms::Control* c : form.Controls())
    if (c->container() == container && c->kind() != forms::ControlKind::Timer && c->Visible()) level.push_back(c);
  std::stable_sort(level.begin(), level.end(),
                   [](const forms::Control* a, const forms::Control* b) { return a->Bounds().top < b->Bounds().top; });
  for (std::size_t first = 0; first < level.size();) {
    int bottom = level[first]->Bounds().top + level[first]->Bounds().height;
    std::size_t end = first + 1;
    for (; end < level.size() && level[end]->Bounds().top < bottom; ++end)
      bottom = std::max(bottom, level[end]->Bounds().top + level[end]->Bounds().height);
    std::stable_sort(level.begin() + first, level.begin() + end,
                     [](const forms::Control* a, const forms::Control* b) { return a->Bounds().left < b->Bounds().left; });
    first = end;
  }
  for (forms::Control* c : level) {
    out.push_back(c);
    if (c->kind() == forms::ControlKind::Frame) AppendInReadingOrder(form, c, out);
  }
}

// An adapter of one model type shown by one widget type; the widget takes
// the control's name.
template <typename Model, typename W>
class Adapter : public ControlAdapter {
 public:
  QWidget* Widget() const override { return widget_; }

 protected:
  Adapter(FormHost& host, forms::Control& control, W* widget)
      : ControlAdapter(&host), model_(static_cast<Model&>(control)), widget_(widget) {
    widget_->setObjectName(Q(control.name()));
  }
  Model& model_;
  W* widget_;
};

class LabelAdapter : public Adapter<forms::Label, QLabel> {
 public:
  LabelAdapter(FormHost& host, forms::Control& c, QWidget* parent) : Adapter(host, c, new QLabel(parent)) {
    widget_->setTextFormat(Qt::PlainText);
    widget_->setWordWrap(true);
  }
  void Apply(QRect&) override {
    const QString text = Q(model_.Text());
    if (widget_->text() != text) widget_->setText(text);
    widget_->setAlignment(HorizontalAlignment(model_.Alignment()) | Qt::AlignTop);
  }
};

class TextBoxAdapter : public Adapter<forms::TextBox, QLineEdit> {
 public:
  TextBoxAdapter(FormHost& host, forms::Control& c, QWidget* parent) : Adapter(host, c, new QLineEdit(parent)) {
    connect(widget_, &QLineEdit::textEdited, this, [this](const QString& text) {
      model_.SetText(text.toStdString());
      if (model_.Change) model_.Change();
    });
    widget_->installEventFilter(&host);  // files dropped on the box go to the form
  }
  // A locked box shows a text the operator cannot type into: it looks so
  // (the window's colour behind the text) and Tab passes it by; a click
  // still selects its text for copying.
  void Apply(QRect&) override {
    const QString text = Q(model_.Text());
    if (widget_->text() != text) widget_->setText(text);
    const bool locked = model_.Locked();
    if (widget_->isReadOnly() != locked) {
      widget_->setReadOnly(locked);
      widget_->setFocusPolicy(locked ? Qt::ClickFocus : Qt::StrongFocus);
      QPalette palette = widget_->palette();
      palette.setBrush(QPalette::Base, locked ? palette.brush(QPalette::Window) : QApplication::palette().brush(QPalette::Base));
      widget_->setPalette(palette);
    }
    widget_->setAlignment(HorizontalAlignment(model_.Alignment()) | Qt::AlignVCenter);
  }
};

class ButtonAdapter : public Adapter<forms::Button, QPushButton> {
 public:
  ButtonAdapter(FormHost& host, forms::Control& c, QWidget* parent) : Adapter(host, c, new QPushButton(parent)) {
    widget_->setAutoDefault(false);
    connect(widget_, &QPushButton::clicked, this, [this] {
      if (model_.Enabled() && model_.Click) model_.Click();
    });
  }
  void Apply(QRect& geometry) override {
    const std::string& picture = model_.Picture();
    QIcon icon = picture.empty() ? QIcon() : PictureIcon(picture);
    widget_->setIcon(icon);
    widget_->setText(icon.isNull() ? Q(model_.Text()) : QString());
    if (!icon.isNull()) widget_->setIconSize(QSize(geometry.width() - 4, geometry.height() - 4));
    widget_->setDefault(model_.Default());
  }
};

class CheckBoxAdapter : public Adapter<forms::CheckBox, QCheckBox> {
 public:
  CheckBoxAdapter(FormHost& host, forms::Control& c, QWidget* parent) : Adapter(host, c, new QCheckBox(parent)) {
    connect(widget_, &QCheckBox::clicked, this, [this] {
      model_.UserClick();
      // The handler may have changed the value again; show what the model holds.
      QSignalBlocker block(widget_);
      widget_->setChecked(model_.Value() != 0);
    });
  }
  void Apply(QRect&) override {
    widget_->setText(Q(model_.Text()));
    widget_->setChecked(model_.Value() != 0);
  }
};

// A drop-down list whose chosen item, when longer than the closed list,
// is shortened in its middle: its beginning and its end, which tell similar
// items apart, stay in view. The open list is as wide as its widest item.
class EllipsisComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // The chosen item's text as the closed list draws it.
  QString ShownText() const {
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, field.width() - 2);
  }
  void showPopup() override {
    int widest = width();
    for (int i = 0; i < count(); ++i)
      widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)) + 4 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 24);
    view()->setMinimumWidth(widest);
    QComboBox::showPopup();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    opt.currentText = ShownText();
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
  }
};

// A list the operator only picks from: not editable.
class ComboBoxAdapter : public Adapter<forms::ComboBox, QComboBox> {
 public:
  ComboBoxAdapter(FormHost& host, forms::Control& c, QWidget* parent) : Adapter(host, c, new EllipsisComboBox(parent)) {
    widget_->setEditable(false);
    connect(widget_, &QComboBox::activated, this, [this](int i) {
      model_.UserPick(i);
      // The handler may have chosen another item; show what the model holds.
      QSignalBlocker block(widget_);
      widget_->setCurrentIndex(model_.ListIndex());
    });
  }
  void Apply(QRect&) override {
    QStringList items;
    for (int i = 0; i < model_.ListCount(); ++i) items << Q(model_.List(i));
    QStringList shown;
    for (int i = 0; i < widget_->count(); ++i) shown << widget_->itemText(i);
    if (shown != items) {
      widget_->clear();
      widget_->addItems(items);
    }
    // Qt chooses the first item added to an empty list; the model may not have.
    if (widget_->currentIndex() != model_.ListIndex()) widget_->setCurrentIndex(model_.ListIndex());
  }
};

// A caption-less, flat frame draws a separator line.
QWidget* NewFrameWidget(const forms::Control& c, QWidget* parent) {
  if (!c.Text().empty() || c.Bounds().height > 60) return new EtchedFrame(parent);
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

class FrameAdapter : public Adapter<forms::Frame, QWidget> {
 public:
  FrameAdapter(FormHost& host, forms::Control& c, QWidget* parent) : Adapter(host, c, NewFrameWidget(c, parent)) {}
  void Apply(QRect&) override {
    if (auto* group = dynamic_cast<QGroupBox*>(widget_)) group->setTitle(Q(model_.Text()));
  }
};

// A horizontal slider that draws its model's marks as a strip along the
// groove, between the groove and the thumb, inside its own rectangle; a
// tool tip over a mark shows the mark's text, elsewhere the slider's own.
class MarkedSlider : public QSlider {
 public:
  explicit MarkedSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}
  void SetMarks(const std::vector<forms::SliderMark>& marks) {
    if (marks == marks_) return;
    marks_ = marks;
    update();
  }
  // Where the thumb is drawn now.
  QRect Thumb() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    // The groove as it is with the thumb at the start: a style that fills
    // it from the start to the thumb fills nothing, and the marks are the
    // groove's only colour.
    QStyleOptionSlider groove = opt;
    groove.sliderPosition = groove.sliderValue = groove.minimum;
    groove.upsideDown = false;
    groove.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &groove, &p, this);
    if (!marks_.empty()) {
      const QRect groove = Strip(opt);
      for (const forms::SliderMark& m : marks_) {
        const auto [x0, x1] = Span(opt, m);
        QColor colour = m.strong ? QColor(0x2e, 0x9b, 0x3a) : QColor(0xa8, 0xd5, 0xad);
        if (!isEnabled()) colour = palette().color(QPalette::Disabled, QPalette::WindowText);
        p.fillRect(QRect(QPoint(x0, groove.top()), QPoint(x1, groove.bottom())), colour);
      }
    }
    opt.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
  }

  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip && !marks_.empty()) {
      auto* help = static_cast<QHelpEvent*>(e);
      QStyleOptionSlider opt;
      initStyleOption(&opt);
      const QRect strip = Strip(opt).adjusted(0, -4, 0, 4);
      for (const forms::SliderMark& m : marks_) {
        const auto [x0, x1] = Span(opt, m);
        if (strip.contains(help->pos()) && help->pos().x() >= x0 && help->pos().x() <= x1) {
          QToolTip::showText(help->globalPos(), Q(m.tip), this);
          return true;
        }
      }
    }
    return QSlider::event(e);
  }

 private:
  // The strip: the groove's length, at least 6 pixels high around its middle.
  QRect Strip(const QStyleOptionSlider& opt) const {
    QRect g = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const int h = std::max(g.height(), 6);
    return QRect(g.left(), g.center().y() - h / 2, g.width(), h).intersected(rect());
  }
  // The pixels a mark covers: from half a step before its first position to
  // half a step after its last, within the groove.
  std::pair<int, int> Span(const QStyleOptionSlider& opt, const forms::SliderMark& m) const {
    const QRect g = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect h = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int span = std::max(g.width() - h.width(), 1);
    const double step = maximum() > minimum() ? static_cast<double>(span) / (maximum() - minimum()) : span;
    auto centre = [&](int v) {
      return g.left() + h.width() / 2 + QStyle::sliderPositionFromValue(minimum(), maximum(), v, span);
    };
    const int x0 = std::max(g.left(), static_cast<int>(std::floor(centre(m.from) - step / 2)));
    const int x1 = std::min(g.right(), static_cast<int>(std::ceil(centre(m.to) + step / 2)));
    return {x0, std::max(x0, x1)};
  }

  std::vector<forms::SliderMark> marks_;
};

class SliderAdapter : public Adapter<forms::Slider, QSlider> {
 public:
  SliderAdapter(FormHost& host, forms::Control& c, QWidget* parent)
      : Adapter(host, c, new MarkedSlider(parent)) {
    // Positions are committed when the thumb is released, by keys and by
    // clicks on the track, so each user move reaches the model once.
    widget_->setTracking(false);
    connect(widget_, &QSlider::valueChanged, this, [this](int v) {
      model_.UserMove(v);
      QSignalBlocker block(widget_);
      widget_->setValue(model_.Value());
    });
    // While the thumb is dragged, its tip follows it with what the position
    // under it would select; nothing reaches the model before the release.
    connect(widget_, &QSlider::sliderMoved, this, [this](int v) {
      const QString tip = model_.TipAt ? Q(model_.TipAt(v)) : QString();
      if (tip.isEmpty()) return;
      const QRect thumb = static_cast<MarkedSlider*>(widget_)->Thumb();
      QToolTip::showText(widget_->mapToGlobal(QPoint(thumb.center().x(), thumb.top())), tip, widget_);
    });
    connect(widget_, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
    widget_->installEventFilter(this);
  }
  void Apply(QRect& geometry) override {
    widget_->setRange(model_.Min(), model_.Max());
    widget_->setPageStep(model_.LargeChange());
    widget_->setValue(model_.Value());
    // A tick at every position while they stay at least 4 pixels apart;
    // none when they would run together into a band.
    const int range = model_.Max() - model_.Min();
    const bool ticks = range > 0 && geometry.width() / range >= 4;
    widget_->setTickPosition(ticks ? QSlider::TicksBelow : QSlider::NoTicks);
    widget_->setTickInterval(1);
    static_cast<MarkedSlider*>(widget_)->SetMarks(model_.Marks());
  }

 protected:
  // PageDown moves toward the end and PageUp toward the start, the other
  // way round from Qt's horizontal slider; Home and End go to the first and
  // last position as in Qt.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_PageDown || key == Qt::Key_PageUp) {
        widget_->triggerAction(key == Qt::Key_PageDown ? QAbstractSlider::SliderPageStepAdd
                                                       : QAbstractSlider::SliderPageStepSub);
        return true;
      }
    }
    return ControlAdapter::eventFilter(watched, event);
  }
};

class CalendarAdapter : public Adapter<forms::Calendar, QCalendarWidget> {
 public:
  CalendarAdapter(FormHost& host, forms::Control& c, QWidget* parent) : Adapter(host, c, new QCalendarWidget(parent)) {
    widget_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    widget_->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    widget_->setGridVisible(false);
    connect(widget_, &QCalendarWidget::clicked, this, [this](const QDate& d) {
      if (d.isValid()) model_.UserClickDate({d.year(), d.month(), d.day()});
    });
    connect(widget_, &QCalendarWidget::selectionChanged, this, [this] {
      const QDate d = widget_->selectedDate();
      if (d.isValid() && ToQDate(model_.Value()) != d) model_.UserClickDate({d.year(), d.month(), d.day()});
    });
    connect(widget_, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
      if (year != model_.Value().year || month != model_.Value().month) model_.UserChangeMonth(year, month);
    });
  }
  void Apply(QRect&) override {
    const forms::Date& d = model_.Value();
    widget_->setSelectedDate(ToQDate(d));
    widget_->setCurrentPage(d.year, d.month);
  }
};

// What the operator may type into a spinner's text box: digits within the
// spinner's range. An emptied box is allowed while typing.
class SpinTextValidator : public QValidator {
 public:
  SpinTextValidator(const forms::UpDown& spin, QObject* parent) : QValidator(parent), spin_(spin) {}
  State validate(QString& input, int&) const override {
    if (input.isEmpty()) return Intermediate;
    for (QChar ch : input)
      if (ch < u'0' || ch > u'9') return Invalid;
    bool ok = false;
    const int v = input.toInt(&ok);
    return ok && v >= spin_.Min() && v <= spin_.Max() ? Acceptable : Invalid;
  }

 private:
  const forms::UpDown& spin_;
};

// The arrow buttons step the value, and so do the Up and Down keys in the
// buddy text box. The box refuses what is not a number of the range, so it
// keeps its last valid value; left empty, it gets that value back.
class UpDownAdapter : public Adapter<forms::UpDown, SpinButtons> {
 public:
  UpDownAdapter(FormHost& host, forms::Control& c, QWidget* parent) : Adapter(host, c, new SpinButtons(parent)) {
    connect(widget_->up, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(widget_->down, &QToolButton::clicked, this, [this] { Step(-1); });
    if (auto* buddy = qobject_cast<QLineEdit*>(host.WidgetOf(model_.Buddy()))) {
      buddy->installEventFilter(this);
      buddy->setValidator(new SpinTextValidator(model_, buddy));
    }
  }
  void Apply(QRect&) override {}
  void Close() override { closed_ = true; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (closed_) return ControlAdapter::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut && model_.Buddy().Text().empty()) {
      forms::TextBox& buddy = model_.Buddy();
      model_.SetValue(lastValid_);
      if (buddy.Change) buddy.Change();
    }
    if (event->type() == QEvent::KeyPress) {
      if (!model_.Buddy().Text().empty()) lastValid_ = model_.Value();  // before the key changes it
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Up || key == Qt::Key_Down) {
        Step(key == Qt::Key_Up ? +1 : -1);
        return true;
      }
    }
    return ControlAdapter::eventFilter(watched, event);
  }

 private:
  void Step(int delta) {
    forms::TextBox& buddy = model_.Buddy();
    if (!model_.Enabled() || !buddy.Enabled()) return;
    const std::string before = buddy.Text();
    model_.SetValue(model_.Value() + delta);
    if (buddy.Text() != before && buddy.Change) buddy.Change();
  }

  int lastValid_ = 0;  // the box's value before the operator's last key
  bool closed_ = false;
};

class ProgressBarAdapter : public Adapter<forms::ProgressBar, QProgressBar> {
 public:
  ProgressBarAdapter(FormHost& host, forms::Control& c, QWidget* parent) : Adapter(host, c, new QProgressBar(parent)) {
    widget_->setRange(0, 1000);
    widget_->setTextVisible(false);
  }
  // QProgressBar repaints by itself only when its value moved on by a
  // visible step since it was last painted; a neighbour's repaint that
  // touches the bar counts as painted, so small steps were never shown.
  // Each new value is therefore drawn in full at the next pass of the
  // event loop.
  void Apply(QRect&) override {
    const int value = static_cast<int>(std::lround(model_.Value() * 10));
    if (widget_->value() == value) return;
    widget_->setValue(value);
    widget_->update();
  }
};

class AnimationAdapter : public Adapter<forms::Animation, ClipPlayer> {
 public:
  AnimationAdapter(FormHost& host, forms::Control& c, QWidget* parent)
      : Adapter(host, c, new ClipPlayer(parent, host.DotsPerInch() / 96.0)) {}
  void Apply(QRect& geometry) override {
    widget_->Open(model_.ClipPath());
    widget_->SetPlaying(model_.Playing());
    // Like the player it stands in for, the area takes the clip's own size.
    if (widget_->HasClip()) geometry.setSize(widget_->ClipSize());
  }
};

class TimerAdapter : public ControlAdapter {
 public:
  TimerAdapter(FormHost& host, forms::Control& c) : ControlAdapter(&host), model_(static_cast<forms::Timer&>(c)), timer_(new QTimer(this)) {
    timer_->setObjectName(Q(c.name()));
    connect(timer_, &QTimer::timeout, this, [this] {
      if (model_.Tick) model_.Tick();
    });
  }
  QWidget* Widget() const override { return nullptr; }
  void Apply(QRect&) override {
    const int interval = model_.Interval();
    if (model_.Enabled() && interval > 0) {
      if (!timer_->isActive() || timer_->interval() != interval) timer_->start(interval);
    } else {
      timer_->stop();
    }
  }
  void Close() override { timer_->stop(); }

 private:
  forms::Timer& model_;
  QTimer* timer_;
};

ControlAdapter* NewAdapter(FormHost& host, forms::Control& c, QWidget* parent) {
  switch (c.kind()) {
    case forms::ControlKind::Label: return new LabelAdapter(host, c, parent);
    case forms::ControlKind::TextBox: return new TextBoxAdapter(host, c, parent);
    case forms::ControlKind::Button: return new ButtonAdapter(host, c, parent);
    case forms::ControlKind::CheckBox: return new CheckBoxAdapter(host, c, parent);
    case forms::ControlKind::ComboBox: return new ComboBoxAdapter(host, c, parent);
    case forms::ControlKind::Frame: return new FrameAdapter(host, c, parent);
    case forms::ControlKind::Slider: return new SliderAdapter(host, c, parent);
    case forms::ControlKind::Calendar: return new CalendarAdapter(host, c, parent);
    case forms::ControlKind::UpDown: return new UpDownAdapter(host, c, parent);
    case forms::ControlKind::ProgressBar: return new ProgressBarAdapter(host, c, parent);
    case forms::ControlKind::Animation: return new AnimationAdapter(host, c, parent);
    case forms::ControlKind::Timer: return new TimerAdapter(host, c);
  }
  return nullptr;
}

}  // namespace

FormHost::FormHost(forms::Form& form, QWidget* owner)
    : QWidget(owner, owner ? Qt::Dialog : Qt::Window), form_(form) {
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen && screen->logicalDotsPerInch() > 0) dpi_ = screen->logicalDotsPerInch();
  setObjectName(Q(form.name()));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAcceptDrops(true);
  // The focus is drawn from the start, not only once the operator has moved
  // it with the keyboard: the operator sees where Return and Space go.
  setAttribute(Qt::WA_KeyboardFocusChange, true);
  // The layout was designed for an 8-point sans serif face.
  setFont(QFont("MS Sans Serif", 8));
  for (forms::Control* c : form.Controls()) {
    QWidget* parent = this;
    if (forms::Control* container = c->container())
      if (QWidget* w = WidgetOf(*container)) parent = w;
    ControlAdapter* adapter = NewAdapter(*this, *c, parent);
    adapters_[c] = adapter;
    if (QWidget* w = adapter->Widget()) controlOf_[w] = c;
  }
  form.RequestClose = [this] { close(); };
  form.SetObserver(this);
  for (forms::Control* c : form.Controls()) Apply(*c);
  ApplyForm();
  focusTracking_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { TrackFocus(now); });
}

FormHost::~FormHost() {
  disconnect(focusTracking_);  // the widgets going away move the focus
  if (form_.Observer() == this) form_.SetObserver(nullptr);
  form_.RequestClose = nullptr;
  if (busyShown_) QGuiApplication::restoreOverrideCursor();
}

QWidget* FormHost::WidgetOf(const forms::Control& control) const {
  auto it = adapters_.find(&control);
  return it == adapters_.end() ? nullptr : it->second->Widget();
}

int FormHost::Px(int twips) const { return static_cast<int>(std::lround(twips * dpi_ / 1440.0)); }
int FormHost::Twips(int px) const { return static_cast<int>(std::lround(px * 1440.0 / dpi_)); }

void FormHost::ControlChanged(forms::Control& control) { Apply(control); }

void FormHost::Apply(forms::Control& c) {
  auto it = adapters_.find(&c);
  if (it == adapters_.end()) return;
  QWidget* w = it->second->Widget();
  QSignalBlocker block(w);
  const forms::Rect& r = c.Bounds();
  QRect geometry(Px(r.left), Px(r.top), Px(r.width), Px(r.height));
  it->second->Apply(geometry);
  if (!w) return;

  tabOrderStale_ = true;  // the control may have moved, appeared or gone
  if (w->geometry() != geometry) w->setGeometry(geometry);
  w->setEnabled(c.Enabled());
  w->setToolTip(Q(c.ToolTipText()));
  const forms::Font& f = c.GetFont();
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

void FormHost::ApplyTabOrder() {
  tabOrderStale_ = false;
  std::vector<forms::Control*> order;
  AppendInReadingOrder(form_, nullptr, order);
  QWidget* previous = nullptr;
  for (forms::Control* c : order) {
    QWidget* w = WidgetOf(*c);
    if (!w || !(w->focusPolicy() & Qt::TabFocus)) continue;
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

bool FormHost::focusNextPrevChild(bool next) {
  if (tabOrderStale_) ApplyTabOrder();
  return QWidget::focusNextPrevChild(next);
}

void FormHost::keyPressEvent(QKeyEvent* event) {
  // Escape presses the cancel button while it is shown and enabled, and
  // does nothing else.
  if (event->key() == Qt::Key_Escape) {
    for (forms::Control* c : form_.Controls()) {
      if (c->kind() != forms::ControlKind::Button || !static_cast<forms::Button*>(c)->Cancel()) continue;
      auto* button = qobject_cast<QPushButton*>(WidgetOf(*c));
      if (button && c->Enabled() && button->isVisible() && button->isEnabled()) button->click();
      return;
    }
  }
  // Return and Enter press the focused button, as Space does; elsewhere the
  // default button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
      button->click();
      return;
    }
    for (QPushButton* button : findChildren<QPushButton*>()) {
      if (button->isDefault() && button->isVisible() && button->isEnabled()) {
        button->click();
        return;
      }
    }
  }
  QWidget::keyPressEvent(event);
}

void FormHost::FocusChanged(forms::Control& control) {
  if (QWidget* w = WidgetOf(control)) w->setFocus(Qt::OtherFocusReason);
}

void FormHost::TrackFocus(QWidget* now) {
  // The focus may sit in a part of a control's widget (a calendar's table,
  // a list's pop-up): the nearest widget of a control counts.
  for (QWidget* w = now; w && w != this; w = w->parentWidget()) {
    auto it = controlOf_.find(w);
    if (it != controlOf_.end()) {
      it->second->UserFocus();
      return;
    }
  }
}

QSize FormHost::FrameExtra() const {
  const int border = form_.FixedDialog() ? kFixedBorderTwips : kBorderTwips;
  return QSize(Px(2 * border), Px(kCaptionTwips + 2 * border));
}

QSize FormHost::ClientSize() const {
  const forms::Rect& r = form_.Bounds();
  const QSize extra = FrameExtra();
  return QSize(std::max(Px(r.width) - extra.width(), 1), std::max(Px(r.height) - extra.height(), 1));
}

void FormHost::FormChanged(forms::Form&) {
  if (writingBack_ == 0) ApplyForm();
}

void FormHost::ApplyForm() {
  setWindowTitle(Q(form_.Caption()));
  const QSize client = ClientSize();
  if (size() != client) setFixedSize(client);  // the layout is absolute: no resizing by the operator
  if (opened_) {
    const forms::Rect& r = form_.Bounds();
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
  const forms::Rect& r = form_.Bounds();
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
  if (forms::Control* c = form_.ActiveControl()) FocusChanged(*c);  // a window opened again keeps its focus
  form_.Form_Load();
}

void FormHost::WriteBackPosition() {
  const forms::Rect& r = form_.Bounds();
  const int left = Twips(x()), top = Twips(y());
  if (Px(r.left) == x() && Px(r.top) == y()) return;  // same pixel: keep the form's own figures
  ++writingBack_;
  form_.SetBounds({left, top, r.width, r.height});
  --writingBack_;
}

bool FormHost::event(QEvent* event) {
  // Qt stops drawing the focus once the mouse was used; the windows draw it
  // from their opening on, whatever gave them the activation.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
    setAttribute(Qt::WA_KeyboardFocusChange, true);
  return QWidget::event(event);
}

void FormHost::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (opened_ && isVisible()) WriteBackPosition();
}

void FormHost::closeEvent(QCloseEvent* event) {
  if (!closed_ && !form_.Form_QueryUnload()) {
    event->ignore();
    return;
  }
  event->accept();
  if (closed_) return;
  closed_ = true;
  for (auto& [control, adapter] : adapters_) adapter->Close();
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
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace trimora::platform::qt
