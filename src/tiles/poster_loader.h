#pragma once

#include <QSize>
#include <QString>

#include "service/json.h"

namespace nuvelta {

class PosterTarget;

// Fetches a poster in the background for a place that shows it: the result
// comes to `target` on the UI thread, unless the place has let the request
// go or is gone by then. `logical_size` is the poster's size on the screen;
// the picture is made at the place's device pixel ratio. The id of the
// record names the poster in the console line of a failure.
class PosterLoader {
 public:
  virtual ~PosterLoader() = default;
  virtual void load_poster(const QString& url, PosterTarget& target, const Json& movie_id,
                           QSize logical_size) = 0;
};

}  // namespace nuvelta
