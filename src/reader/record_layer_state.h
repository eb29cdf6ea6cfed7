// What the record layer (record_layer.h) keeps of a record between its
// bytes, inside the reader instance. All zero stands at a record's prefix.
#pragma once

#include <cstdint>

namespace zq {

// Where the record layer stands in a record: its length prefix, the length
// word that follows a prefix in mode 0x40, or its data.
enum class RecordState : uint8_t { prefix, length_word, data };

struct RecordLayerState {
  uint8_t mode;              // second descriptor byte AND 0xC0
  RecordState state;
  uint16_t count;            // bytes of the prefix, length word or data taken
  uint16_t length;           // the length being read, then the data length
  // The data length of the record begun last, from the entry's line_length
  // before the first: the break length of fixed-lines mode. The entry
  // header the directory read is never written.
  uint16_t line_length;
};

}  // namespace zq
