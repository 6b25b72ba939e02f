/*
 * Gives tests the input of a user and ways to wait for its effects. Clicks and keys go through
 * QTest, while enter, leave and wheel events are built here and sent synchronously, without moving
 * the real pointer.
 */
#include "support/ui.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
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
  // Typed keys are inserted into the text that is there, so the old text has to go first.
  entry->clear();
  QTest::keyClicks(entry, text);
}

void wheel(QWidget* widget, const QPoint& local, int delta, bool shift) {
  const QPoint global = widget->mapToGlobal(local);
  // A child or another window on top may lie under the point and gets the event first; the widget
  // itself is the fallback when none is found there.
  QWidget* target = QApplication::widgetAt(global);
  if (target == nullptr) target = widget;
  const QPointF target_local = target->mapFromGlobal(QPointF(global));
  // The delta is an angle in eighths of a degree, so 120 is one notch of a common mouse wheel.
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
