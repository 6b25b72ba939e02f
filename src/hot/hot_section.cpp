#include "hot/hot_section.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QTimer>
#include <QWheelEvent>

#include <exception>

#include "hot/hot_lists.h"
#include "hot/hot_row.h"
#include "hot/hot_texts.h"
#include "kit/theme.h"
#include "service/json_text.h"
#include "service/reply.h"
#include "service/service_gateway.h"
#include "tiles/near_posters.h"
#include "tiles/tile_view.h"

namespace nuvelta {

HotSection::HotSection(HotOptions options, ServiceGateway& service, NearPosters& posters,
                       QWidget* parent)
    : PanelFrame(BG_MAIN, parent), options_(options), service_(service), posters_(posters) {
  setObjectName(QStringLiteral("hot_wrapper"));
  // Placed above the grid only while somebody is logged in.
  hide();
  auto* wrapper_rows = bare_layout<QVBoxLayout>(this);

  outer_area_ = new HotOuterArea(this);
  outer_area_->setObjectName(QStringLiteral("hot_outer_canvas"));
  wrapper_rows->addWidget(outer_area_);

  outer_frame_ = new PanelFrame(BG_MAIN);
  outer_frame_->setObjectName(QStringLiteral("hot_outer_frame"));
  columns_ = new QGridLayout(outer_frame_);
  columns_->setContentsMargins(0, 0, 0, 0);
  columns_->setSpacing(0);
  columns_->setHorizontalSpacing(kHotGap);  // the gap right of the first block

  struct RowBlock {
    QString title;
    QString accessible_name;
    const char* names[4];
  };
  const RowBlock row_blocks[2] = {
      {QStringLiteral("🔥 Oglądane"),
       QStringLiteral("Oglądane"),
       {"hot_col_1", "hot_title_1", "hot_canvas_1", "hot_frame_1"}},
      {QStringLiteral("📈 Trending"),
       QStringLiteral("Trending"),
       {"hot_col_2", "hot_title_2", "hot_canvas_2", "hot_frame_2"}},
  };
  for (int column = 0; column < 2; ++column) {
    const RowBlock& wanted = row_blocks[column];
    auto* block = new HotBlock(outer_frame_);
    block->setObjectName(QString::fromLatin1(wanted.names[0]));
    auto* rows = bare_layout<QVBoxLayout>(block);
    auto* title = new ClickableLabel(wanted.title, block);
    title->setObjectName(QString::fromLatin1(wanted.names[1]));
    title->setFont(helvetica(10, true));
    title->set_colors(TEXT_LIGHT, BG_MAIN);
    pack(rows, title, {QMargins(0, 0, 0, 6), Qt::AlignLeft});
    auto* view = new TileView(Qt::Horizontal, block);
    view->setObjectName(QString::fromLatin1(wanted.names[2]));
    view->setFixedHeight(kHotRowHeight);
    view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    view->set_preferred_size(QSize(kHotMinBlockWidth, kHotRowHeight));
    rows->addWidget(view);
    rows->addStretch(1);
    auto* row = new HotRow(QSize(kHotTileWidth, kHotTileHeight));
    row->setObjectName(QString::fromLatin1(wanted.names[3]));
    row->setAccessibleName(wanted.accessible_name);
    view->set_strip(row);
    connect(row, &HotRow::details_requested, this, &HotSection::details_requested);
    columns_->addWidget(block, 0, column);
    columns_->setColumnStretch(column, 1);
    blocks_[column] = block;
    views_[column] = view;
    rows_[column] = row;
    posters_.watch(view, row);
  }

  outer_area_->set_content(outer_frame_);
  connect(outer_area_, &HotOuterArea::configured, this, [this] {
    update_hot_responsive_layout();
    posters_.queue();
  });

  // Shift and the wheel are watched for every widget of every window.
  qApp->installEventFilter(this);
  schedule_layout_pass();
}

QMargins HotSection::placement_padding() {
  return {20, 0, 20, 10};
}

std::vector<QWidget*> HotSection::tab_order() const {
  return {rows_[0], rows_[1]};
}

void HotSection::schedule_layout_pass() {
  QTimer::singleShot(options_.layout_delay, this, [this] {
    if (service_.hold([this] { update_hot_responsive_layout(); })) return;
    update_hot_responsive_layout();
  });
}

void HotSection::fetch_hot() {
  if (service_.hold([this] { fetch_hot(); })) return;
  std::optional<Json> reply = service_.call("get_hot");
  if (!is_success(reply)) {
    service_.log(std::string(kHotFetchFailedLine));
    return;
  }
  // The reply is read whole before anything changes: one that cannot be
  // read leaves both rows as they were.
  const HotReading reading = read_hot_reply(*reply);
  if (reading.fault != HotReading::Fault::None) {
    service_.log(hot_refused_line(reading));
    return;
  }
  // The records are moved out of the reply, which is ours alone, so that
  // long lists are held once and not twice while the rows are drawn.
  const auto records = [](const Json* list) {
    std::vector<MovieRef> movies;
    if (list == nullptr) return movies;
    auto& entries = const_cast<Json&>(*list);
    movies.reserve(entries.size());
    for (Json& record : entries) movies.push_back(make_movie(std::move(record)));
    return movies;
  };
  hot_data_ = HotData{records(reading.most_watched), records(reading.trending)};
  reply.reset();
  render_hot_sections();
}

void HotSection::render_hot_sections() {
  rows_[0]->clear_tiles();
  rows_[1]->clear_tiles();
  for (std::size_t i = 0; i < hot_data_.most_watched.size(); ++i) {
    create_hot_tile(rows_[0], hot_data_.most_watched[i], static_cast<int>(i), "plays");
  }
  for (std::size_t i = 0; i < hot_data_.trending.size(); ++i) {
    create_hot_tile(rows_[1], hot_data_.trending[i], static_cast<int>(i), "views");
  }
  views_[0]->update_scroll_region();
  views_[1]->update_scroll_region();
  schedule_layout_pass();
}

void HotSection::create_hot_tile(HotRow* row, const MovieRef& movie, int index,
                                 std::string_view stat_key) {
  if (!movie) return;
  PaintedTile* tile = row->add_tile(movie, index, hot_tile_texts(movie->json(), stat_key));
  const std::optional<QString> poster_url =
      service_.media_url(find_member(movie->json(), "poster_url"));
  if (poster_url) {
    // Asked for once the tile is near the view.
    tile->set_poster_url(*poster_url);
    posters_.queue();
  } else {
    tile->show_poster_text(QStringLiteral("Brak"));
  }
}

void HotSection::update_hot_responsive_layout() {
  try {
    const int total_width = outer_area_->laid_out_width();
    if (total_width <= 1) return;
    const int preferred = block_width(total_width);
    // The held frame is exactly as wide as the outer area; its grid gives
    // both columns equal weight, and the blocks ignore what their contents
    // ask for, so they are equally wide with the gap between them.
    outer_area_->set_content_width(total_width);
    columns_->setColumnStretch(0, 1);
    columns_->setColumnStretch(1, 1);
    for (int column = 0; column < 2; ++column) {
      blocks_[column]->set_preferred_width(preferred);
      views_[column]->set_preferred_size(QSize(preferred, kHotRowHeight));
    }
  } catch (const std::exception& error) {
    service_.log("Błąd update_hot_responsive_layout: " + std::string(error.what()));
  }
}

bool HotSection::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
  auto* wheel = static_cast<QWheelEvent*>(event);
  if ((wheel->modifiers() & Qt::ShiftModifier) == 0) return false;
  const QPoint global = wheel->globalPosition().toPoint();
  // A wheel event travels up from the widget under the pointer to its
  // parents; it is handled once, on its first stop.
  if (static_cast<QWidget*>(watched) != QApplication::widgetAt(global)) return false;
  WheelInput input;
  input.global_pos = global;
  input.shift = true;
  input.delta = wheel->angleDelta().y();
  if (input.delta == 0) input.delta = wheel->angleDelta().x();
  if (input.delta == 0) return false;
  on_shift_mousewheel(input);
  return false;
}

void HotSection::on_shift_mousewheel(const WheelInput& event) {
  QWidget* widget = QApplication::widgetAt(event.global_pos);
  if (widget == nullptr) return;
  TileView* target = nullptr;
  for (QWidget* walk = widget; walk != nullptr && target == nullptr; walk = walk->parentWidget()) {
    for (int column = 0; column < 2; ++column) {
      if (walk == views_[column] || walk == rows_[column]) target = views_[column];
    }
  }
  if (target == nullptr) return;
  if (const int step = hot_wheel_step(event); step != 0) target->scroll_units(step * 2);
}

}  // namespace nuvelta
