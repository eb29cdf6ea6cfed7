/*
 * Draws the bar, or hands its figures to another thread. begin decides whether the bar is active,
 * and update and end do nothing when it is not. With a share set, update only stores into it, so
 * share_to has to come before begin to keep the first draw off the terminal.
 */
#include "files/progress.h"

#include <chrono>
#include <cstdio>

#include "base/messages.h"
#include "platform/file.h"

namespace zqtool {

namespace {

constexpr uint64_t kThreshold = 1u << 20;
constexpr double kRedrawSeconds = 0.2;
constexpr int kBarWidth = 30;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void Progress::begin(const std::string& label, uint64_t total) {
  active_ = !g_quiet && total > kThreshold && platform::is_terminal(platform::standard_error());
  if (!active_ || share_ != nullptr) return;
  label_ = printable(label);
  started_ = now_seconds();
  last_draw_ = started_;
  draw(0.0, 0, 0.0);
}

void Progress::update(double percent, uint64_t done) {
  if (!active_) return;
  if (share_ != nullptr) {
    // Relaxed order is enough for display figures, but a reader may see a percent and a count from
    // different updates.
    share_->percent.store(percent, std::memory_order_relaxed);
    share_->done.store(done, std::memory_order_relaxed);
    return;
  }
  double t = now_seconds();
  if (t - last_draw_ < kRedrawSeconds) return;
  last_draw_ = t;
  draw(percent, done, t - started_);
}

void Progress::draw(double percent, uint64_t done, double seconds) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // Rounded down: 50% fills 15 cells, 99% fills 29, and the last one waits for 100%.
  int filled = static_cast<int>(percent / 100.0 * kBarWidth);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  double rate = seconds > 0 ? static_cast<double>(done) / seconds / (1024.0 * 1024.0) : 0.0;
  // The escape sequence erases what a longer previous line left to the right.
  std::fprintf(stderr, "\r%s [%s] %5.1f%% %7.1f MiB/s\x1b[K", label_.c_str(), bar, percent, rate);
  std::fflush(stderr);
}

void Progress::end() {
  if (!active_) return;
  if (share_ != nullptr) {
    active_ = false;
    return;
  }
  std::fprintf(stderr, "\r\x1b[K");
  std::fflush(stderr);
  active_ = false;
}

}  // namespace zqtool
