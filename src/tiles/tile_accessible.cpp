/*
 * Presents painted tiles, which are not widgets, to screen readers as a tree: a list, its tiles
 * and their buttons. Qt hands an object to tile_factory, which wraps it in the matching interface.
 * The interfaces store no texts, frames or focus: each question first finds where the object now
 * stands in its TileHost, then asks the host about that position. When the lookup fails, a tile or
 * button reports itself invalid and gives empty answers.
 */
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

QString tile_place(int index, int count) {
  return QStringLiteral("%1 z %2").arg(index + 1).arg(count);
}

TileListAccessible::TileListAccessible(QWidget* widget, TileHost* host)
    : QAccessibleWidget(widget, QAccessible::List), host_(host) {}

int TileListAccessible::childCount() const {
  return host_->tile_count();
}

// Qt caches one interface for each object, so asking again for the same tile gives the same
// interface rather than a new one.
QAccessibleInterface* TileListAccessible::child(int index) const {
  QObject* tile = host_->tile_object(index);
  return tile != nullptr ? QAccessible::queryAccessibleInterface(tile) : nullptr;
}

int TileListAccessible::indexOfChild(const QAccessibleInterface* child) const {
  return child != nullptr ? host_->tile_index(child->object()) : -1;
}

// Screen readers ask in screen coordinates while the host knows only those of its widget, hence
// the mapping. A point that hits no tile gives null.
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

// The position is looked up on every call, since a tile's place in the host can change. Both
// checks must come before host_ is used: it is a plain pointer, and the factory passes the same
// strip as widget and host, so the guarded widget pointer vouches for it. The base isValid is
// named in full because this class's own calls index() and would recurse without end.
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

