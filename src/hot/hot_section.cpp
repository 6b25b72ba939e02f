#include "app/nuvelta_app.h"
#include "app/theme.h"
#include "app/widgets.h"

namespace nuvelta {

void NuveltaApp::build_hot_section() {
  // The section's area; it is placed above the grid only while somebody is
  // logged in, and starts hidden.
  hot_wrapper = new PanelFrame(BG_MAIN, tab_movies);
  hot_wrapper->hide();
}

void NuveltaApp::update_hot_visibility() {}

void NuveltaApp::fetch_hot() {}

void NuveltaApp::update_hot_responsive_layout() {}

void NuveltaApp::_on_shift_mousewheel(const WheelInput& /*event*/) {}

}  // namespace nuvelta
