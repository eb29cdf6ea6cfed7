// What the output stages (output_stage.h) keep of an entry between the
// decoders' calls, inside the reader instance: the options and the stage the
// selection chose, the counters the checks read, and where bytes go.
#pragma once

#include <cstdint>

#include "zq.h"
#include "zqwin32.h"

namespace zq {

// The output stage an entry gets: the conversion stage (its conversions, or
// none), or the record layer in front of it.
enum class OutputStage : uint8_t { conversions, record };

struct OutputState {
  // Option switches and the conversion stage's members.
  bool ebcdic_to_ascii;
  bool lf_to_crlf;
  bool fixed_lines;
  bool fixed_mode;           // fixed_lines asked and line_length nonzero
  uint16_t break_column;
  OutputStage stage;
  // Counts of the entry being decoded, in 64 bits: a hostile entry can
  // decode far more than 2^32 bytes before the size check would see it.
  uint64_t delivered_count;  // bytes handed to the host, inserted ones included
  uint64_t inserted_count;   // CR and LF bytes the conversions added
  // Decoded bytes (record entries: data bytes) the entry may still yield
  // before it has produced more than its original_size.
  uint64_t decode_room;
  bool overran;              // decoding stopped there: the size check fails
  uint16_t crc;              // CRC register of the entry being decoded

  // Where decoded bytes go: the host's per-byte callback (the exports), or a
  // block sink fed from the reader's output block.
  OutputCallback callback;
  zq_sink sink;
  void* sink_context;
  bool sink_stopped;
};

}  // namespace zq
