/*
 * Computes the geometry of the hot rows and the direction of their sideways scrolling, from its
 * arguments alone. Tiles stand at a fixed step, so a tile's place follows from its index and a
 * column is found from x by one division.
 */
#include "hot/hot_layout.h"

namespace nuvelta {

int hot_tile_width(int poster_width) {
  // A poster 100 wide gives a tile of 100 + 12 + 2 = 114, and a step of 122.
  return poster_width + 2 * kHotTilePadding + 2 * kHotTileBorder;
}

int hot_tile_step(int poster_width) {
  return hot_tile_width(poster_width) + kHotTileMarginRight;
}

HotTileParts hot_tile_parts(int index, QSize poster, int title_height, int meta_height,
                            int description_height) {
  const int inset = kHotTileBorder + kHotTilePadding;
  const int left = index * hot_tile_step(poster.width());
  HotTileParts parts;
  parts.poster = QRect(left + inset, kHotTileMarginTop + inset, poster.width(), poster.height());
  // QRect's bottom is the last row inside it, so 1 is added to reach the first row below.
  parts.title = QRect(parts.poster.left(), parts.poster.bottom() + 1 + kHotTitleAbove,
                      poster.width(), title_height);
  parts.meta = QRect(parts.poster.left(), parts.title.bottom() + 1 + kHotTitleBelow, poster.width(),
                     meta_height);
  parts.description = QRect(parts.poster.left(), parts.meta.bottom() + 1 + kHotMetaBelow,
                            poster.width(), description_height);
  const int bottom = parts.description.bottom() + 1 + inset;
  parts.frame =
      QRect(left, kHotTileMarginTop, hot_tile_width(poster.width()), bottom - kHotTileMarginTop);
  return parts;
}

int hot_column_at(int x, int poster_width) {
  // Division truncates towards zero, so without this test a small negative x would land in column
  // 0. There is no upper limit; callers check it.
  if (x < 0) return -1;
  return x / hot_tile_step(poster_width);
}

int block_width(int total_width) {
  const int spare = total_width - kHotGap;
  // Whole numbers, rounding down also below zero.
  const int half = spare >= 0 ? spare / 2 : -((-spare + 1) / 2);
  return half > kHotMinBlockWidth ? half : kHotMinBlockWidth;
}

int hot_wheel_step(const WheelInput& event) {
  // The size of the delta does not count: 360 gives -1 just as 120 does.
  if (event.delta > 0) return -1;
  if (event.delta < 0) return 1;
  if (event.button == 4) return -1;
  if (event.button == 5) return 1;
  return 0;
}

}  // namespace nuvelta
