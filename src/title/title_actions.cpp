#include "app/nuvelta_app.h"

namespace nuvelta {

void NuveltaApp::open_movie_details(const Json& /*movie*/) {}

void NuveltaApp::do_purchase_by_id(const Json& /*movie_id*/) {}

void NuveltaApp::do_stream_by_id(const Json& /*movie_id*/) {}

}  // namespace nuvelta
