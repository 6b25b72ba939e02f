#pragma once

#include <QSize>
#include <QWidget>

#include "service/json.h"
#include "service/json_text.h"

class QTextEdit;

namespace nuvelta {

class FlatButton;
class PanelFrame;
class PosterLabel;
class WrappedText;

// The window of one title: its poster, title, facts, description and its two
// actions. It is built once from the record and the owned state of the
// moment and never changes afterwards; it is deleted when it is closed.
// Its buttons only ask: the application carries the actions out.
// The window's own size where the screen has room for it.
inline constexpr QSize kDetailsWindowSize{720, 860};

// Screen readers see the window as a dialog named by its title, and its
// heading as a heading. Installed once; later calls do nothing.
void install_details_accessibility();

class MovieDetailsWindow : public QWidget {
  Q_OBJECT

 public:
  // The buy button's state follows from whether the record's id is in
  // `owned_movie_ids` now.
  MovieDetailsWindow(const Json& movie, const IdSet& owned_movie_ids, QWidget* parent);

  PosterLabel* poster_label() const { return poster_label_; }
  const Json& movie_id() const { return movie_id_; }

 signals:
  // The buy button of a title that is not owned was clicked.
  void purchase_requested(const nuvelta::Json& movie_id);
  // The open button was clicked.
  void stream_requested(const nuvelta::Json& movie_id);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Json movie_id_;
  PanelFrame* poster_holder_ = nullptr;
  PosterLabel* poster_label_ = nullptr;
  WrappedText* heading_ = nullptr;
  WrappedText* meta_ = nullptr;
  FlatButton* buy_button_ = nullptr;
  FlatButton* open_button_ = nullptr;
  PanelFrame* description_box_ = nullptr;
  QTextEdit* description_text_ = nullptr;
};

}  // namespace nuvelta
