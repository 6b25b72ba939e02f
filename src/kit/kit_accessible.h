#pragma once

#include <QString>

class QWidget;

namespace nuvelta {

// A text as screen readers are given it: without direction controls, among
// them the marks that isolate the service's texts where they are painted,
// which speech would only stumble over.
QString spoken(const QString& text);

// Makes screen readers see the kit's frames and labels as a sighted person
// sees them:
// - a frame is a panel (or the role it was given) that holds its children;
//   a page of a stacked layout that lies covered behind the current one is
//   neither showing nor visible, and is none of its parent's children, so
//   that neither a walk of the tree nor hit-testing finds what it holds;
//   hit-testing finds the child on top;
// - a label is static text named by its text, spoken without direction
//   marks.
// Installed once; later calls do nothing.
void install_kit_accessibility();

// Tells screen readers that on a stacked layout the page `shown` has come
// to the front and `hidden` lies covered: the one is among its parent's
// children again and showing, the other no longer.
void announce_page_swap(QWidget* hidden, QWidget* shown);

}  // namespace nuvelta
