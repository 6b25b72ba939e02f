#pragma once

#include <QAccessible>
#include <QChar>
#include <QLineEdit>
#include <QPointer>
#include <QString>

class QAccessibleEvent;

namespace nuvelta {

// A text typed into, or taken out of, an entry as screen readers may hear
// it: as it is in an ordinary entry; in a masked one as the entry shows it,
// `mask` for every character; nothing for an entry that shows nothing.
QString accessible_entry_text(const QString& text, QLineEdit::EchoMode mode, QChar mask);

// The character that `entry` shows for each character of a masked text.
QChar mask_character(const QLineEdit& entry);

// Where the guard hands on the events it lets through.
class AccessibleEventSink {
 public:
  virtual ~AccessibleEventSink() = default;
  virtual void deliver(QAccessibleEvent* event) = 0;
};

// Stands between the widgets and the screen readers' bridge:
// - the text events of a masked entry carry its mask characters, never the
//   characters typed, removed or set;
// - a widget that takes the keyboard focus is announced before the caret
//   and selection events that it sends on the way in (an entry selects its
//   text and places its caret before the toolkit announces the focus, and
//   screen readers that see those first take the focus as known and say
//   nothing of the field).
class AccessibleEventGuard {
 public:
  void pass(QAccessibleEvent* event, AccessibleEventSink& sink);

 private:
  void pass_focus(QAccessibleEvent* event, AccessibleEventSink& sink);
  void announce_focus_first(QObject* object, AccessibleEventSink& sink);

  // The object that screen readers were last told has the focus, and
  // whether that was told ahead of the toolkit's own announcement.
  QPointer<QObject> focus_told_;
  bool told_ahead_ = false;
};

// Puts the guard between every widget and the platform's bridge. Installed
// once; later calls do nothing.
void install_accessible_event_guard();

}  // namespace nuvelta
