/*
 * Plays the user for widget tests: clicks, pointer moves, typing and wheel turns become Qt events
 * handed directly to widgets, so their handlers have run when a helper returns. Work that a
 * handler leaves for later needs the event loop, which wait_until and pump run.
 */
#include "support/ui.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QKeyEvent>
#include <QWheelEvent>

namespace nuvelta::testing {

void click(QWidget* widget) {
  click_at(widget, widget->rect().center());
}

void click_at(QWidget* widget, const QPoint& local) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, local);
}

void hover(QWidget* widget) {
  const QPointF local = widget->rect().center();
  QEnterEvent event(local, widget->mapTo(widget->window(), local), widget->mapToGlobal(local));
  QApplication::sendEvent(widget, &event);
}

void unhover(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(widget, &event);
}

void type_into(QLineEdit* entry, const QString& text) {
  entry->setFocus();
  entry->clear();
  for (const QChar c : text) {
    // ASCII goes through keyClick, which works out the key code and modifiers from the character.
    if (c.unicode() < 0x80) {
      QTest::keyClick(entry, c.toLatin1());
    } else {
      // A letter that no key of the test's keyboard has, as an input
      // method types it: a key event that carries its text.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(entry, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(entry, &release);
    }
  }
}

void wheel(QWidget* widget, const QPoint& local, int delta, bool shift) {
  const QPoint global = widget->mapToGlobal(local);
  // A child lying over the point gets the event first, and Qt passes it on to the parents if it is
  // ignored. Without any widget of the application there, `widget` itself is the target.
  QWidget* target = QApplication::widgetAt(global);
  if (target == nullptr) target = widget;
  const QPointF target_local = target->mapFromGlobal(QPointF(global));
  // The pixel delta is left empty, so only the angle delta tells the turn; 120 is one notch of a
  // common mouse wheel.
  QWheelEvent event(target_local, QPointF(global), QPoint(), QPoint(0, delta), Qt::NoButton,
                    shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

void wheel(QWidget* widget, int delta, bool shift) {
  wheel(widget, widget->rect().center(), delta, shift);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

void pump(std::chrono::milliseconds time) {
  QTest::qWait(static_cast<int>(time.count()));
}

}  // namespace nuvelta::testing
