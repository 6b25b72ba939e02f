#pragma once

#include <QColor>

class QWidget;

namespace nuvelta {

class PanelFrame;

// The logo "NUV►LTA": three labels side by side without gaps, "NUV" and
// "LTA" in bold `text_points`, the amber "►" in `mark_points`, on
// `background`. Screen readers see one picture named "Nuvelta".
PanelFrame* make_logo(const QColor& background, int text_points, int mark_points,
                      QWidget* parent);

}  // namespace nuvelta
