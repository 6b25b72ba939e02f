#pragma once

// Every time limit and delay of the client, each defined beside the part
// that keeps it: the exchanges with the service and the wait cursor, the
// search delay, the delayed fetch of the next page and the poster
// downloads, and the hot section's layout pass. The program always runs
// with these; tests shorten them through AppOptions.
#include "catalogue/catalogue_limits.h"
#include "hot/hot_layout.h"
#include "service/service_limits.h"
