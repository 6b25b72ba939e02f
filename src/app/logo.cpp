/*
 * Assembles the logo as labels in one row of a panel, all on the panel's own background, and
 * returns the panel with `parent` as its Qt owner.
 */
#include "app/logo.h"

#include <QBoxLayout>

#include "kit/theme.h"
#include "kit/widgets.h"

namespace nuvelta {

PanelFrame* make_logo(const QColor& background, int text_points, int mark_points,
                      QWidget* parent) {
  auto* logo = new PanelFrame(background, parent);
  // Read as its parts, it would be "NUV ► LTA".
  logo->set_accessible_role(QAccessible::Graphic);
  logo->set_accessible_whole(true);
  logo->setAccessibleName(QStringLiteral("Nuvelta"));
  auto* row = bare_layout<QHBoxLayout>(logo);
  // Each call appends to the row, so the order of the calls below is the order of the parts. The
  // labels are children of `logo` and are deleted with it.
  const auto add_part = [&](const QString& text, const QFont& font, const QColor& color) {
    auto* part = new ClickableLabel(text, logo);
    part->setFont(font);
    part->set_colors(color, background);
    row->addWidget(part);
  };
  add_part(QStringLiteral("NUV"), helvetica(text_points, true), TEXT_LIGHT);
  add_part(QStringLiteral("►"), helvetica(mark_points), ACCENT_AMBER);
  add_part(QStringLiteral("LTA"), helvetica(text_points, true), TEXT_LIGHT);
  return logo;
}

}  // namespace nuvelta
