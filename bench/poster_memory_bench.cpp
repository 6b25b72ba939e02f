// What hostile posters and very long lists cost the client in memory, on a
// shown window against a scriptable service on loopback. Run headless, one
// case a process, so that each starts from the same size:
//   for b in BombMix GifFrames HiddenCosts HugePage/20000 HugePage/100000 HugeHotLists
//   HeldWheelTurns HugePurchaseList HugeDescription DescriptionLayout; do (one line)
//     build/release/bench/nuvelta_poster_memory_bench --benchmark_filter=$b; done
//
// BM_BombMix: progressive 4:4:4 JPEGs of 7000 x 7000 with hundreds of scans,
// PNGs and lossless WebPs of 7000 x 7000 (each a few hundred kilobytes at
// most), and progressive JPEGs just within a poster's maximum, all asked for
// at once. Reports the resident size before, at the peak and 10 s after the
// burst (targets: peak under 600 MiB, settled within 150 MiB of before).
//
// BM_GifFrames: 51 GIFs with a 1 x 1 screen and a 7000 x 7000 first frame.
// BM_HiddenCosts: 51 PNGs of 16 x 16 with fourteen compressed texts of a
// megabyte, 51 lossless WebPs of 1000 x 1000 whose entropy image names
// 2,500 groups of codes, two naming 65,536. Both report the peak (target:
// under 400 MiB) and what was shown and refused.
//
// BM_HugePage: one catalogue page of 20,000 (and of 100,000) records, each
// with its own poster URL, then a scroll through 60 screens of the grid.
// BM_HugeHotLists: two hot lists of 50,000 entries each, then a scroll along
// 60 views of the first row. Both report the peak and settled size (target:
// under 400 MiB) and the poster requests made.
//
// BM_HugePurchaseList: a profile of 1,000,000 purchases; BM_HugeDescription:
// details windows of a 1 MB word and of 10 MB of words; BM_DescriptionLayout:
// the description box's layout time by length (see each below).
//
// With NUVELTA_MEMORY_BENCH_QUICK set (as ./test runs it) the pictures, the
// lists and the waits are small: the run only shows that it gets through.
#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_window.h"
#include <QWheelEvent>

#include "catalogue/movie_grid.h"
#include "kit/theme.h"
#include "catalogue/movies_tab.h"
#include "hot/hot_section.h"
#include "catalogue/poster_queue.h"
#include "catalogue/poster_forgeries.h"
#include "tiles/poster_target.h"
#include "hot/hot_row.h"
#include "poster_samples.h"
#include "support/fake_service.h"
#include "service/exchange_wait.h"
#include "service/service_gateway.h"
#include <qpa/qwindowsysteminterface.h>

#include <condition_variable>
#include <mutex>

namespace nuvelta {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool quick() {
  return std::getenv("NUVELTA_MEMORY_BENCH_QUICK") != nullptr;
}

double status_mib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
  }
  return 0;
}

