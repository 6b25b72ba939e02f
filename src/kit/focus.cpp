#include "kit/focus.h"

#include <QApplication>
#include <QScrollArea>
#include <QStackedLayout>

namespace nuvelta {

namespace {

bool covered_below(const QWidget* widget, const QWidget* scope) {
  for (const QWidget* walk = widget; walk != nullptr && walk != scope;
       walk = walk->parentWidget()) {
    const QWidget* parent = walk->parentWidget();
    if (parent == nullptr) break;
    if (const auto* stack = qobject_cast<const QStackedLayout*>(parent->layout());
        stack != nullptr && stack->indexOf(const_cast<QWidget*>(walk)) >= 0 &&
        stack->currentWidget() != walk) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_covered(const QWidget* widget) {
  return covered_below(widget, nullptr);
}

FocusScopeFrame::FocusScopeFrame(const QColor& background, QWidget* parent)
    : PanelFrame(background, parent) {}

bool FocusScopeFrame::covered(const QWidget* widget) const {
  return covered_below(widget, this);
}

bool FocusScopeFrame::enter_front_page() {
  // The first control of the page in front, in Tab order.
  for (QWidget* candidate = nextInFocusChain(); candidate != nullptr && candidate != this;
       candidate = candidate->nextInFocusChain()) {
    if (!tab_stop(candidate) || !on_front_page(candidate)) continue;
    candidate->setFocus(Qt::TabFocusReason);
    return true;
  }
  return false;
}

bool FocusScopeFrame::on_front_page(const QWidget* widget) const {
  for (const QWidget* walk = widget; walk != nullptr && walk != this;
       walk = walk->parentWidget()) {
    const QWidget* parent = walk->parentWidget();
    if (parent == nullptr) break;
    if (const auto* stack = qobject_cast<const QStackedLayout*>(parent->layout());
        stack != nullptr && stack->currentWidget() == walk) {
      return true;
    }
  }
  return false;
}

bool FocusScopeFrame::tab_stop(const QWidget* widget) const {
  // Widgets outside the frame are no stops, so Tab wraps around inside it.
  return widget != nullptr && widget != this && isAncestorOf(widget) &&
         (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr &&
         widget->isEnabled() && widget->isVisibleTo(window()) && !covered(widget);
}

bool FocusScopeFrame::focusNextPrevChild(bool next) {
  QWidget* start = QApplication::focusWidget();
  if (start == nullptr || start->window() != window()) return PanelFrame::focusNextPrevChild(next);
  if (start == this && next && enter_front_page()) return true;
  QWidget* candidate = start;
  // The focus chain is a ring through every widget of the window.
  for (;;) {
    candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
    if (candidate == nullptr || candidate == start) return false;
    if (tab_stop(candidate)) {
      candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      // A scroll area brings what Tab reaches into view only when Tab
      // started inside it; what came from outside and lies out of view
      // (what took the focus may have shown it already) is brought too.
      for (QWidget* up = candidate->parentWidget(); up != nullptr && up != this;
           up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (area == nullptr || area->isAncestorOf(start)) continue;
        const QRect shown(candidate->mapTo(area->viewport(), QPoint()), candidate->size());
        if (!area->viewport()->rect().contains(shown)) area->ensureWidgetVisible(candidate, 0, 0);
      }
      return true;
    }
  }
}

}  // namespace nuvelta
