#include "archive/archive_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/messages.h"
#include "archive/names.h"

namespace zqtool {

namespace {

// What the block sink needs: where the bytes go, and what it saw.
struct SinkState {
  const zq_reader* reader;
  platform::Handle out;
  Progress* progress;
  uint64_t delivered;
  int write_error;
};

// Stops decoding at the first failed write: nothing of the entry can be used
// once its output is lost, so the rest of it would be decoded for nothing.
int sink(void* context, const void* bytes, size_t count) {
  auto* s = static_cast<SinkState*>(context);
  if (s->out.valid()) {
    if (int err = platform::write_all(s->out, bytes, count)) {
      s->write_error = err;
      return 1;
    }
  }
  s->delivered += count;
  if (s->progress->active()) s->progress->update(100.0 * zq_reader_progress(s->reader), s->delivered);
  return 0;
}

}  // namespace

std::string name_of(const zq_entry& entry) { return std::string(entry.name, strnlen(entry.name, sizeof entry.name)); }

double reduction_of(uint32_t original_size, uint32_t stored_size) {
  if (original_size == 0) return 100.0;
  return (1.0 - static_cast<double>(stored_size) / static_cast<double>(original_size)) * 100.0;
}

ArchiveReader::ArchiveReader() = default;

// The reader is closed while the file and the read-ahead it reads through
// are still there.
ArchiveReader::~ArchiveReader() { reader_.close(); }

void ArchiveReader::close() {
  reader_.close();
  own_.close();
}

int64_t ArchiveReader::read_at(void* context, void* buffer, size_t size) {
  auto* at = static_cast<FileAt*>(context);
  if (size >= kReadAhead) {
    const int64_t n = platform::read_at(at->file, buffer, size, static_cast<uint64_t>(at->position));
    if (n > 0) at->position += n;
    return n;
  }
  if (at->position < at->ahead_at || at->position >= at->ahead_at + static_cast<int64_t>(at->ahead_size)) {
    if (!at->ahead) at->ahead = std::make_unique<uint8_t[]>(kReadAhead);
    at->ahead_size = 0;
    const int64_t n = platform::read_at(at->file, at->ahead.get(), kReadAhead, static_cast<uint64_t>(at->position));
    if (n <= 0) return n;
    at->ahead_at = at->position;
    at->ahead_size = static_cast<size_t>(n);
  }
  const size_t offset = static_cast<size_t>(at->position - at->ahead_at);
  const size_t count = std::min(size, at->ahead_size - offset);
  std::memcpy(buffer, at->ahead.get() + offset, count);
  at->position += static_cast<int64_t>(count);
  return static_cast<int64_t>(count);
}

int64_t ArchiveReader::seek_to(void* context, int64_t offset, int whence) {
  auto* at = static_cast<FileAt*>(context);
  const int64_t to = whence == ZQ_SEEK_CUR ? at->position + offset : offset;
  if (to < 0) return -EINVAL;
  at->position = to;
  return to;
}

bool ArchiveReader::open_here() {
  at_ = FileAt{file_, 0, {}, 0};
  const zq_io io{&at_, read_at, nullptr, seek_to, nullptr, nullptr};
  const int result = zq_reader_open_io(reader_.get(), &io);
  if (result < 0) report_code(-result);
  return result == 0;
}

void ArchiveReader::report_code(int code) {
  report(path_, describe_code(code));
  raise_status(status_of_code(code));
}

bool ArchiveReader::open(const std::string& argument) {
  if (argument == "-") return open_standard_input();
  path_ = archive_path_of(argument);
  // The tool opens the file itself, so that extract knows the identity of
  // the very file being read, not of whatever the name shows later.
  if (const int err = platform::open_for_reading(path_, &own_)) {
    platform::FileInfo info;
    // "tree" is looked for as "tree.zq"; the directory the user meant is
    // what the message should name.
    if (err == ENOENT && path_ != argument && platform::info_at(argument, true, &info) == 0 &&
        info.kind == platform::FileKind::kDirectory) {
      report(argument, "is a directory, not an archive");
      raise_status(kFatal);
      return false;
    }
    report_code(err);
    return false;
  }
  return open_descriptor();
}

bool ArchiveReader::open_file(platform::File file, const std::string& label) {
  path_ = label;
  own_ = std::move(file);
  return open_descriptor();
}

bool ArchiveReader::open_standard_input() {
  path_ = "standard input";
  if (const int err = platform::duplicate(platform::standard_input(), &own_)) {
    report_code(err);
    return false;
  }
  return open_descriptor();
}

int64_t ArchiveReader::read_stream(void* context, void* buffer, size_t size) {
  auto* s = static_cast<Stream*>(context);
  const int64_t n = platform::read_some(s->file, buffer, size);
  if (n <= 0) return n;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const uint64_t count = static_cast<uint64_t>(n);
  if (s->holding && s->passed < s->hold_end) {
    const uint64_t take = s->hold_end - s->passed < count ? s->hold_end - s->passed : count;
    s->held.insert(s->held.end(), bytes, bytes + take);
  }
  // Only the last kTail bytes can matter to the tail.
  const uint64_t skip = count > Stream::kTail ? count - Stream::kTail : 0;
  for (uint64_t i = skip; i < count; ++i) s->tail[(s->passed + i) % Stream::kTail] = bytes[i];
  s->passed += count;
  return n;
}

bool ArchiveReader::Stream::from_tail(uint64_t from, uint64_t to, std::vector<uint8_t>* into) const {
  if (to > passed || from > to || passed - from > kTail) return false;
  for (uint64_t k = from; k < to; ++k) into->push_back(tail[k % kTail]);
  return true;
}

uint64_t ArchiveReader::held_size(const zq_entry& entry) {
  return 15 + 48 + uint64_t{entry.extra_length} + entry.stored_size;
}

void ArchiveReader::hold(const zq_entry& entry) {
  Stream& s = *stream_;
  s.held.clear();
  s.held.insert(s.held.end(), s.archive_header, s.archive_header + sizeof s.archive_header);
  // The walk has read the entry's header, and nothing after it.
  s.hold_end = entry.header_offset + held_size(entry) - 15;
  s.holding = s.has_archive_header &&
              s.from_tail(entry.header_offset, s.passed < s.hold_end ? s.passed : s.hold_end, &s.held);
}

std::vector<uint8_t> ArchiveReader::take_held() {
  Stream& s = *stream_;
  std::vector<uint8_t> out;
  // A hold that could not begin gives nothing: open_held reports that as
  // an archive that ends early.
  if (s.holding) out.swap(s.held);
  s.holding = false;
  s.held.clear();
  return out;
}

bool ArchiveReader::open_held(const ArchiveReader& first, const std::vector<uint8_t>& held, zq_entry* entry) {
  path_ = first.path_;
  identity_ = first.identity_;
  int result = zq_reader_open_memory(reader_.get(), held.data(), held.size());
  if (result == 0) result = zq_reader_next(reader_.get(), entry);
  if (result == 1) return true;
  report_code(result == 0 ? ZQ_ERR_TRUNCATED : -result);
  return false;
}

bool ArchiveReader::open_stream() {
  if (platform::is_terminal(own_.get())) {
    report(path_, "is a terminal; give an archive, or pipe one into zq");
    raise_status(kFatal);
    return false;
  }
  // Read once, forward: the reader keeps what it needs to go back over, and
  // holds of entries keep what worker threads need.
  stream_ = std::make_unique<Stream>();
  stream_->file = file_;
  const zq_io io{stream_.get(), read_stream, nullptr, nullptr, nullptr, nullptr};
  const int result = zq_reader_open_io(reader_.get(), &io);
  if (result < 0) report_code(-result);
  return result == 0;
}

bool ArchiveReader::open_descriptor() {
  file_ = own_.get();
  platform::FileInfo info;
  const bool looked = platform::info_of(file_, &info) == 0;
  if (looked) identity_ = info.identity;
  if (looked && info.kind == platform::FileKind::kDirectory) {
    report(path_, "is a directory, not an archive");
    raise_status(kFatal);
    return false;
  }
  // A pipe, a terminal or a device cannot seek: it is read as a stream. A
  // regular file is read where it stands.
  if (looked && info.kind != platform::FileKind::kRegular) return open_stream();
  return open_here();
}

bool ArchiveReader::reopen(const ArchiveReader& first) {
  path_ = first.path_;
  identity_ = first.identity_;
  file_ = first.file_;
  // Quietly: the caller falls back on the first reader.
  MessageLog dropped;
  MessageCapture capture(dropped);
  return open_here();
}

void ArchiveReader::walk(WalkVisitor& visitor) {
  for (;;) {
    zq_archive archive;
    const int found = zq_reader_next_archive(reader_.get(), &archive);
    if (found <= 0) {
      visitor.walk_ends();
      if (found < 0) report_code(-found);
      return;
    }
    if (stream_) {
      std::vector<uint8_t> header;
      stream_->has_archive_header = stream_->from_tail(archive.offset, archive.offset + 15, &header);
      if (stream_->has_archive_header) std::memcpy(stream_->archive_header, header.data(), header.size());
    }
    visitor.archive(archive);
    // Exactly entry_count calls: one more would go on into the next archive
    // before it has been shown.
    for (unsigned i = 0; i < archive.entry_count; ++i) {
      zq_entry entry;
      const int got = zq_reader_next(reader_.get(), &entry);
      if (got <= 0) {
        visitor.walk_ends();
        if (got < 0) report_code(-got);
        return;
      }
      if (!visitor.entry(entry)) {
        visitor.walk_ends();
        return;
      }
    }
  }
}

bool ArchiveReader::find(const std::string& name, zq_entry* entry) {
  const int found = zq_reader_find(reader_.get(), name.c_str(), entry);
  if (found < 0) report_code(-found);
  return found > 0;
}

DecodeResult ArchiveReader::decode(const zq_entry& entry, int options, platform::Handle to, Progress* progress) {
  SinkState state{reader_.get(), to, progress, 0, 0};
  progress->begin(name_of(entry), entry.original_size);
  const int result = zq_reader_read(reader_.get(), &entry, options, sink, &state);
  progress->end();
  DecodeResult out;
  out.write_error = state.write_error;
  // A stop the sink asked for is the write error, reported as such.
  if (result < 0 && !(-result == ZQ_ERR_STOPPED && state.write_error != 0)) out.library_code = -result;
  return out;
}

namespace {

struct ConsumerState {
  const zq_reader* reader;
  const ArchiveReader::BlockConsumer* consume;
  Progress* progress;
  uint64_t delivered;
  int error;
};

int consumer_sink(void* context, const void* bytes, size_t count) {
  auto* s = static_cast<ConsumerState*>(context);
  if (int err = (*s->consume)(bytes, count)) {
    s->error = err;
    return 1;
  }
  s->delivered += count;
  if (s->progress->active()) s->progress->update(100.0 * zq_reader_progress(s->reader), s->delivered);
  return 0;
}

}  // namespace

DecodeResult ArchiveReader::decode_to(const zq_entry& entry, int options, const BlockConsumer& consume,
                                      Progress* progress) {
  ConsumerState state{reader_.get(), &consume, progress, 0, 0};
  progress->begin(name_of(entry), entry.original_size);
  const int result = zq_reader_read(reader_.get(), &entry, options, consumer_sink, &state);
  progress->end();
  DecodeResult out;
  out.write_error = state.error;
  if (result < 0 && !(-result == ZQ_ERR_STOPPED && state.error != 0)) out.library_code = -result;
  return out;
}

}  // namespace zqtool
