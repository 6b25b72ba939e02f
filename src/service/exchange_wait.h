#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <functional>

#include "service/exchange_policy.h"
#include "service/http_client.h"

class QWidget;
class QWindow;

namespace nuvelta {

// What became of the input that came while the window waited (or while what
// it held was still being delivered).
struct HeldInputTally {
  std::size_t came = 0;       // pieces of input that came
  std::size_t merged = 0;     // merged into one held before them
  std::size_t dropped = 0;    // dropped as they came: no room, or a repeat
  std::size_t refused = 0;    // held, then not delivered: the aim no longer held
  std::size_t delivered = 0;  // delivered
};

// Carries out the transfer of an exchange with the service on a worker
// thread while the UI thread waits for it in a local event loop, so that the
// window keeps painting and follows resizes. Input, whatever its road, and
// deferred deletions are held here, and so is whatever work of the program
// asks to wait (`hold`); all of it runs after the exchange, in the order it
// came, as it would have had the thread been blocked. A request to close the
// window is not held: it ends the program at once.
//
// Held input is bounded and merged (HeldWork). Input from the window system
// is delivered afterwards by the road it came: through the toolkit's window
// system interface, spontaneous, so that shortcuts are looked up, the
// receiver is found, modal windows block and accessibility hears it as it
// would have then. A click goes only where it was aimed: to the control that
// was drawn where it landed, while that control still shows the same thing
// at the same place and no other window has come over it; otherwise it is
// dropped with its release. Delivery pauses every few pieces for the window
// to paint; input that comes meanwhile waits its turn.
class ExchangeWait : public QObject {
 public:
  ExchangeWait(std::chrono::milliseconds cursor_delay, QObject* parent);
  ~ExchangeWait() override;

  bool in_progress() const { return in_progress_; }

  // Runs `request` on a worker thread and returns when it has ended. Closing
  // the application while it runs ends the process at once.
  HttpResult transfer(const HttpRequest& request, const HttpLimits& limits);

  // While an exchange is in progress, keeps `work` until it has ended and
  // gives true; otherwise does nothing and gives false.
  bool hold(std::function<void()> work);

  // Whether the wait cursor is up.
  bool cursor_shown() const { return cursor_shown_; }

  // How many pieces of input wait to be delivered, and what became of the
  // input so far.
  std::size_t held_input() const { return held_.input_count(); }
  const HeldInputTally& input_tally() const { return tally_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Input is held while an exchange runs, and while held input still waits
  // to be delivered, unless it comes during the delivery of a held piece (a
  // box that it opened takes its clicks).
  bool holding_input() const;
  void update_filter();
  void hold_input(QObject* watched, QEvent* event);
  void count(HeldOutcome outcome);
  void schedule_release();
  void release_held();

  std::chrono::milliseconds cursor_delay_;
  HeldWork held_;
  HeldInputTally tally_;
  bool in_progress_ = false;
  bool release_posted_ = false;
  bool releasing_ = false;
  bool delivering_ = false;
  bool filter_installed_ = false;
  // A held wheel turn or key is being handed to the toolkit at once.
  bool synchronous_ = false;
  bool cursor_shown_ = false;
};

}  // namespace nuvelta
