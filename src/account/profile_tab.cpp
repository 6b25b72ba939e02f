#include "app/nuvelta_app.h"

namespace nuvelta {

void NuveltaApp::setup_profile_tab() {}

void NuveltaApp::fetch_profile() {}

}  // namespace nuvelta
