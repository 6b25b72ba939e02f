#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

#include "catalogue/catalogue_limits.h"
#include "kit/widgets.h"
#include "tiles/movie.h"

class QMenu;
class QTimer;

namespace nuvelta {

class ClickableLabel;
class FlatButton;
class ServiceGateway;
class WatchedEntry;

// The filter bar above the grid: the search field, whose text applies
// `kSearchDelay` after the last key is released, and the genre button with
// its menu of the catalogue's genres, whose choice applies at once. It only
// says when the filters have changed (`filters_changed`); the movies tab
// applies them.
class FilterBar : public PanelFrame {
  Q_OBJECT

 public:
  FilterBar(std::chrono::milliseconds search_delay, ServiceGateway& service,
            QWidget* parent = nullptr);

  // The search text and the chosen genre as the filters compare them.
  QString search_text() const;
  const QString& chosen_genre() const { return genre_var_; }
  // The entries of the genre menu: "Wszystkie", then the catalogue's genres.
  const QStringList& genre_options() const { return genre_options_; }

  // The controls in Tab order.
  std::vector<QWidget*> tab_order() const;
  void focus_search();

  // Rebuilds the genre menu from the catalogue's records; a chosen genre
  // that none of them has any more goes back to "Wszystkie".
  void update_genre_filter(const std::vector<MovieRef>& records);

 signals:
  void filters_changed();

 private:
  void schedule_apply_filters();
  void set_genre(const QString& value);
  void show_genre(const QString& genre);
  void fill_genre_menu();
  // Makes the genre button wide enough for "Wszystkie" beside its arrow.
  void fit_genre_button();
  void open_genre_menu();
  void genre_menu_closed();

  std::chrono::milliseconds search_delay_;
  ServiceGateway& service_;
  QString genre_var_;
  QStringList genre_options_;
  PanelFrame* search_box_ = nullptr;
  WatchedEntry* search_entry_ = nullptr;
  PanelFrame* genre_box_ = nullptr;
  FlatButton* genre_button_ = nullptr;
  ClickableLabel* arrow_label_ = nullptr;
  QMenu* genre_menu_ = nullptr;
  // The search delay, restarted by every key release.
  QTimer* search_delay_timer_ = nullptr;
};

}  // namespace nuvelta