double rss_mib() {
  return status_mib("VmRSS");
}
double peak_rss_mib() {
  return status_mib("VmHWM");
}
void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs the event loop for `time`, noting the resident size as it goes (the
// kernel's peak mark covers what happens between the looks).
void pump_for(std::chrono::milliseconds time) {
  const auto until = Clock::now() + time;
  while (Clock::now() < until) QTest::qWait(20);
}

// The size to compare with: the freed heap given back first.
double settled_before() {
  pump_for(200ms);
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  return rss_mib();
}

bool queue_idle() {
  const PosterQueue::Counts counts = PosterQueue::shared().counts();
  return counts.queued == 0 && counts.downloading == 0 && counts.decoding == 0;
}

// --- Hostile pictures ----------------------------------------------------------

// A progressive JPEG, every component at full resolution (4:4:4), of a soft
// gradient, in one scan per component and coefficient band and a refinement
// scan of each: 3 + 3 + 3 x 63 x 2 = 384 scans.
std::string progressive_444_jpeg(int width, int height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  for (int c = 0; c < 3; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  std::vector<jpeg_scan_info> scans;
  const auto add = [&](int component, int ss, int se, int ah, int al) {
    jpeg_scan_info scan{};
    scan.comps_in_scan = 1;
    scan.component_index[0] = component;
    scan.Ss = ss;
    scan.Se = se;
    scan.Ah = ah;
    scan.Al = al;
    scans.push_back(scan);
  };
  for (int c = 0; c < 3; ++c) add(c, 0, 0, 0, 1);
  for (int c = 0; c < 3; ++c) {
    for (int k = 1; k <= 63; ++k) add(c, k, k, 0, 1);
  }
  for (int c = 0; c < 3; ++c) add(c, 0, 0, 1, 0);
  for (int c = 0; c < 3; ++c) {
    for (int k = 1; k <= 63; ++k) add(c, k, k, 1, 0);
  }
  info.scan_info = scans.data();
  info.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    const auto y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<unsigned char>(x * 255 / width);
      row[3 * x + 1] = static_cast<unsigned char>(y * 255 / height);
      row[3 * x + 2] = 128;
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void png_chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                              static_cast<uInt>(body.size()))));
}

// An 8-bit RGB PNG of one colour, deflated row by row.
std::string flat_png(int width, int height) {
  std::string header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);
  z_stream stream{};
  deflateInit(&stream, 9);
  std::string idat;
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3 + 1, 0x40);
  row[0] = 0;  // no filter
  std::vector<unsigned char> out(1 << 16);
  for (int y = 0; y < height; ++y) {
    stream.next_in = row.data();
    stream.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      idat.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  std::string png("\x89PNG\r\n\x1A\n", 8);
  png_chunk(png, "IHDR", header);
  png_chunk(png, "IDAT", idat);
  png_chunk(png, "IEND", "");
  return png;
}

// A lossless WebP of one colour.
std::string flat_lossless_webp(int width, int height) {
  std::vector<std::uint8_t> rgb(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0x40);
  std::uint8_t* output = nullptr;
  const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &output);
  std::string bytes(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  return bytes;
}

class Label : public QObject, public PosterTarget {
 public:
  QObject* poster_owner() override { return this; }
  void show_poster(const QImage& image) override {
    image_ = image;
    done = true;
  }
  void show_poster_text(const QString& text) override {
    text_ = text;
    image_ = QImage();
    done = true;
  }
  bool done = false;
  QImage image_;
  QString text_;
};

struct Client : bench::BenchWindow {
  Client() : BenchWindow() {}
  std::string url(const std::string& path) const { return service.root_url() + "/" + path; }
};

void report(benchmark::State& state, double before, double peak, double settled) {
  state.counters["before_mib"] = before;
  state.counters["peak_mib"] = peak;
  state.counters["settled_mib"] = settled;
  state.counters["settled_growth_mib"] = settled - before;
}

// --- The benchmarks ------------------------------------------------------------

struct Kind {
  const char* name;
  std::string bytes;
  int copies;
};

