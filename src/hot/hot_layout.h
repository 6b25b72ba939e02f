#pragma once

#include <QRect>
#include <QSize>

#include <chrono>

#include "tiles/wheel.h"

namespace nuvelta {

// The delay of the hot section's layout pass, after the section is built
// and after its rows are drawn.
inline constexpr std::chrono::milliseconds kHotLayoutDelay{100};

// Sizes of the hot section, in pixels.
inline constexpr int kHotOuterHeight = 215;  // the area that holds both rows
inline constexpr int kHotRowHeight = 170;    // a row area; nothing below it shows
inline constexpr int kHotGap = 20;           // between the two column blocks
inline constexpr int kHotMinBlockWidth = 320;
inline constexpr int kHotTileWidth = 84;    // a tile's poster, and the tile's texts
inline constexpr int kHotTileHeight = 118;  // a tile's poster
inline constexpr int kHotTilePadding = 6;  // inner padding of a tile, every side
inline constexpr int kHotTileBorder = 1;
inline constexpr int kHotTileMarginTop = 4;    // above a tile (and below it)
inline constexpr int kHotTileMarginRight = 8;  // between neighbouring tiles
inline constexpr int kHotTitleAbove = 6;
inline constexpr int kHotTitleBelow = 2;
inline constexpr int kHotMetaBelow = 3;

// A tile is as wide as its poster area plus padding and border: its texts
// wrap at the poster's width and break a word that is wider.
int hot_tile_width(int poster_width);
// From the left edge of one tile to that of the next.
int hot_tile_step(int poster_width);

// Where the parts of the tile at `index` of a row lie, in the row frame's
// coordinates, for texts of the given heights.
struct HotTileParts {
  QRect frame;
  QRect poster;
  QRect title;
  QRect meta;
  QRect description;
};
HotTileParts hot_tile_parts(int index, QSize poster, int title_height, int meta_height,
                            int description_height);

// The index of the tile whose column holds `x` (the tile or the gap to its
// right), or -1 left of the first.
int hot_column_at(int x, int poster_width);

// The preferred width of each column block for an outer area `total_width`
// pixels wide: half of what the gap leaves, at least 320.
int block_width(int total_width);

// The sideways step of Shift and the wheel: -1 towards the first tile for a
// positive delta or button 4, +1 towards the last for a negative delta or
// button 5, 0 otherwise. The delta goes first.
int hot_wheel_step(const WheelInput& event);

}  // namespace nuvelta
