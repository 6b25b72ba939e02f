#pragma once

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

namespace nuvelta {

// A shown text as it is spoken: without the marks that isolate the
// service's texts in the painted tiles.
QString spoken_text(QString text);

// What a painted row or grid of tiles tells screen readers about one tile.
struct TileFacts {
  QString name;         // the title, and the tile's place: "3 z 10"
  QString description;  // the info line, after "Posiadasz." for an owned title
  QRect rect;           // the tile's frame, in the painting widget
  bool focused = false;
};

// And about one of a tile's buttons.
struct TileButtonFacts {
  QString name;  // what it does and the tile's title: "Szczegóły: Film"
  QRect rect;    // in the painting widget
  bool focused = false;
};

// The spoken place of a tile: "3 z 10" for the third of ten.
QString tile_place(int index, int count);

// A widget that paints tiles rather than holding a widget for each: it
// lists its tiles, in order, for screen readers and carries out their
// actions.
class TileHost {
 public:
  virtual ~TileHost() = default;
  virtual int tile_count() const = 0;
  virtual QObject* tile_object(int index) const = 0;
  // The position of `tile` among the tiles, or -1.
  virtual int tile_index(const QObject* tile) const = 0;
  virtual TileFacts tile_facts(int index) const = 0;
  // The actions every tile offers, in order.
  virtual QStringList tile_actions() const = 0;
  virtual void do_tile_action(int index, const QString& action) = 0;
  // The tile under `point` of the widget, or -1.
  virtual int tile_index_at(const QPoint& point) const = 0;
  // The tile with the keyboard focus mark, or -1.
  virtual int focused_tile() const = 0;
  // The buttons of each tile, none by default.
  virtual int tile_button_count() const { return 0; }
  virtual TileButtonFacts tile_button_facts(int /*index*/, int /*button*/) const { return {}; }
  virtual void press_tile_button(int /*index*/, int /*button*/) {}
  virtual QObject* tile_button_object(int /*index*/, int /*button*/) const { return nullptr; }
  // The button of the tile at `index` that has the focus mark, or -1.
  virtual int focused_tile_button(int /*index*/) const { return -1; }
};

// The painting widget as screen readers see it: a list whose children are
// its tiles.
class TileListAccessible : public QAccessibleWidget {
 public:
  TileListAccessible(QWidget* widget, TileHost* host);

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  QAccessible::State state() const override;

 private:
  TileHost* host_;
};

// One painted tile: a list item named by its title, described by its info
// line, with the host's actions.
class TileAccessible : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  TileAccessible(QObject* tile, QWidget* host_widget, TileHost* host);

  bool isValid() const override;
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* focusChild() const override;
  QString text(QAccessible::Text kind) const override;
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  QStringList actionNames() const override;
  void doAction(const QString& action) override;
  QStringList keyBindingsForAction(const QString& action) const override;

 private:
  int index() const;

  QPointer<QWidget> host_widget_;
  TileHost* host_;
};

// One of a tile's buttons: a push button named by what it does and the
// tile's title, with the action Press.
class TileButtonAccessible : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  TileButtonAccessible(QObject* button, QObject* tile, int button_index, QWidget* host_widget,
                       TileHost* host);

  bool isValid() const override;
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text kind) const override;
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  QStringList actionNames() const override;
  void doAction(const QString& action) override;
  QStringList keyBindingsForAction(const QString& action) const override;

 private:
  int tile_index() const;

  QPointer<QObject> tile_;
  int button_;
  QPointer<QWidget> host_widget_;
  TileHost* host_;
};

// Tells screen readers, when one listens, that a tile has come or is about
// to go, or that the whole list has been redrawn.
void announce_tile_created(QObject* tile);
void announce_tile_destroyed(QObject* tile);
void announce_tiles_reordered(QWidget* host_widget);

// Makes screen readers see every strip of painted tiles (TileStrip) and its
// tiles through the interfaces above. Installed once; later calls do
// nothing.
void install_tile_accessibility();

}  // namespace nuvelta