// Serves the kinds' bytes, asks for every copy of each at once (each at a
// URL of its own) at the grid's size, and waits until every label has its
// picture or its failure; reports the resident size before, at the peak and
// after `settle`, and what was shown and refused.
void run_burst(benchmark::State& state, const std::vector<Kind>& kinds,
               std::chrono::milliseconds settle, double peak_target_mib) {
  for (const Kind& kind : kinds) {
    state.counters[std::string(kind.name) + "_kib"] = static_cast<double>(kind.bytes.size()) / 1024;
  }
  for (auto _ : state) {
    auto client = std::make_unique<Client>();
    for (const Kind& kind : kinds) {
      testing::FakeService::Reply reply;
      reply.content_type = "application/octet-stream";
      reply.body = kind.bytes;
      client->service.serve(std::string("/bombs/") + kind.name, reply);
    }
    bench::PosterLoading posters(*client);
    const double before = settled_before();
    reset_peak_rss();
    std::vector<std::unique_ptr<Label>> labels;
    const Clock::time_point started = Clock::now();
    int n = 0;
    for (const Kind& kind : kinds) {
      for (int copy = 0; copy < kind.copies; ++copy) {
        labels.push_back(std::make_unique<Label>());
        posters.loader.load_poster(
            QString::fromStdString(
                client->url(std::string("bombs/") + kind.name + "?n=" + std::to_string(n++))),
            *labels.back(), n, QSize(210, 298));
      }
    }
    const auto until = Clock::now() + 300s;
    while (Clock::now() < until && !std::all_of(labels.begin(), labels.end(),
                                                [](const auto& label) { return label->done; })) {
      QTest::qWait(10);
    }
    const double burst_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const double peak = peak_rss_mib();
    pump_for(settle);
    const double settled = rss_mib();
    state.SetIterationTime(burst_ms / 1000.0);
    report(state, before, peak, settled);
    const PosterQueue::Counts counts = PosterQueue::shared().counts();
    state.counters["requests"] = static_cast<double>(labels.size());
    state.counters["shown"] = static_cast<double>(std::count_if(
        labels.begin(), labels.end(), [](const auto& label) { return !label->image_.isNull(); }));
    state.counters["refused"] = static_cast<double>(counts.refused);
    state.counters["peak_estimated_mib"] =
        static_cast<double>(counts.peak_decoding_bytes) / (1 << 20);
    state.counters["burst_ms"] = burst_ms;
    state.counters["peak_target_mib"] = peak_target_mib;
    labels.clear();
    client.reset();
  }
}

void BM_BombMix(benchmark::State& state) {
  const int big = quick() ? 1200 : 7000;
  const int near_cap = quick() ? 600 : 2800;
  std::vector<Kind> kinds;
  kinds.push_back({"progressive.jpg", progressive_444_jpeg(big, big), 24});
  kinds.push_back({"flat.png", flat_png(big, big), 4});
  kinds.push_back({"flat.webp", flat_lossless_webp(big, big), 4});
  kinds.push_back({"near-cap.jpg", progressive_444_jpeg(near_cap, near_cap), 12});
  run_burst(state, kinds, quick() ? 500ms : 10s, 600);
}
BENCHMARK(BM_BombMix)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 51 GIFs of some 40 KB each whose logical screen is 1 x 1 and whose first
// frame, decoded whole, is 7000 x 7000: all within the decode budget at once
// took the peak to 663 MB when the budget counted the screen.
void BM_GifFrames(benchmark::State& state) {
  const unsigned frame = quick() ? 1500 : 7000;
  std::vector<Kind> kinds;
  kinds.push_back({"frame.gif", forged::gif_with_flat_frame(1, 1, frame, frame), 51});
  run_burst(state, kinds, quick() ? 500ms : 10s, 400);
}
BENCHMARK(BM_GifFrames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// What other headers do not tell, 51 posters of each: 16 x 16 grey PNGs
// with fourteen compressed texts of a megabyte (15 KB each), which spng
// kept inflated; 1000 x 1000 lossless WebPs whose entropy image names 2,500
// groups of prefix codes (some 130 KB each), whose tables libwebp keeps;
// and two 1024 x 1024 ones naming 65,536 groups, refused.
void BM_HiddenCosts(benchmark::State& state) {
  const std::uint32_t side = quick() ? 400 : 1000;
  const std::uint32_t groups = quick() ? 600 : 2500;
  std::vector<Kind> kinds;
  kinds.push_back({"texts.png", forged::png_with_texts(16, 16, 0, 14), 51});
  kinds.push_back({"groups.webp", forged::many_groups_webp(side, side, groups), 51});
  kinds.push_back({"most-groups.webp", forged::many_groups_webp(1024, 1024, 65536), 2});
  run_burst(state, kinds, quick() ? 500ms : 10s, 400);
}
BENCHMARK(BM_HiddenCosts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A record as the service sends it, with its own poster URL, in JSON text:
// the lists are written straight into the reply's text, so that building
// them leaves nothing behind in the benchmark's own heap.
std::string record_text(int id) {
  const std::string n = std::to_string(id);
  return R"({"id": )" + n + R"(, "title": "Film numer )" + n + R"(", "description": "Opis filmu )" +
         n + R"(, długi na tyle, by się zawinął.", "genre": "Dramat", "cost": 10, "plays": )" + n +
         R"(, "views": )" + std::to_string(id * 3) + R"(, "poster_url": "posters/photo.jpg?n=)" +
         n + R"("})";
}

