// The storage the sixteen exports run over: one reader instance and the
// writer's state, static and zero at load, and what the exports keep for the
// whole process: the last-error code and which session set the reduction
// figure last. Nothing below the exports reaches these.
#pragma once

#include <cstdint>

#include "legacy/archive_path.h"
#include "reader/reader.h"

namespace zq {

// Which session set the reduction figure last; WREDUCAO follows it.
enum class FigureFrom : uint8_t { none, writer, reader };

struct LegacyState {
  Reader reader;
  char reader_path[kPathSize];
  FigureFrom figure_from;
};

extern LegacyState g_legacy;

}  // namespace zq
