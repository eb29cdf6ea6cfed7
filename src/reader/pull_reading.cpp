// Pull reading. The decoded bytes not yet handed out wait where the decoder
// left them (the history, or the read buffer for the stored method) and go
// from there into the caller's buffer, through the conversions when any
// were asked for; only when none wait does the decoder run again.
//
// Equal results. The block sink's decoders check the size bound as they
// put a string out; here the history does (pull_history.h), so the bytes
// handed out and the code are the same. The record layer is the exception:
// it finds a data byte beyond the size only as the bytes pass it, and the
// sink's decoders then stop at the next string. So under the record layer
// the decoders pause after every string, and the layer sees each one before
// the next is decoded.
#include "reader/pull_reading.h"

#include <cerrno>
#include <cstring>

#include "format/crc_span.h"
#include "reader/byte_source.h"
#include "reader/decoders.h"
#include "reader/directory.h"
#include "reader/output_stage.h"
#include "reader/pull_history.h"
#include "reader/record_layer.h"

namespace zq {

namespace {

enum PullStage : uint8_t { kPullPassThrough, kPullConvert, kPullRecord };

// Decoded bytes a dictionary decoder makes ready before it pauses.
constexpr uint32_t kChunk = PullHistory::kLargestChunk;

// The decoded bytes waiting, and where they are.
struct Waiting {
  const uint8_t* bytes;
  uint32_t count;
};

Waiting waiting(Reader& r) {
  PullState& p = r.cursor.pull;
  if (p.method == kMethodStored) {
    const ByteSource& s = r.source;
    return {s.read_buffer + s.read_position, static_cast<uint32_t>(p.stored_end - s.read_position)};
  }
  return {r.cursor.tables.history + p.sent, p.decoder.history.fill - p.sent};
}

void consume(Reader& r, uint32_t count) {
  if (r.cursor.pull.method == kMethodStored) {
    r.source.read_position += static_cast<int32_t>(count);
  } else {
    r.cursor.pull.sent += count;
  }
}

// Passes waiting bytes through a converting stage (ConvertStage or
// RecordLayer over BufferDelivery), each while the buffer has room: returns
// the bytes put into out.
template <class Stage>
uint32_t convert(Reader& r, const Waiting& w, uint8_t* out, uint32_t room) {
  PullState& p = r.cursor.pull;
  p.out = out;
  p.out_room = room;
  p.carry_count = 0;
  p.carry_at = 0;
  Stage stage(r);
  uint32_t i = 0;
  while (i < w.count && stage.delivery().room() > 0) stage.emit(w.bytes[i++]);
  if constexpr (!Stage::kCountsDecoded) {
    if (stage.overflowed()) p.record_overflowed = true;
  }
  stage.store(r);
  r.output.crc = crc16_span(r.output.crc, w.bytes, i);
  consume(r, i);
  p.out = nullptr;
  return p.out_fill;
}

// Hands out waiting bytes into out (room bytes): the count put there.
uint32_t drain(Reader& r, uint8_t* out, uint32_t room) {
  const Waiting w = waiting(r);
  switch (r.cursor.pull.stage) {
    case kPullConvert:
      return convert<ConvertStage<BufferDelivery>>(r, w, out, room);
    case kPullRecord:
      return convert<RecordLayer<BufferDelivery>>(r, w, out, room);
    default: {
      const uint32_t n = w.count < room ? w.count : room;
      std::memcpy(out, w.bytes, n);
      r.output.crc = crc16_span(r.output.crc, w.bytes, n);
      r.output.delivered_count += n;
      consume(r, n);
      return n;
    }
  }
}

void decoder_ends(PullState& p, int result) {
  p.decoder_ended = true;
  p.decoder_result = result;
}

// The decoded bytes the decoders may still put out: the size bound, except
// under the record layer, which counts its data bytes itself and leaves no
// room once it dropped one.
uint64_t decoder_room(const Reader& r) {
  if (r.cursor.pull.stage != kPullRecord) return r.output.decode_room;
  return r.cursor.pull.record_overflowed ? 0 : UINT64_MAX;
}

// The stored method's next bytes, none waiting: straight into out when no
// conversion is asked and all of them may go out (the count), else into the
// read buffer (0).
uint32_t advance_stored(Reader& r, uint8_t* out, uint32_t room) {
  PullState& p = r.cursor.pull;
  if (r.source.stored_remaining == 0) {
    decoder_ends(p, 0);
    return 0;
  }
  if (p.stage == kPullPassThrough) {
    const uint32_t want = r.source.stored_remaining < room ? r.source.stored_remaining : room;
    if (want <= r.output.decode_room) {
      uint32_t got = 0;
      if (int err = read_past_buffer(r.source, out, want, &got)) {
        decoder_ends(p, err);
        return 0;
      }
      r.output.crc = crc16_span(r.output.crc, out, got);
      r.output.decode_room -= got;
      r.output.delivered_count += got;
      return got;
    }
  }
  if (int err = refill_read_buffer(r.source)) {
    p.stored_end = r.source.read_position;
    decoder_ends(p, err);
    return 0;
  }
  const uint64_t bound = decoder_room(r);
  const uint32_t count = static_cast<uint32_t>(r.source.fill_count - r.source.read_position);
  if (count > bound) {
    p.stored_end = r.source.read_position + static_cast<int32_t>(bound);
    if (p.stage != kPullRecord) r.output.decode_room = 0;
    decoder_ends(p, ZQ_ERR_SIZE);
    return 0;
  }
  p.stored_end = r.source.fill_count;
  if (p.stage != kPullRecord) r.output.decode_room -= count;
  return 0;
}

// Runs a dictionary decoder on until it has bytes waiting (or ends).
void advance_dictionary(Reader& r) {
  PullState& p = r.cursor.pull;
  uint64_t room = decoder_room(r);
  const uint32_t chunk = p.stage == kPullRecord ? 1 : kChunk;
  const int result = p.method == kMethod16 ? resume_method16(r, &room, chunk) : resume_method18(r, &room, chunk);
  if (p.stage != kPullRecord) r.output.decode_room = room;
  if (result != kSuspended) decoder_ends(p, result);
}

// The entry's end: the decoder's result, then the checks of a whole entry.
int finish(Reader& r) {
  PullState& p = r.cursor.pull;
  int result = p.decoder_result;
  if (result == 0 && p.record_overflowed) result = ZQ_ERR_SIZE;
  r.output.overran = result == ZQ_ERR_SIZE;
  // A data area the file cuts short is a cut archive, even where the
  // entry's bytes all came, reported before what the CRC and size say: as
  // for the block sink.
  if (result == 0) result = check_data_area(r);
  if (result == 0) result = check_decoded(r);
  p.finished = true;
  p.result = result;
  return result;
}

}  // namespace

int pull_open_entry(Reader& r) {
  drop_selection(r);
  PullState& p = r.cursor.pull;
  p = PullState{};
  const uint8_t method = r.directory.entry.method;
  if (method != kMethodStored && method != kMethod16 && method != kMethod18) return ZQ_ERR_BAD_METHOD;
  p.method = method;
  if (r.output.stage == OutputStage::record) {
    p.stage = kPullRecord;
    r.records.line_length = r.directory.entry.line_length;
  } else if (r.output.ebcdic_to_ascii || r.output.lf_to_crlf || r.output.fixed_mode) {
    p.stage = kPullConvert;
  } else {
    p.stage = kPullPassThrough;
  }
  // A new decoder, its history empty at position 0.
  p.decoder.phase = kPhaseStart;
  p.decoder.history = {0, HistoryCore::kAgeOutInterval, 0};
  p.stored_end = r.source.read_position;
  p.open = true;
  return 0;
}

int pull_read_some(Reader& r, uint8_t* out, uint32_t size, uint32_t* got) {
  *got = 0;
  PullState& p = r.cursor.pull;
  if (!reader_is_open(r) || !p.open) return EBADF;
  if (p.finished) return p.result;
  uint32_t done = 0;
  while (done < size) {
    while (p.carry_at < p.carry_count && done < size) out[done++] = p.carry[p.carry_at++];
    if (done == size) break;
    if (waiting(r).count > 0) {
      done += drain(r, out + done, size - done);
      continue;
    }
    if (p.decoder_ended) break;
    if (p.method == kMethodStored) {
      done += advance_stored(r, out + done, size - done);
    } else {
      advance_dictionary(r);
    }
  }
  *got = done;
  if (done > 0) return 0;
  return finish(r);
}

}  // namespace zq