std::string list_text(int first, int count) {
  std::string text = "[";
  for (int id = first; id < first + count; ++id) {
    if (id != first) text += ", ";
    text += record_text(id);
  }
  return text + "]";
}

testing::FakeService::Reply json_reply(std::string body) {
  testing::FakeService::Reply reply;
  reply.body = std::move(body);
  return reply;
}

void serve_poster(Client& client) {
  const int width = 1000;
  const int height = 1500;
  testing::FakeService::Reply reply;
  reply.content_type = "image/jpeg";
  reply.body = bench::encode_jpeg(bench::photographic_rgba(width, height, 7), width, height);
  client.service.serve("/posters/photo.jpg", reply);
}

std::size_t poster_requests(const Client& client) {
  std::size_t count = 0;
  for (const auto& request : client.service.requests())
    count += request.path == "/posters/photo.jpg";
  return count;
}

// Lets the posters asked for come in, as long as `limit` at most.
void wait_for_posters(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  QTest::qWait(100);
  while (Clock::now() < until && !queue_idle()) QTest::qWait(20);
}

void BM_HugePage(benchmark::State& state) {
  const int count = quick() ? 2000 : static_cast<int>(state.range(0));
  const int screens = quick() ? 6 : 60;
  const std::chrono::milliseconds settle = quick() ? 500ms : 10s;
  const std::chrono::milliseconds limit = quick() ? 10s : 120s;
  for (auto _ : state) {
    auto client = std::make_unique<Client>();
    serve_poster(*client);
    client->service.reply(
        "movies",
        json_reply(R"({"status": "ok", "data": )" + list_text(1, count) +
                   R"(, "pagination": {"current_page": 1, "total_pages": 1, "per_page": )" +
                   std::to_string(count) + R"(, "has_next_page": false}})"));
    const double before = settled_before();
    reset_peak_rss();
    const Clock::time_point started = Clock::now();
    client->movies().start_over();
    wait_for_posters(limit);
    // A user who scrolls on, a screen at a time.
    for (int i = 0; i < screens; ++i) {
      client->press(Qt::Key_PageDown);
      QTest::qWait(50);
    }
    wait_for_posters(limit);
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    const double peak = peak_rss_mib();
    pump_for(settle);
    const double settled = rss_mib();
    state.SetIterationTime(took);
    report(state, before, peak, settled);
    state.counters["tiles"] =
        static_cast<double>(client->find<MovieGrid>("scrollable_frame")->tile_count());
    state.counters["poster_requests"] = static_cast<double>(poster_requests(*client));
    state.counters["target_mib"] = 400;
    client.reset();
  }
}
BENCHMARK(BM_HugePage)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_HugeHotLists(benchmark::State& state) {
  const int count = quick() ? 5000 : 50'000;
  const int screens = quick() ? 6 : 60;
  const std::chrono::milliseconds settle = quick() ? 500ms : 10s;
  const std::chrono::milliseconds limit = quick() ? 10s : 120s;
  for (auto _ : state) {
    auto client = std::make_unique<Client>();
    serve_poster(*client);
    client->service.reply("get_hot", json_reply(R"({"status": "ok", "data": {"most_watched": )" +
                                                list_text(1, count) + R"(, "trending": )" +
                                                list_text(count + 1, count) + "}}"));
    // Logged in, the section placed; the lists are fetched below.
    testing::FakeService::Reply nothing_yet;
    nothing_yet.body = R"({"status": "ok", "data": {}})";
    client->service.queue("get_hot", nothing_yet);
    client->log_in(Json{{"status", "ok"},
                        {"token", "token"},
                        {"user", {{"username", "ola"}, {"credits", 100}}}});
    pump_for(300ms);
    const double before = settled_before();
    reset_peak_rss();
    const Clock::time_point started = Clock::now();
    client->hot().fetch_hot();
    wait_for_posters(limit);
    // A user who scrolls the first row on, a view at a time: five turns of
    // Shift and the wheel move it by a view.
    auto* row_view = client->find<QWidget>("hot_canvas_1");
    const QPoint centre = row_view->mapToGlobal(row_view->rect().center());
    for (int i = 0; i < screens; ++i) {
      for (int turn = 0; turn < 5; ++turn) {
        QWheelEvent event(row_view->rect().center(), centre, QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(QApplication::widgetAt(centre), &event);
      }
      QTest::qWait(50);
    }
    wait_for_posters(limit);
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    const double peak = peak_rss_mib();
    pump_for(settle);
    const double settled = rss_mib();
    state.SetIterationTime(took);
    report(state, before, peak, settled);
    state.counters["tiles"] =
        static_cast<double>(client->find<HotRow>("hot_frame_1")->tile_count() +
                            client->find<HotRow>("hot_frame_2")->tile_count());
    state.counters["poster_requests"] = static_cast<double>(poster_requests(*client));
    state.counters["target_mib"] = 400;
    client.reset();
  }
}
BENCHMARK(BM_HugeHotLists)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The longest time the window went without answering: a timer that should
// fire every few milliseconds notes the longest gap between two of its
// turns while it runs.
class StallWatch {
 public:
  StallWatch() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    timer_.start(5);
  }
  double longest_ms() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

 private:
  QTimer timer_;
  Clock::time_point last_ = Clock::now();
  Clock::duration longest_{};
};

