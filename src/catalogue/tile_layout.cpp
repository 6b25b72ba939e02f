/*
 * Works out where grid tiles and their parts lie, in integer arithmetic with no state kept between
 * calls. A tile's natural size follows from its measured parts, and slot widths are stretched or
 * shrunk to the space at hand. The parts are laid out top to bottom inside the frame the tile
 * gets, and a click is then tested against those same rectangles. The vertical gaps in the natural
 * size and in the layout are the same numbers, so they have to change together.
 */
#include "catalogue/tile_layout.h"

#include <algorithm>

namespace nuvelta {

int poster_height_for(int tile_width) {
  // Multiplying before dividing loses the fraction once, at the end: 210 * 142 is 29820, which
  // gives 298.
  return tile_width * 142 / 100;
}

int grid_column_count(int width, int step) {
  // A step of zero or less cannot be divided by, so a fixed count is used.
  if (step <= 0) return 3;
  return std::clamp(width / step, 1, kMaxGridColumns);
}

QSize tile_natural_size(const TileMetrics& m) {
  const int edge = 2 * (kTilePadding + kTileBorderWidth);
  const int buttons_width = m.details_button.width() + kButtonGap + m.open_button.width();
  const int width = std::max(
      {m.poster_width, m.title.width(), m.info.width(), m.description.width(), buttons_width});
  const int buttons_height = std::max(m.details_button.height(), m.open_button.height());
  const int height = m.poster_height + 8 + m.title.height() + 4 + m.info.height() + 6 +
                     m.description.height() + 10 + buttons_height;
  return {width + edge, height + edge};
}

TileParts tile_parts(const TileMetrics& m, const QRect& frame) {
  TileParts parts;
  parts.frame = frame;
  const int inset = kTilePadding + kTileBorderWidth;
  const int x = frame.x() + inset;
  // A frame narrower than its two insets gives parts of zero width, not negative.
  const int width = std::max(0, frame.width() - 2 * inset);
  int y = frame.y() + inset;

  // Heights come from the metrics and not from the frame, so spare height stays empty below the
  // button row.
  parts.poster = QRect(x, y, width, m.poster_height);
  y += m.poster_height + 8;
  parts.title = QRect(x, y, width, m.title.height());
  y += m.title.height() + 4;
  parts.info = QRect(x, y, width, m.info.height());
  y += m.info.height() + 6;
  parts.description = QRect(x, y, width, m.description.height());
  y += m.description.height() + 10;
  const int row_height = std::max(m.details_button.height(), m.open_button.height());
  parts.button_row = QRect(x, y, width, row_height);

  // Both buttons stretch and share the row's spare width equally; a row that
  // is too narrow gives the first its width and the second what is left.
  const int natural = m.details_button.width() + kButtonGap + m.open_button.width();
  int details_width = 0;
  int open_width = 0;
  if (width >= natural) {
    // With a width of 210 and buttons of 100 and 90, natural is 195 and spare 15: the buttons get
    // 107 and 98, and with the gap of 5 they fill the 210 exactly.
    const int spare = width - natural;
    details_width = m.details_button.width() + spare / 2;
    open_width = m.open_button.width() + (spare - spare / 2);
  } else {
    details_width = std::min(m.details_button.width(), width);
    // In a width of 150 the same buttons get 100 and 45. The outer max gives zero when the first
    // button leaves no room for the gap.
    open_width = std::max(0, std::min(m.open_button.width(), width - details_width - kButtonGap));
  }
  parts.details_button = QRect(x, y, details_width, row_height);
  parts.open_button = QRect(x + details_width + kButtonGap, y, open_width, row_height);
  parts.badge = QRect(parts.poster.x() + kBadgeOffset, parts.poster.y() + kBadgeOffset,
                      m.badge.width(), m.badge.height());
  return parts;
}

// The first match wins, so the order counts: the buttons lie inside the button row and the badge
// lies over the poster. The badge blocks a click only on an owned tile; otherwise the point falls
// through to the poster beneath.
TileTarget tile_target_at(const TileParts& parts, bool owned, const QPoint& point) {
  if (!parts.frame.contains(point)) return TileTarget::None;
  if (parts.details_button.contains(point)) return TileTarget::Details;
  if (parts.open_button.contains(point)) return TileTarget::Stream;
  if (parts.button_row.contains(point)) return TileTarget::None;
  if (owned && parts.badge.contains(point)) return TileTarget::None;
  if (parts.title.contains(point) || parts.info.contains(point) ||
      parts.description.contains(point)) {
    return TileTarget::None;
  }
  return TileTarget::Details;
}

std::vector<int> slot_edges(const std::vector<int>& requested, int weighted, int available) {
  const int slot_count = static_cast<int>(requested.size());
  std::vector<int> edges(requested.size());
  int total = 0;
  for (int i = 0; i < slot_count; ++i) {
    total += requested[static_cast<std::size_t>(i)];
    edges[static_cast<std::size_t>(i)] = total;
  }
  const int weighted_slots = std::clamp(weighted, 0, slot_count);
  int diff = available - total;
  // With no slot to stretch or shrink, the requested edges stand even if they miss the available
  // width.
  if (weighted_slots == 0 || diff == 0) return edges;

  if (diff > 0) {
    // Spread cumulatively so that rounding never adds up.
    for (int i = 0; i < slot_count; ++i) {
      // The weight stops growing after the last weighted slot, so later slots shift without
      // changing size. A spare 10 over three weighted slots moves the edges by 3, 6 and 10.
      const int weight = std::min(i + 1, weighted_slots);
      edges[static_cast<std::size_t>(i)] += diff * weight / weighted_slots;
    }
    return edges;
  }

  // Shrink the weighted slot_count equally, none below zero.
  while (diff < 0) {
    std::vector<int> sizes(requested.size());
    int previous = 0;
    for (int i = 0; i < slot_count; ++i) {
      sizes[static_cast<std::size_t>(i)] = edges[static_cast<std::size_t>(i)] - previous;
      previous = edges[static_cast<std::size_t>(i)];
    }
    int shrinkable = 0;
    for (int i = 0; i < weighted_slots; ++i) {
      if (sizes[static_cast<std::size_t>(i)] > 0) ++shrinkable;
    }
    // The weighted slots are used up, so the edges stay beyond the available width.
    if (shrinkable == 0) break;
    int step = diff;
    for (int i = 0; i < weighted_slots; ++i) {
      const int size = sizes[static_cast<std::size_t>(i)];
      // The values are negative, so max picks the smallest cut: the round ends when the smallest
      // slot still open reaches zero.
      if (size > 0) step = std::max(step, -size * shrinkable);
    }
    int taken = 0;
    int counted = 0;
    for (int i = 0; i < slot_count; ++i) {
      if (i < weighted_slots && sizes[static_cast<std::size_t>(i)] > 0) {
        ++counted;
        taken = step * counted / shrinkable;
      }
      edges[static_cast<std::size_t>(i)] += taken;
    }
    if (step == 0) break;
    diff -= step;
  }
  return edges;
}

}  // namespace nuvelta
