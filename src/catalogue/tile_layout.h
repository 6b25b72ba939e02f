#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace nuvelta {

// The width of a grid tile's poster and texts, from which the column count
// follows, and the outer padding of a tile on either side and above and below.
inline constexpr int kTileWidth = 210;
inline constexpr int kTileGapX = 8;
inline constexpr int kTileGapY = 8;

inline constexpr int kTilePadding = 10;  // inner padding of a tile, every side
inline constexpr int kTileBorderWidth = 1;
inline constexpr int kButtonGap = 5;    // space right of "SZCZEGÓŁY"
inline constexpr int kBadgeOffset = 8;  // badge corner from the poster's corner
inline constexpr int kMaxGridColumns = 8;

// The most lines a grid tile's texts take: every tile is as tall as one
// whose texts take all of them, and a longer text ends in "…" on its last
// line.
inline constexpr int kTileTitleLines = 2;
inline constexpr int kTileInfoLines = 1;
inline constexpr int kTileDescriptionLines = 3;

// On a short view a tile's poster shrinks, its aspect kept, down to this
// width at the least.
inline constexpr int kMinTileWidth = 32;

// The poster's height for a tile width: 1.42 times as high, rounded down.
int poster_height_for(int tile_width);

// Columns for a canvas `width` pixels wide: width div `step`, from 1 to 8.
int grid_column_count(int width, int step);

// Natural sizes of the parts of one tile.
struct TileMetrics {
  int poster_width = 210;
  int poster_height = 298;
  QSize title;  // wrapped text blocks
  QSize info;
  QSize description;
  QSize details_button;  // natural sizes, inner padding included
  QSize open_button;
  QSize badge;
};

// Where each part of a tile lies, in the coordinates of the grid.
struct TileParts {
  QRect frame;
  QRect poster;
  QRect badge;
  QRect title;
  QRect info;
  QRect description;
  QRect button_row;
  QRect details_button;
  QRect open_button;
};

QSize tile_natural_size(const TileMetrics& metrics);

// Lays the parts out top to bottom inside `frame`; the frame may be wider or
// narrower than its natural width, and taller than its natural height.
TileParts tile_parts(const TileMetrics& metrics, const QRect& frame);

enum class TileTarget { None, Details, Stream };

// What a click at `point` does: the frame, its padding and the poster open
// the details, "OTWÓRZ" plays; the texts, the badge and the button row's
// background do nothing.
TileTarget tile_target_at(const TileParts& parts, bool owned, const QPoint& point);

// Offsets of the right edges of grid slots that ask for `requested` pixels,
// the first `weighted` of them sharing spare width (or giving it up) equally,
// in `available` pixels.
std::vector<int> slot_edges(const std::vector<int>& requested, int weighted, int available);

}  // namespace nuvelta