// Written without blanks, so that a million entries (some 57 MB) stay within
// the 64 MiB that the client reads of a reply: a longer one is refused whole.
std::string purchases_text(int count) {
  std::string text = R"({"status":"ok","user":{"username":"ola","credits":120},"my_movies":[)";
  text.reserve(static_cast<std::size_t>(count) * 60);
  for (int id = 1; id <= count; ++id) {
    if (id != 1) text += ",";
    text += R"({"id":)" + std::to_string(id) + R"(,"title":"Film )" + std::to_string(id) +
            R"(","purchase_date":"2024-05-01"})";
  }
  return text + "]}";
}

// BM_HugePurchaseList: a profile of 1,000,000 purchases (a reply of some
// 57 MB), fetched by the login and again when the profile tab is opened.
// Reports the resident size before the login and its peak during the login,
// then the size before the second fetch, its peak and growth (the scripted
// service's copy of the reply, in this process, included in each), the
// longest time the window did not answer during the second fetch, and the
// rows shown (targets: under 300 MiB, no pause over 100 ms).
void BM_HugePurchaseList(benchmark::State& state) {
  const int count = quick() ? 20'000 : 1'000'000;
  for (auto _ : state) {
    auto client = std::make_unique<Client>();
    client->service.reply("profile", json_reply(purchases_text(count)));
    const double before_login = settled_before();
    reset_peak_rss();
    client->log_in(Json::parse(R"({"status": "ok", "token": "abc",
                                    "user": {"username": "ola", "credits": 120}})"));
    const auto logged_in_until = Clock::now() + 60s;
    while (Clock::now() < logged_in_until &&
           (client->app->service().in_progress() || !client->app->session().is_logged_in())) {
      QTest::qWait(10);
    }
    const auto* table = client->find<QTableView>("tree_profile");
    const auto until_login_rows = Clock::now() + 120s;
    while (Clock::now() < until_login_rows && table->model()->rowCount() < count) QTest::qWait(10);
    const double login_peak = peak_rss_mib();
    const double before = settled_before();
    reset_peak_rss();
    StallWatch stalls;
    const Clock::time_point started = Clock::now();
    QTest::mouseClick(client->find("btn_tab_profile"), Qt::LeftButton);
    const auto until = Clock::now() + 120s;
    while (Clock::now() < until && client->app->service().in_progress()) QTest::qWait(5);
    QTest::qWait(50);
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    state.SetIterationTime(took);
    state.counters["before_login_mib"] = before_login;
    state.counters["login_peak_mib"] = login_peak;
    state.counters["before_mib"] = before;
    state.counters["peak_mib"] = peak_rss_mib();
    state.counters["peak_growth_mib"] = peak_rss_mib() - before;
    state.counters["longest_pause_ms"] = stalls.longest_ms();
    state.counters["rows"] = table->model()->rowCount();
    state.counters["reply_mib"] = static_cast<double>(purchases_text(count).size()) / (1 << 20);
    state.counters["target_mib"] = 300;
    state.counters["target_pause_ms"] = 100;
    client.reset();
  }
}
BENCHMARK(BM_HugePurchaseList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// BM_HugeDescription/0: a description of one word of 1 MB; /1: 10 MB of
// words. The time from the click on a tile to the details window shown and
// painted, the longest pause and the peak (target: open within 200 ms).
void BM_HugeDescription(benchmark::State& state) {
  const bool words = state.range(0) == 1;
  const std::size_t size = quick() ? 100'000 : words ? 10'000'000 : 1'000'000;
  std::string description;
  description.reserve(size);
  while (description.size() < size) description += words ? "słowo opisu " : "x";
  for (auto _ : state) {
    auto client = std::make_unique<Client>();
    const std::string record = R"({"id": 1, "title": "Długi opis", "cost": 10, "description": ")" +
                               description + R"("})";
    client->service.reply("movies",
                          json_reply(R"({"status": "ok", "data": [)" + record +
                                     R"(], "pagination": {"current_page": 1, "total_pages": 1}})"));
    client->movies().start_over();
    auto* grid = client->find<MovieGrid>("scrollable_frame");
    const auto until_tile = Clock::now() + 60s;
    while (Clock::now() < until_tile && (grid->tile_count() < 1 || client->app->service().in_progress())) {
      QTest::qWait(10);
    }
    const double before = settled_before();
    reset_peak_rss();
    StallWatch stalls;
    const Clock::time_point started = Clock::now();
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->parts_at(0).poster.center());
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == QStringLiteral("movie_details_window") && top->isVisible()) window = top;
    }
    if (window != nullptr) window->repaint();
    const double open_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    QTest::qWait(50);
    state.SetIterationTime(open_ms / 1000.0);
    state.counters["opened"] = window != nullptr ? 1 : 0;
    state.counters["open_ms"] = open_ms;
    state.counters["longest_pause_ms"] = stalls.longest_ms();
    state.counters["peak_growth_mib"] = peak_rss_mib() - before;
    state.counters["target_open_ms"] = 200;
    if (window != nullptr) window->close();
    client.reset();
  }
}
BENCHMARK(BM_HugeDescription)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// BM_DescriptionLayout/N: how long the details window's description box
// takes to lay out N characters at its width, as one word and as words:
// the bound on a description's length (kDescriptionMaxLength) is one that
// lays out within 50 ms.
void BM_DescriptionLayout(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const bool words = state.range(1) == 1;
  QString text;
  text.reserve(length);
  while (text.size() < length) text += words ? QStringLiteral("słowo ") : QStringLiteral("x");
  text.truncate(length);
  for (auto _ : state) {
    QTextEdit box;
    box.setFont(helvetica(11));
    box.setLineWrapMode(QTextEdit::WidgetWidth);
    box.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box.resize(650, 300);
    const Clock::time_point started = Clock::now();
    box.setPlainText(text);
    box.document()->setTextWidth(650);
    benchmark::DoNotOptimize(box.document()->size());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
  state.counters["target_ms"] = 50;
}
BENCHMARK(BM_DescriptionLayout)
    ->ArgsProduct({{5'000, 20'000, 50'000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- Held input ------------------------------------------------------------------

// 200,000 turns of the wheel over the grid while the window waits for a page
// that the service keeps back: the memory they take while held, and the
// longest pause of the window once the page has come (a timer that should
// fire every millisecond, and the longest gap between two of its ticks).
void BM_HeldWheelTurns(benchmark::State& state) {
  const int turns = quick() ? 20'000 : 200'000;
  for (auto _ : state) {
    auto client = std::make_unique<Client>();
    const std::string page =
        R"({"status": "ok", "data": )" + list_text(1, 40) +
        R"(, "pagination": {"current_page": 1, "total_pages": 1, "per_page": 40, "has_next_page": false}})";
    client->service.reply("movies", json_reply(page));
    client->movies().start_over();
    pump_for(500ms);
    auto* grid = client->find<MovieGrid>("scrollable_frame");
    const QPoint local = grid->parts_at(0).poster.center();
    const QPoint global = grid->mapToGlobal(local);
    QWindow* window = client->root->windowHandle();

    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    client->service.handle("movies", [&](const testing::FakeService::Request&) {
      std::unique_lock lock(mutex);
      opened.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
      return json_reply(page);
    });
    const double before = settled_before();
    double held_mib = 0;
    Clock::time_point answered;
    QTimer feeder;
    feeder.setInterval(5);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
      if (!client->app->service().in_progress()) return;
      feeder.stop();
      reset_peak_rss();
      QWindowSystemInterface::setSynchronousWindowSystemEvents(true);
      for (int turn = 0; turn < turns; ++turn) {
        QWindowSystemInterface::handleWheelEvent(window, window->mapFromGlobal(QPointF(global)),
                                                 QPointF(global), QPoint(), QPoint(0, -120));
      }
      QWindowSystemInterface::setSynchronousWindowSystemEvents(false);
      held_mib = std::max(peak_rss_mib(), rss_mib()) - before;
      {
        const std::lock_guard lock(mutex);
        open = true;
      }
      opened.notify_all();
      answered = Clock::now();
    });
    feeder.start();
    client->movies().start_over();

    // The window's pauses from the answer on, until everything held has
    // been delivered and a second more has passed.
    Clock::duration longest{};
    Clock::time_point last = Clock::now();
    longest = last - answered;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      longest = std::max(longest, now - last);
      last = now;
    });
    ticks.start();
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline && client->app->service().held_input() != 0) QTest::qWait(1);
    pump_for(1s);
    ticks.stop();
    const double pause_ms = std::chrono::duration<double, std::milli>(longest).count();
    state.SetIterationTime(pause_ms / 1000.0);
    state.counters["turns"] = turns;
    state.counters["held_mib"] = held_mib;
    state.counters["longest_pause_ms"] = pause_ms;
    state.counters["merged"] =
        static_cast<double>(client->app->service().held_input_tally().merged);
    state.counters["target_held_mib"] = 5;
    state.counters["target_pause_ms"] = 100;
    client.reset();
  }
}
BENCHMARK(BM_HeldWheelTurns)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuvelta

int main(int argc, char** argv) {
  return nuvelta::bench::run_window_benchmarks(argc, argv, {});
}