// A tile's children are its buttons, so the number is checked against the host's button count,
// which is the same for each tile.
QAccessibleInterface* TileAccessible::child(int button) const {
  const int at = index();
  if (at < 0 || button < 0 || button >= host_->tile_button_count()) return nullptr;
  QObject* object = host_->tile_button_object(at, button);
  return object != nullptr ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

int TileAccessible::childCount() const {
  return index() >= 0 ? host_->tile_button_count() : 0;
}

// Compares the underlying objects, not the interfaces. A null child, a foreign object or a tile no
// longer listed gives -1.
int TileAccessible::indexOfChild(const QAccessibleInterface* child) const {
  const int at = index();
  if (at < 0 || child == nullptr) return -1;
  for (int button = 0; button < host_->tile_button_count(); ++button) {
    if (host_->tile_button_object(at, button) == child->object()) return button;
  }
  return -1;
}

QAccessibleInterface* TileAccessible::focusChild() const {
  const int at = index();
  if (at < 0) return nullptr;
  // -1 means that no button has the mark; the tile itself may still have it, which state()
  // reports.
  const int button = host_->focused_tile_button(at);
  return button >= 0 ? child(button) : nullptr;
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
  // Only the corner is mapped, as the size is the same on the screen. A frame at (10, 20) in a
  // widget whose corner is at (300, 400) starts at (310, 420).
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
  // While one of its buttons has the focus mark, the tile does not claim the focus as well.
  state.focused = facts.focused && host_->focused_tile_button(at) < 0;
  // A tile scrolled out of its area's view is there, but not on the screen.
  const bool shown =
      host_widget_->isVisible() && host_widget_->visibleRegion().intersects(facts.rect);
  // The visible region and the frame are both in widget coordinates, and the region leaves out
  // what parent widgets clip. A tile showing only in part still counts as on the screen. A hidden
  // widget makes its tiles both offscreen and invisible.
  state.offscreen = !shown;
  state.invisible = !host_widget_->isVisible();
  return state;
}

void* TileAccessible::interface_cast(QAccessible::InterfaceType type) {
  // The action interface is a second base class, so its address differs from that of the object.
  // The cast must adjust the pointer before it becomes void*, because the caller turns it straight
  // back into that interface type.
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

// The button's number is fixed here, whereas the position of its tile is looked up on each call.
TileButtonAccessible::TileButtonAccessible(QObject* button, QObject* tile, int button_index,
                                           QWidget* host_widget, TileHost* host)
    : QAccessibleObject(button),
      tile_(tile),
      button_(button_index),
      host_widget_(host_widget),
      host_(host) {}

// Gives the position of the button's tile, or -1 once this object no longer stands for the button.
// The three guarded pointers are checked before the host is asked.
int TileButtonAccessible::tile_index() const {
  if (!QAccessibleObject::isValid() || host_widget_.isNull() || tile_.isNull()) return -1;
  const int at = host_->tile_index(tile_.data());
  if (at < 0 || button_ >= host_->tile_button_count()) return -1;
  // The tile may still be listed while the host has another object, or none, for this button; an
  // interface to the former object must then count as invalid.
  return host_->tile_button_object(at, button_) == object() ? at : -1;
}

bool TileButtonAccessible::isValid() const {
  return tile_index() >= 0;
}

QWindow* TileButtonAccessible::window() const {
  return host_widget_.isNull() ? nullptr : host_widget_->window()->windowHandle();
}

// The parent is the tile, not the painting widget, so that a reader climbs from button to tile to
// list, matching TileAccessible::child.
QAccessibleInterface* TileButtonAccessible::parent() const {
  return tile_.isNull() ? nullptr : QAccessible::queryAccessibleInterface(tile_.data());
}

QAccessibleInterface* TileButtonAccessible::child(int /*index*/) const {
  return nullptr;
}

int TileButtonAccessible::childCount() const {
  return 0;
}

int TileButtonAccessible::indexOfChild(const QAccessibleInterface* /*child*/) const {
  return -1;
}

QString TileButtonAccessible::text(QAccessible::Text kind) const {
  const int at = tile_index();
  // Buttons have a name only; a request for a description or any other text gets an empty string.
  if (at < 0 || kind != QAccessible::Name) return {};
  return spoken_text(host_->tile_button_facts(at, button_).name);
}

QRect TileButtonAccessible::rect() const {
  const int at = tile_index();
  if (at < 0) return {};
  const QRect box = host_->tile_button_facts(at, button_).rect;
  return {host_widget_->mapToGlobal(box.topLeft()), box.size()};
}

QAccessible::Role TileButtonAccessible::role() const {
  return QAccessible::Button;
}

QAccessible::State TileButtonAccessible::state() const {
  QAccessible::State state;
  const int at = tile_index();
  if (at < 0) {
    state.invalid = true;
    return state;
  }
  const TileButtonFacts facts = host_->tile_button_facts(at, button_);
  state.focusable = true;
  state.focused = facts.focused;
  const bool shown =
      host_widget_->isVisible() && host_widget_->visibleRegion().intersects(facts.rect);
  state.offscreen = !shown;
  state.invisible = !host_widget_->isVisible();
  return state;
}

void* TileButtonAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
  return nullptr;
}

QStringList TileButtonAccessible::actionNames() const {
  return tile_index() >= 0 ? QStringList{pressAction()} : QStringList();
}

void TileButtonAccessible::doAction(const QString& action) {
  const int at = tile_index();
  // Press is the one action offered, and any other name is ignored. The position is looked up
  // again here because the list may have changed since the reader fetched the action names.
  if (at >= 0 && action == pressAction()) host_->press_tile_button(at, button_);
}

QStringList TileButtonAccessible::keyBindingsForAction(const QString& /*action*/) const {
  return {};
}

void announce_tile_created(QObject* tile) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(tile, QAccessible::ObjectCreated);
  QAccessible::updateAccessibility(&event);
}

// Must be called while the tile still exists, since the event carries a bare pointer to it.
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
  // The matched class name vouches for the type, which is why the static_cast needs no further
  // check. The names include the namespace, as Qt's meta-objects report them.
  if (class_name == QLatin1String("nuvelta::TileStrip")) {
    auto* strip = static_cast<TileStrip*>(object);
    // The strip goes in twice, once as the widget and once as the TileHost. Qt takes ownership of
    // the interface returned.
    return new TileListAccessible(strip, strip);
  }
  if (class_name == QLatin1String("nuvelta::PaintedTile")) {
    auto* tile = static_cast<PaintedTile*>(object);
    return new TileAccessible(tile, tile->strip(), tile->strip());
  }
  if (class_name == QLatin1String("nuvelta::PaintedTileButton")) {
    auto* button = static_cast<PaintedTileButton*>(object);
    PaintedTile* tile = button->tile();
    return new TileButtonAccessible(button, tile, button->button(), tile->strip(), tile->strip());
  }
  // Null tells Qt that this factory does not handle the class, so it goes on looking, up to the
  // base classes.
  return nullptr;
}

}  // namespace

void install_tile_accessibility() {
  // Initialising a function's static runs the lambda once, even if several threads arrive
  // together; the stored value serves no other purpose.
  static const bool installed = [] {
    QAccessible::installFactory(tile_factory);
    return true;
  }();
  (void)installed;
}

}  // namespace nuvelta
