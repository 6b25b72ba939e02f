#pragma once

#include <QPoint>
#include <QString>

#include <chrono>
#include <functional>

class QLineEdit;
class QWidget;

namespace nuvelta::testing {

// A left click at `local` in `widget`, or at its centre.
void click(QWidget* widget);
void click_at(QWidget* widget, const QPoint& local);
// Moves the pointer into and out of a widget, as enter and leave events.
void hover(QWidget* widget);
void unhover(QWidget* widget);
// Replaces the entry's text by typing it with the entry focused.
void type_into(QLineEdit* entry, const QString& text);
// A vertical wheel event at `local` in `widget`, delivered as the toolkit
// delivers one: to the widget under the pointer first.
void wheel(QWidget* widget, const QPoint& local, int delta, bool shift = false);
void wheel(QWidget* widget, int delta, bool shift = false);

// Runs the event loop until `done` holds or `limit` passes; true when it holds.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));
// Runs the event loop for `time`.
void pump(std::chrono::milliseconds time);

}  // namespace nuvelta::testing
