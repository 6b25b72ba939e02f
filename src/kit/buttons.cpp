/*
 * Draws a button that looks like a label and gives it its input handling and its voice for screen
 * readers. The left mouse button, Enter and the accessible press action all end in click(), so
 * listeners need only one signal. A positive elide_width_ switches sizing, painting and tooltips
 * to a single line that is cut to the width at hand; otherwise the text is measured and drawn
 * whole. Screen readers reach the button through an interface that reads its state afresh on each
 * query, once install_button_accessibility has registered the factory.
 */
#include "kit/buttons.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <cmath>

#include "kit/kit_accessible.h"
#include "kit/theme.h"

namespace nuvelta {

FlatButton::FlatButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  // Drawn and sized as a label: its own colours, no button look.
  setBackgroundRole(QPalette::Window);
  setForegroundRole(QPalette::WindowText);
  setAutoFillBackground(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tab reaches the button, but a mouse click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::TabFocus);
}

void FlatButton::set_colors(const QColor& foreground, const QColor& background) {
  foreground_ = foreground;
  background_ = background;
  apply_colors();
}

void FlatButton::set_foreground(const QColor& color) {
  foreground_ = color;
  apply_colors();
}

void FlatButton::set_background(const QColor& color) {
  background_ = color;
  apply_colors();
}

void FlatButton::apply_colors() {
  // The qualified name is needed: inside the class, set_colors finds the member, which takes two
  // colours.
  nuvelta::set_colors(this, WidgetColors{foreground_, background_});
}

void FlatButton::set_accessible_selected(bool selected) {
  if (selected == selected_) return;
  // Stored before the event goes out, because the event says only that the selection changed; a
  // listener reads the new value back through state().
  selected_ = selected;
  if (QAccessible::isActive()) {
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  }
}

void FlatButton::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

// A width of 0 or less turns eliding off. The vertical policy is fixed while eliding, as the text
// then takes one line.
void FlatButton::set_elided(int max_width) {
  elide_width_ = max_width;
  setSizePolicy(QSizePolicy::Preferred,
                max_width > 0 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  updateGeometry();
}

QString FlatButton::one_line() const {
  // Line breaks would make the button taller; they show as blanks.
  QString line = text();
  line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  return line;
}

QString FlatButton::shown_text() const {
  if (elide_width_ <= 0) return text();
  // Cut to the width the button really has, which a layout may have made smaller than
  // elide_width_.
  return fontMetrics().elidedText(one_line(), Qt::ElideRight, contentsRect().width());
}

QSize FlatButton::text_size() const {
  const QFontMetrics metrics = fontMetrics();
  if (elide_width_ > 0) {
    // Glyphs advance by fractions of a pixel: a width rounded down would cut
    // a text that fits.
    const int width =
        static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(one_line())));
    // A text 120.3 pixels wide asks for 121, or for 100 when elide_width_ is 100.
    return {std::min(width, elide_width_), metrics.height()};
  }
  // The size a label gives the same text.
  const int flags = static_cast<int>(alignment_ & ~(Qt::AlignVCenter | Qt::AlignHCenter));
  return metrics.boundingRect(0, 0, -1, 2000, flags, text()).size();
}

QSize FlatButton::sizeHint() const {
  const QMargins margins = contentsMargins();
  const QSize text = text_size();
  return {text.width() + margins.left() + margins.right(),
          text.height() + margins.top() + margins.bottom()};
}

