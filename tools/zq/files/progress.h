// A one-line progress bar on standard error for large entries: shown only
// when standard error is a terminal, the entry is over 1 MiB and -q was not
// given; redrawn at most five times a second.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace zqtool {

// Where the Progress of a worker thread of -j puts its figures instead of
// drawing them: the main thread draws the bar, so that one thread alone
// writes the terminal line.
struct ProgressShare {
  std::atomic<double> percent{0};
  std::atomic<uint64_t> done{0};
};

class Progress {
 public:
  // Begins a bar for one entry of `total` bytes; does nothing unless the bar
  // is wanted for it.
  void begin(const std::string& label, uint64_t total);
  // percent: 0 to 100; done: bytes handled so far (for the throughput).
  void update(double percent, uint64_t done);
  // Clears the line.
  void end();
  bool active() const { return active_; }
  // From now on the figures go to share, and nothing is drawn.
  void share_to(ProgressShare* share) { share_ = share; }

 private:
  void draw(double percent, uint64_t done, double seconds);

  bool active_ = false;
  ProgressShare* share_ = nullptr;
  std::string label_;
  double started_ = 0;
  double last_draw_ = 0;
};

}  // namespace zqtool
