// The storage the sixteen exports run over: one reader instance and one
// writer instance, static and zero at load, and what the exports keep for
// the whole process: the last-error code and which session set the legacy
// percent (WREDUCAO) last. Nothing below the exports reaches these.
#pragma once

#include <cstdint>

#include "legacy/archive_path.h"
#include "reader/reader.h"
#include "writer/writer.h"

namespace zq {

// Which session set its legacy percent last; WREDUCAO follows it.
enum class LegacyPercentFrom : uint8_t { none, writer, reader };

struct LegacyState {
  Reader reader;
  Writer writer;
  char reader_path[kPathSize];
  char writer_path[kPathSize];
  int32_t last_error;  // WZQERR: the latest failure of either instance
  LegacyPercentFrom legacy_percent_from;
};

extern LegacyState g_legacy;

}  // namespace zq
