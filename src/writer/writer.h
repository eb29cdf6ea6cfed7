// A writer instance: everything one archive being written needs, in one
// block of caller-owned (or, for the exports, static) storage. Nothing of
// the library's writing code reaches any other state, so instances in
// different threads never meet. A zeroed instance has no archive open;
// writer_clear makes one of any storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "format/headers.h"
#include "frame/io.h"
#include "frame/temp_file.h"
#include "writer/encoder_dictionary.h"
#include "writer/name_table.h"
#include "zq.h"
#include "zqwin32.h"

namespace zq {

inline constexpr int kWriteBufferSize = 2048;
inline constexpr int kInputSize = 1 << 14;  // a source's bytes are read in pieces of this size

// Where the writer stands in its call order.
enum class WriterPhase : uint8_t {
  closed,    // no archive: before the open, after the end
  open,      // between entries
  in_entry,  // an entry is begun; its bytes are being fed
  rewound,   // an entry expanded; it must be begun again, stored
};

struct Writer {
  // The archive's I/O, the state of the built-in forms behind it, and where
  // in it the archive starts: offsets below count from there.
  zq_io io;
  TempFile temp;
  FileIo file;
  uint64_t base;
  // The archive ends at its last entry (the handle API) rather than at the
  // furthest byte written (the exports, whose archives keep an abandoned
  // attempt's tail after a last entry that was stored again).
  bool trim_tail;

  WriterPhase phase;
  EntryInfo entry;           // the entry being written
  ArchiveFields header;      // the archive being written
  uint32_t byte_counter;     // bytes written (from base)
  uint32_t high_water;       // the furthest offset any write reached
  uint16_t crc;              // CRC register of the entry being written
  char entry_name[kNameBytes + 1];
  uint8_t write_buffer[kWriteBufferSize];
  int32_t buffer_fill;
  uint32_t header_offset;
  uint32_t data_offset;
  uint32_t input_bytes;      // bytes fed to the current entry
  uint32_t current_line;     // bytes since the last LF, across chunks
  uint32_t longest_line;
  bool entry_failed;         // a write of this entry's data failed
  int32_t entry_error;       // the code of that failure
  bool out_of_offsets;       // a write of this entry would have passed the archive's last offset
  bool position_lost;        // a write failed: seek to the byte counter first
  // Calls into the host's io callbacks (the archive's, or a copy's reader's)
  // now under way: the handle API refuses the writer's calls made from
  // inside them, which would write into the archive under the call.
  uint32_t host_calls;
  bool have_last_entry;      // an entry was committed: `last_entry` holds it
  EntryInfo last_entry;
  uint32_t last_header_offset;

  // Method-18 code emitter.
  uint16_t code_width;
  uint16_t pending_bits;
  uint16_t pending_code;
  // Method-18 encoder.
  uint16_t prefix_code;      // 0xFFFF: none
  uint16_t last_code;
  uint16_t width_limit;
  uint16_t capacity;

  float legacy_percent;      // WREDUCAO's reduction of the entry ended last
  // The handle API's record of the latest failure (zq_writer_error); the
  // writing code itself only returns codes (frame/codes.h).
  int32_t last_error;
  uint32_t flags;            // ZQ_WRITER_... of zq_writer_set_flags, kept across archives

  // A run of entries copied as stored (copy_entry.h): their bytes gather in
  // `input` (lent, see there), and the entries count once the run is out
  // whole.
  bool copy_run;             // a run is open (phase in_entry)
  bool copy_in_entry;        // an entry of it is begun, `entry` its header
  uint32_t copy_fill;        // bytes gathered, not yet written
  uint32_t copy_count;       // entries of the run handed over whole
  EntryInfo copy_last;       // the run's last whole entry, and where it starts
  uint32_t copy_last_offset;
  uint32_t copy_names_kept;  // the name table's fill when the run began,
  uint32_t copy_names_pool;  // to which giving the run up brings it back

  // The names of the archive's entries, for the handle API's refusal of a
  // name an earlier entry has.
  NameTable names;
  EncoderDictionary dictionary;
  // Lent to two jobs, one at a time: a source's bytes are read into it
  // (feed_source in add_entry.cpp), and a run of copied entries gathers its
  // bytes in it (copy_entry.cpp). Each holds it only inside one handle-API
  // call (zq_writer_add_source, _path and _fd; zq_writer_copy_entry and its
  // kin); a source is read only into an entry the writer began, and a run
  // opens only with no entry begun (writer_copy_open). So the two never
  // meet, unless the callbacks of those calls (the source's read, the
  // copied reader's I/O) call the same writer. A buffer for each would grow
  // the instance by 16 KiB.
  uint8_t input[kInputSize];
};

static_assert(std::is_trivially_default_constructible_v<Writer> && std::is_standard_layout_v<Writer>,
              "a Writer is made in place without writing its storage");
static_assert(offsetof(Writer, dictionary) + sizeof(EncoderDictionary) == offsetof(Writer, input) &&
                  sizeof(Writer) - offsetof(Writer, input) - kInputSize < alignof(Writer),
              "the dictionary and the input buffer are the last members");

// Makes w a writer with no archive open and no error, whatever its storage
// held. The members before the name table are zeroed and the table is
// emptied (its slots are cleared when an archive's first name comes). Of
// the dictionary only its bookkeeping is written, so that the reset that
// starts the first method-18 entry clears the slots and the fallback flags
// whole (encoder_dictionary.h); the fallback nodes and the input buffer are
// written before they are read. So the tables' pages stay untouched until
// an entry needs them, and the fallback nodes', on ordinary input, for good.
// Runs call, a call into the host's io callbacks, counted in host_calls.
template <class Call>
inline auto during_host_call(Writer& w, Call call) {
  ++w.host_calls;
  const auto result = call();
  --w.host_calls;
  return result;
}

inline void writer_clear(Writer& w) {
  std::memset(static_cast<void*>(&w), 0, offsetof(Writer, names));
  names_empty(w.names);
  EncoderDictionary& d = w.dictionary;
  d.generation = kGenerations;
  d.fallback_entries = 1;
}

}  // namespace zq
