#pragma once

#include <QMargins>
#include <QPointer>

#include <chrono>
#include <optional>
#include <vector>

#include "catalogue/catalogue_feed.h"
#include "catalogue/catalogue_limits.h"
#include "catalogue/filter_bar.h"
#include "catalogue/filters.h"
#include "kit/widgets.h"
#include "tiles/wheel.h"

class QKeyEvent;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace nuvelta {

class Dialogs;
class MovieGrid;
class NearPosters;
class PaintedTile;
class ServiceGateway;
class Session;
class TileView;

struct CatalogueOptions {
  std::chrono::milliseconds search_delay = kSearchDelay;
  std::chrono::milliseconds load_more_delay = kLoadMoreDelay;
};

// The movies tab: the filter bar, a place above the grid for a section of
// another feature, the grid of the catalogue's tiles and the status line
// under it. The catalogue is fetched page by page (CatalogueFeed): page 1
// as soon as the grid is first laid out, further pages while the end of the
// grid is near the view, whether the user scrolls by the wheel or by keys.
// A tile's details and its "OTWÓRZ" are only asked for (`details_requested`,
// `stream_requested`); the title actions carry them out.
class MoviesTab : public PanelFrame {
  Q_OBJECT

 public:
  MoviesTab(CatalogueOptions options, ServiceGateway& service, const Session& session,
            Dialogs& dialogs, NearPosters& posters, QWidget* parent = nullptr);
  ~MoviesTab() override;

  // The section shown above the grid while `show_section_above_grid` says
  // so, with `padding` around it.
  void set_section_above_grid(QWidget* section, const QMargins& padding);
  // True while the section is placed, above the grid's view or at the top
  // of what it scrolls, whether or not it is on the screen.
  bool section_above_grid_placed() const;
  // True while the section scrolls with the grid: the window is too short
  // for a whole tile below it.
  bool section_scrolls_with_grid() const;

  // The catalogue as fetched so far, and the records that pass the filters,
  // which the grid shows.
  const CatalogueFeed& feed() const { return feed_; }
  const std::vector<MovieRef>& filtered_movies() const { return filtered_movies_; }
  // Whether the delayed fetch of the next page is armed.
  bool delayed_fetch_armed() const;

  // The controls in Tab order, with those of `above_grid` between the filter
  // bar and the grid.
  std::vector<QWidget*> tab_order(const std::vector<QWidget*>& above_grid) const;
  void focus_search();

  // Places the section above the grid, or takes it out of the layout.
  void show_section_above_grid(bool shown);
  // Every record and tile goes, and page 1 is fetched anew.
  void start_over();
  // Applies the search and the genre, which rebuilds the grid.
  void apply_filters();

 signals:
  void details_requested(const nuvelta::Json& movie);
  void stream_requested(const nuvelta::Json& movie_id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fetch_movies(bool next_page, bool reset);
  // Gives a tile just made its poster address, or its text when it has none.
  void give_poster(PaintedTile* tile);
  int get_movie_grid_columns() const;
  void rebuild_movie_grid();
  void on_frame_configure();
  void on_canvas_configure();
  void trigger_load_check();
  void check_load_more();
  void request_load_more();
  // The body of the delayed fetch of the next page.
  void delayed_load_more();
  void on_mousewheel(const WheelInput& event);
  // The catalogue's scroll keys; true when `event` was one of them.
  bool on_catalogue_key(const QKeyEvent& event);
  void set_status(const QString& text);
  // Puts the section where it belongs: in the tab above the grid's view, or,
  // when that would leave the view less than a whole tile's height, at the
  // top of what the view scrolls.
  void place_section();
  // Scrolls the grid's view so that `widget`, which has the keyboard focus,
  // is seen.
  void reveal_focus(QWidget* widget);

  CatalogueOptions options_;
  ServiceGateway& service_;
  const Session& session_;
  Dialogs& dialogs_;
  NearPosters& posters_;

  CatalogueFeed feed_;
  std::vector<MovieRef> filtered_movies_;
  // The filter keys of the records, kept in step with them by `apply_filters`.
  CatalogueIndex catalogue_index_;
  // The grid's column count, set by its first resize; unset until then.
  std::optional<int> current_cols_;
  // The one timer of the delayed fetch of the next page.
  QTimer* load_more_timer_ = nullptr;
  // Its body came due during an exchange and waits for it to end.
  bool load_more_held_ = false;
  // The box of a failed catalogue fetch is open.
  bool catalogue_box_open_ = false;

  QVBoxLayout* tab_rows_ = nullptr;
  FilterBar* filter_bar_ = nullptr;
  QPointer<QWidget> section_above_grid_;
  QMargins section_padding_;
  bool section_shown_ = false;
  // What the grid's view scrolls: the section when it scrolls too, then the
  // grid.
  QWidget* grid_page_ = nullptr;
  QVBoxLayout* page_rows_ = nullptr;
  PanelFrame* movies_container_ = nullptr;
  TileView* grid_view_ = nullptr;
  MovieGrid* grid_ = nullptr;
  QLabel* loading_label_ = nullptr;
};

}  // namespace nuvelta
