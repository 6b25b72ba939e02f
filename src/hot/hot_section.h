#pragma once

#include <chrono>
#include <vector>

#include "hot/hot_layout.h"
#include "kit/widgets.h"
#include "tiles/movie.h"
#include "tiles/wheel.h"

class QGridLayout;

namespace nuvelta {

class ClickableLabel;
class HotBlock;
class HotOuterArea;
class HotRow;
class NearPosters;
class ServiceGateway;
class TileView;

// The two hot lists, in the service's order.
struct HotData {
  std::vector<MovieRef> most_watched;
  std::vector<MovieRef> trending;
};

struct HotOptions {
  // The delay of the section's layout pass.
  std::chrono::milliseconds layout_delay = kHotLayoutDelay;
};

// The hot section: two rows of highlighted titles side by side, "🔥 Oglądane"
// (most watched) and "📈 Trending", each in a column block; the blocks share
// the width equally. It is shown above the grid while somebody is logged in;
// it starts hidden. A click or Enter on a tile asks for its details; Shift
// and the wheel scroll the row under the pointer sideways.
class HotSection : public PanelFrame {
  Q_OBJECT

 public:
  HotSection(HotOptions options, ServiceGateway& service, NearPosters& posters,
             QWidget* parent = nullptr);

  // Where the section lies in the movies tab while it is placed.
  static QMargins placement_padding();
  // The rows in Tab order.
  std::vector<QWidget*> tab_order() const;
  // The two lists as last fetched.
  const HotData& lists() const { return hot_data_; }

  // Fetches both lists and draws both rows anew.
  void fetch_hot();

 signals:
  void details_requested(const nuvelta::MovieRef& movie);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render_hot_sections();
  void create_hot_tile(HotRow* row, const MovieRef& movie, int index, std::string_view stat_key);
  // Fits the two blocks to the section's width.
  void update_hot_responsive_layout();
  // The layout pass after `options_.layout_delay`.
  void schedule_layout_pass();
  void on_shift_mousewheel(const WheelInput& event);

  HotOptions options_;
  ServiceGateway& service_;
  NearPosters& posters_;
  HotData hot_data_;
  HotOuterArea* outer_area_ = nullptr;
  PanelFrame* outer_frame_ = nullptr;
  QGridLayout* columns_ = nullptr;
  HotBlock* blocks_[2] = {};
  TileView* views_[2] = {};
  HotRow* rows_[2] = {};
};

}  // namespace nuvelta
