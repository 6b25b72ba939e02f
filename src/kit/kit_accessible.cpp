/*
 * Adapts the kit's frames and labels to Qt's accessibility tree. The installed factory wraps a
 * frame or a label in an interface that works out its answers from the widget's present state, so
 * no list of children is kept between calls. Pages lying covered in a stacked layout are left out
 * of their parent's children, and covered frames report themselves invisible. Readers learn of a
 * change between pages through the events sent by announce_page_swap().
 */
#include "kit/kit_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QStackedLayout>
#include <QWidget>

#include "kit/focus.h"
#include "kit/widgets.h"
#include "service/shown_text.h"

namespace nuvelta {

QString spoken(const QString& text) {
  return without_bidi_controls(text);
}

namespace {

// A page of a stacked layout that is not the layout's current one.
bool is_covered_page(const QWidget* child) {
  // Looks at the direct parent's layout only. A child that is not in the layout has index -1 there
  // and counts as no page, so it is still shown to readers.
  const QWidget* parent = child->parentWidget();
  if (parent == nullptr) return false;
  const auto* stack = qobject_cast<const QStackedLayout*>(parent->layout());
  return stack != nullptr && stack->indexOf(const_cast<QWidget*>(child)) >= 0 &&
         stack->currentWidget() != child;
}

// The children that screen readers are shown: widgets that are no window
// of their own and no covered page, in the order in which they are drawn.
QList<QWidget*> present_children(const QWidget* widget) {
  QList<QWidget*> found;
  for (QObject* object : widget->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Leaving out a covered page leaves out all it holds, since a walk of the tree reaches its
    // contents only through it.
    if (child == nullptr || child->isWindow() || is_covered_page(child)) continue;
    found.push_back(child);
  }
  return found;
}

class PanelAccessible : public QAccessibleWidget {
 public:
  explicit PanelAccessible(PanelFrame* frame) : QAccessibleWidget(frame, frame->accessible_role()) {}

  PanelFrame* frame() const { return static_cast<PanelFrame*>(object()); }

  // Read afresh on each call, so that a role given to the frame after this interface was made
  // still counts.
  QAccessible::Role role() const override { return frame()->accessible_role(); }

  QString text(QAccessible::Text kind) const override {
    return spoken(QAccessibleWidget::text(kind));
  }

  int childCount() const override {
    // The child methods must agree that such a frame has no children; childAt() follows suit
    // through childCount().
    if (frame()->accessible_whole()) return 0;
    return static_cast<int>(present_children(frame()).size());
  }

  QAccessibleInterface* child(int index) const override {
    if (frame()->accessible_whole()) return nullptr;
    const QList<QWidget*> children = present_children(frame());
    if (index < 0 || index >= children.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(children.at(index));
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr || frame()->accessible_whole()) return -1;
    return static_cast<int>(present_children(frame()).indexOf(child->object()));
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    // What is on top was drawn last.
    for (int i = childCount() - 1; i >= 0; --i) {
      QAccessibleInterface* face = child(i);
      if (face != nullptr && face->isValid() && !face->state().invisible &&
          face->rect().contains(x, y)) {
        return face;
      }
    }
    return nullptr;
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    // is_covered() checks every ancestor, so a frame nested deep inside a covered page is marked
    // too.
    if (is_covered(frame())) {
      state.invisible = true;
      state.offscreen = true;
    }
    return state;
  }
};

class LabelAccessible : public QAccessibleWidget {
 public:
  explicit LabelAccessible(ClickableLabel* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}

  ClickableLabel* label() const { return static_cast<ClickableLabel*>(object()); }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) {
      const QString name = label()->accessibleName();
      return spoken(name.isEmpty() ? label()->text() : name);
    }
    return spoken(QAccessibleWidget::text(kind));
  }
};

QAccessibleInterface* kit_factory(const QString& class_name, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  // Qt tries an object's own class name first, then those of its base classes, so a
  // FocusScopeFrame is matched here as a PanelFrame. Null leaves the object to other factories.
  if (class_name == QLatin1String("nuvelta::PanelFrame")) {
    return new PanelAccessible(static_cast<PanelFrame*>(object));
  }
  if (class_name == QLatin1String("nuvelta::ClickableLabel")) {
    return new LabelAccessible(static_cast<ClickableLabel*>(object));
  }
  return nullptr;
}

void announce(QWidget* widget, QAccessible::Event type) {
  QAccessibleEvent event(widget, type);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

void install_kit_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(kit_factory);
    return true;
  }();
  (void)installed;
}

// To be called once the layout's current page has changed, because a reader that asks again on
// these events is answered from currentWidget(). Either page may be null.
void announce_page_swap(QWidget* hidden, QWidget* shown) {
  if (!QAccessible::isActive()) return;
  if (hidden != nullptr) {
    announce(hidden, QAccessible::ObjectHide);
    // Gone from its parent's children, as a destroyed child is.
    announce(hidden, QAccessible::ObjectDestroyed);
  }
  if (shown != nullptr) {
    announce(shown, QAccessible::ObjectCreated);
    announce(shown, QAccessible::ObjectShow);
  }
}

}  // namespace nuvelta
