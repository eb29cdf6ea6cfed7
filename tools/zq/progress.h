// A one-line progress bar on standard error for large entries: shown only
// when standard error is a terminal, the entry is over 1 MiB and -q was not
// given; redrawn at most five times a second.
#pragma once

#include <cstdint>
#include <string>

namespace zqtool {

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

 private:
  void draw(double percent, uint64_t done, double seconds);

  bool active_ = false;
  std::string label_;
  double started_ = 0;
  double last_draw_ = 0;
};

}  // namespace zqtool
