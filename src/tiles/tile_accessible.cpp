#include "tiles/tile_accessible.h"

#include <QWidget>
#include <QWindow>

#include "tiles/tile_strip.h"

namespace nuvelta {

QString spoken_text(QString text) {
  // U+2066 to U+2069: the left-to-right, right-to-left and first strong
  // isolates and their end.
  text.removeIf([](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
  return text;
}

TileListAccessible::TileListAccessible(QWidget* widget, TileHost* host)
    : QAccessibleWidget(widget, QAccessible::List), host_(host) {}

int TileListAccessible::childCount() const {
  return host_->tile_count();
}

QAccessibleInterface* TileListAccessible::child(int index) const {
  QObject* tile = host_->tile_object(index);
  return tile != nullptr ? QAccessible::queryAccessibleInterface(tile) : nullptr;
}

int TileListAccessible::indexOfChild(const QAccessibleInterface* child) const {
  return child != nullptr ? host_->tile_index(child->object()) : -1;
}

QAccessibleInterface* TileListAccessible::childAt(int x, int y) const {
  const int index = host_->tile_index_at(widget()->mapFromGlobal(QPoint(x, y)));
  return index >= 0 ? child(index) : nullptr;
}

QAccessibleInterface* TileListAccessible::focusChild() const {
  const int index = host_->focused_tile();
  return index >= 0 ? child(index) : nullptr;
}

QAccessible::State TileListAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.focusable = true;
  state.focused = widget()->hasFocus();
  return state;
}

TileAccessible::TileAccessible(QObject* tile, QWidget* host_widget, TileHost* host)
    : QAccessibleObject(tile), host_widget_(host_widget), host_(host) {}

int TileAccessible::index() const {
  if (!QAccessibleObject::isValid() || host_widget_.isNull()) return -1;
  return host_->tile_index(object());
}

bool TileAccessible::isValid() const {
  return index() >= 0;
}

QWindow* TileAccessible::window() const {
  return host_widget_.isNull() ? nullptr : host_widget_->window()->windowHandle();
}

QAccessibleInterface* TileAccessible::parent() const {
  return host_widget_.isNull() ? nullptr
                               : QAccessible::queryAccessibleInterface(host_widget_.data());
}

QAccessibleInterface* TileAccessible::child(int /*index*/) const {
  return nullptr;
}

int TileAccessible::childCount() const {
  return 0;
}

int TileAccessible::indexOfChild(const QAccessibleInterface* /*child*/) const {
  return -1;
}

QAccessibleInterface* TileAccessible::focusChild() const {
  return nullptr;
}

QString TileAccessible::text(QAccessible::Text kind) const {
  const int at = index();
  if (at < 0) return {};
  switch (kind) {
    case QAccessible::Name: return spoken_text(host_->tile_facts(at).name);
    case QAccessible::Description: return spoken_text(host_->tile_facts(at).description);
    default: return {};
  }
}

QRect TileAccessible::rect() const {
  const int at = index();
  if (at < 0) return {};
  const QRect frame = host_->tile_facts(at).rect;
  return {host_widget_->mapToGlobal(frame.topLeft()), frame.size()};
}

QAccessible::Role TileAccessible::role() const {
  return QAccessible::ListItem;
}

QAccessible::State TileAccessible::state() const {
  QAccessible::State state;
  const int at = index();
  if (at < 0) {
    state.invalid = true;
    return state;
  }
  const TileFacts facts = host_->tile_facts(at);
  state.focusable = true;
  state.focused = facts.focused;
  // A tile scrolled out of its area's view is there, but not on the screen.
  const bool shown =
      host_widget_->isVisible() && host_widget_->visibleRegion().intersects(facts.rect);
  state.offscreen = !shown;
  state.invisible = !host_widget_->isVisible();
  return state;
}

void* TileAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
  return nullptr;
}

QStringList TileAccessible::actionNames() const {
  return index() >= 0 ? host_->tile_actions() : QStringList();
}

void TileAccessible::doAction(const QString& action) {
  const int at = index();
  if (at >= 0) host_->do_tile_action(at, action);
}

QStringList TileAccessible::keyBindingsForAction(const QString& /*action*/) const {
  return {};
}

void announce_tile_created(QObject* tile) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(tile, QAccessible::ObjectCreated);
  QAccessible::updateAccessibility(&event);
}

void announce_tile_destroyed(QObject* tile) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(tile, QAccessible::ObjectDestroyed);
  QAccessible::updateAccessibility(&event);
}

void announce_tiles_reordered(QWidget* host_widget) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(host_widget, QAccessible::ObjectReorder);
  QAccessible::updateAccessibility(&event);
}

namespace {

// Asked for each class of an object from its own up to QObject: a grid or a
// hot row is found as a TileStrip.
QAccessibleInterface* tile_factory(const QString& class_name, QObject* object) {
  if (object == nullptr) return nullptr;
  if (class_name == QLatin1String("nuvelta::TileStrip")) {
    auto* strip = static_cast<TileStrip*>(object);
    return new TileListAccessible(strip, strip);
  }
  if (class_name == QLatin1String("nuvelta::PaintedTile")) {
    auto* tile = static_cast<PaintedTile*>(object);
    return new TileAccessible(tile, tile->strip(), tile->strip());
  }
  return nullptr;
}

}  // namespace

void install_tile_accessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(tile_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace nuvelta
