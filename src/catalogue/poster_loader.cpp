#include "app/nuvelta_app.h"

namespace nuvelta {

void NuveltaApp::load_custom_thumbnail_async(const QString& /*image_url*/,
                                             PosterTarget* /*target_label*/,
                                             const Json& /*movie_id*/, int /*width*/,
                                             int /*height*/) {
  // Posters are not downloaded yet: the place keeps its placeholder text.
}

}  // namespace nuvelta
