#include "kit/accessible_events.h"

#include <QAccessible>
#include <QApplication>
#include <QStyle>
#include <QStyleOptionFrame>

namespace nuvelta {

QString accessible_entry_text(const QString& text, QLineEdit::EchoMode mode, QChar mask) {
  switch (mode) {
    case QLineEdit::Normal: return text;
    case QLineEdit::NoEcho: return {};
    // Even while it is edited, an entry that shows its text then is a
    // password's: its characters are not spoken.
    case QLineEdit::Password:
    case QLineEdit::PasswordEchoOnEdit: break;
  }
  // One mask for each unit of the text, as the entry draws it.
  return QString(text.size(), mask);
}

QChar mask_character(const QLineEdit& entry) {
  QStyleOptionFrame option;
  option.initFrom(&entry);
  return QChar(static_cast<char16_t>(
      entry.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, &entry)));
}

namespace {

const QLineEdit* masked_entry(QObject* object) {
  const auto* entry = qobject_cast<const QLineEdit*>(object);
  return entry != nullptr && entry->echoMode() != QLineEdit::Normal ? entry : nullptr;
}

// The text events of a masked entry, delivered with its mask instead of
// its characters.
void deliver_masked(QAccessibleEvent* event, const QLineEdit& entry, AccessibleEventSink& sink) {
  const QChar mask = mask_character(entry);
  const auto shown = [&](const QString& text) {
    return accessible_entry_text(text, entry.echoMode(), mask);
  };
  QObject* object = event->object();
  switch (event->type()) {
    case QAccessible::TextInserted: {
      const auto* original = static_cast<QAccessibleTextInsertEvent*>(event);
      QAccessibleTextInsertEvent masked(object, original->changePosition(),
                                        shown(original->textInserted()));
      masked.setCursorPosition(original->cursorPosition());
      sink.deliver(&masked);
      return;
    }
    case QAccessible::TextRemoved: {
      const auto* original = static_cast<QAccessibleTextRemoveEvent*>(event);
      QAccessibleTextRemoveEvent masked(object, original->changePosition(),
                                        shown(original->textRemoved()));
      masked.setCursorPosition(original->cursorPosition());
      sink.deliver(&masked);
      return;
    }
    case QAccessible::TextUpdated: {
      const auto* original = static_cast<QAccessibleTextUpdateEvent*>(event);
      QAccessibleTextUpdateEvent masked(object, original->changePosition(),
                                        shown(original->textRemoved()),
                                        shown(original->textInserted()));
      masked.setCursorPosition(original->cursorPosition());
      sink.deliver(&masked);
      return;
    }
    default: sink.deliver(event); return;
  }
}

}  // namespace

void AccessibleEventGuard::pass(QAccessibleEvent* event, AccessibleEventSink& sink) {
  switch (event->type()) {
    case QAccessible::Focus: pass_focus(event, sink); return;
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged: announce_focus_first(event->object(), sink); break;
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
      if (const QLineEdit* entry = masked_entry(event->object())) {
        deliver_masked(event, *entry, sink);
        return;
      }
      break;
    default: break;
  }
  sink.deliver(event);
}

void AccessibleEventGuard::pass_focus(QAccessibleEvent* event, AccessibleEventSink& sink) {
  QObject* object = event->object();
  if (told_ahead_ && object != nullptr && object == focus_told_) {
    // Told already, before the widget's caret and selection events.
    told_ahead_ = false;
    return;
  }
  told_ahead_ = false;
  focus_told_ = object;
  sink.deliver(event);
}

void AccessibleEventGuard::announce_focus_first(QObject* object, AccessibleEventSink& sink) {
  if (object == nullptr || !object->isWidgetType() || object == focus_told_) return;
  if (QApplication::focusWidget() != object) return;
  QAccessibleEvent focus(object, QAccessible::Focus);
  sink.deliver(&focus);
  focus_told_ = object;
  told_ahead_ = true;
}

namespace {

QAccessible::UpdateHandler previous_handler = nullptr;

AccessibleEventGuard& the_guard() {
  static AccessibleEventGuard guard;
  return guard;
}

void guarded_update(QAccessibleEvent* event);

// Hands events on to whatever stood before the guard: an earlier handler,
// or the platform's bridge, which takes an event when no handler is
// installed, so the guard stands aside for that moment.
class PlatformSink : public AccessibleEventSink {
 public:
  void deliver(QAccessibleEvent* event) override {
    if (previous_handler != nullptr) {
      previous_handler(event);
      return;
    }
    // The toolkit has applied a table's model change to its interface
    // before the handler saw it, and the bridge of this toolkit version
    // sends nothing for it: handing it on again would apply it twice.
    if (event->type() == QAccessible::TableModelChanged) return;
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&guarded_update);
  }
};

void guarded_update(QAccessibleEvent* event) {
  PlatformSink sink;
  the_guard().pass(event, sink);
}

}  // namespace

void install_accessible_event_guard() {
  static const bool installed = [] {
    previous_handler = QAccessible::installUpdateHandler(&guarded_update);
    return true;
  }();
  (void)installed;
}

}  // namespace nuvelta
