/*
 * Collects decoded bytes in one static buffer and writes them to a descriptor in blocks. The state
 * is shared by the whole process, so one entry runs at a time: sink_begin, sink_put for each byte,
 * then sink_finish.
 */
#include "output_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zqtool {

namespace {

constexpr size_t kBufferSize = 1 << 18;

unsigned char g_buffer[kBufferSize];
size_t g_fill = 0;
uint64_t g_flushed = 0;
int g_fd = -1;
int g_error = 0;
Progress* g_progress = nullptr;

void write_block() {
  if (g_fd >= 0 && g_error == 0) {
    size_t done = 0;
    while (done < g_fill) {
      ssize_t n = ::write(g_fd, g_buffer + done, g_fill - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        g_error = errno;
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  // Counted even without a descriptor or after a failed write, so sink_count still gives the bytes
  // delivered.
  g_flushed += g_fill;
  g_fill = 0;
  // WREDUCAO is the share of the entry's stored bytes the decoder has taken.
  if (g_progress != nullptr) g_progress->update(WREDUCAO(), g_flushed);
}

}  // namespace

void sink_begin(int fd, Progress* progress) {
  g_fill = 0;
  g_flushed = 0;
  g_fd = fd;
  g_error = 0;
  g_progress = progress;
}

int ZQ_CALL sink_put(int byte) {
  g_buffer[g_fill++] = static_cast<unsigned char>(byte & 0xFF);
  // Emptied as soon as it is full, so the next byte has room.
  if (g_fill == kBufferSize) write_block();
  return 0;
}

int sink_finish() {
  if (g_fill > 0) write_block();
  g_progress = nullptr;
  return g_error;
}

uint64_t sink_count() { return g_flushed + g_fill; }

}  // namespace zqtool