QSize FlatButton::minimumSizeHint() const {
  // Without eliding, the button refuses to go below its full size, since nothing would mark text
  // that was cut off.
  if (elide_width_ <= 0) return sizeHint();
  const QMargins margins = contentsMargins();
  // Room for a character and the ellipsis, whatever the text.
  const int width =
      std::min(text_size().width(), fontMetrics().horizontalAdvance(QStringLiteral("W…")));
  return {width + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

bool FlatButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && elide_width_ > 0) {
    const auto* help = static_cast<QHelpEvent*>(event);
    // Compared with the raw text, so a text with line breaks gets its tooltip even when the whole
    // line fits.
    if (shown_text() != text()) {
      QToolTip::showText(help->globalPos(), text(), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QAbstractButton::event(event);
}

void FlatButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QRect area = contentsRect();
  if (elide_width_ > 0) {
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(area, static_cast<int>(alignment_) | Qt::TextSingleLine, shown_text());
  } else {
    // The text's own direction orders its characters, while the widget's layout direction decides
    // which side the alignment means.
    const bool left_to_right = !text().isRightToLeft();
    const int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment_)) |
                      (left_to_right ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), text(), foregroundRole());
  }
  // Drawn last so that it lies over the text; the focus handlers call update() to make it appear
  // and vanish.
  if (hasFocus()) paint_focus_mark(painter, rect());
}

void FlatButton::mousePressEvent(QMouseEvent* event) {
  // The press is the click, as it always was for these controls.
  if (event->button() == Qt::LeftButton) {
    event->accept();
    click();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

// The click was made on the press. The base class never saw that press and would ignore this
// release, passing it on to the parent widget.
void FlatButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

void FlatButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the keypad carries KeypadModifier, which is masked out so that both keys work; with
  // Ctrl, Shift or Alt the key goes to the base class.
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    // A held key clicks once: its repeats are accepted but do nothing.
    if (!event->isAutoRepeat()) click();
    return;
  }
  // Arrow keys are left to the window rather than moving the focus.
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right: event->ignore(); return;
    default: break;
  }
  QAbstractButton::keyPressEvent(event);
}

void FlatButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  emit entered();
}

void FlatButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  emit left();
}

void FlatButton::focusInEvent(QFocusEvent* event) {
  QAbstractButton::focusInEvent(event);
  update();
}

void FlatButton::focusOutEvent(QFocusEvent* event) {
  QAbstractButton::focusOutEvent(event);
  update();
}

namespace {

class FlatButtonAccessible : public QAccessibleWidget {
 public:
  explicit FlatButtonAccessible(FlatButton* button)
      : QAccessibleWidget(button, button->accessible_role()) {}

  FlatButton* button() const { return static_cast<FlatButton*>(object()); }

  // Asked of the button each time, as the role handed to the base constructor stays what it was
  // then.
  QAccessible::Role role() const override { return button()->accessible_role(); }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) {
      const QString name = button()->accessibleName();
      // The fallback is the full text, not the elided one, so screen readers hear what the width
      // cuts off.
      return spoken(name.isEmpty() ? button()->text() : name);
    }
    return spoken(QAccessibleWidget::text(kind));
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // Only a focus policy that includes Tab counts; a button focusable by click alone is reported
    // as not focusable.
    state.focusable = (button()->focusPolicy() & Qt::TabFocus) != 0;
    state.focused = button()->hasFocus();
    // Selection is reported for page tabs alone, so set_accessible_selected has no effect on the
    // state of a button with another role.
    if (button()->accessible_role() == QAccessible::PageTab) {
      state.selectable = true;
      state.selected = button()->accessible_selected();
    }
    return state;
  }

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction()) {
      // click() does nothing on a disabled button, so this action respects that as well.
      button()->click();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

  // Like a native button, it lists no key for its action: screen readers
  // would speak it after the button's name, where a sighted person sees no
  // such word.
  QStringList keyBindingsForAction(const QString& /*action*/) const override { return {}; }
};

QAccessibleInterface* button_factory(const QString& class_name, QObject* object) {
  // Qt asks with the object's class name first and then with those of its base classes, so
  // subclasses of FlatButton are served too. The string must follow the class if it is renamed or
  // moved to another namespace, or the factory stops matching.
  if (class_name == QLatin1String("nuvelta::FlatButton") && object != nullptr &&
      object->isWidgetType()) {
    return new FlatButtonAccessible(static_cast<FlatButton*>(object));
  }
  return nullptr;
}

}  // namespace

// Call it before any button is queried: Qt caches one interface per object, so a button asked
// earlier keeps the one it got. The static's initialiser runs once, which makes later calls
// harmless.
void install_button_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(button_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace nuvelta
