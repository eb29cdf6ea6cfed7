#include "support/handle_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zqtest {

namespace {

int64_t growing_write(void* context, const void* buffer, size_t size) {
  auto* f = static_cast<GrowingFile*>(context);
  if (size == 0) return 0;
  // The limit is checked before anything changes, so a refused write leaves data and position
  // alone. With full_at 100 and position 96, 4 bytes fit and 5 give -ENOSPC.
  if (f->position + size > f->full_at) return -ENOSPC;
  // A write after a seek beyond the end fills the gap with zeros; one inside the data overwrites
  // without shortening it.
  if (f->data.size() < f->position + size) f->data.resize(f->position + size);
  std::memcpy(f->data.data() + f->position, buffer, size);
  f->position += size;
  return static_cast<int64_t>(size);
}

int64_t growing_seek(void* context, int64_t offset, int whence) {
  auto* f = static_cast<GrowingFile*>(context);
  // Any whence other than ZQ_SEEK_CUR counts from the start of the data.
  const int64_t base = whence == ZQ_SEEK_CUR ? static_cast<int64_t>(f->position) : 0;
  if (base + offset < 0) return -EINVAL;
  f->position = static_cast<uint64_t>(base + offset);
  return static_cast<int64_t>(f->position);
}

int growing_commit(void* context, uint64_t size) {
  auto* f = static_cast<GrowingFile*>(context);
  ++f->commits;
  // Commit only ever shortens the data, and position stays where it was even if that is now past
  // the end.
  if (size < f->data.size()) f->data.resize(size);
  return 0;
}

int growing_close(void* context) {
  ++static_cast<GrowingFile*>(context)->closes;
  return 0;
}

int64_t source_read(void* context, void* buffer, size_t size) {
  auto* s = static_cast<BytesSource*>(context);
  // This test comes first so that the subtraction from fail_after below cannot wrap. With 10 bytes
  // of data, max_read 4 and fail_after 6, large reads return 4, then 2, then fail_code; a
  // fail_code left at 0 looks like an early end.
  if (s->position >= s->fail_after) return s->overclaim ? static_cast<int64_t>(size) + 1 : s->fail_code;
  size_t count = std::min<uint64_t>({size, s->max_read, s->data.size() - s->position, s->fail_after - s->position});
  if (count == 0) return 0;
  std::memcpy(buffer, s->data.data() + s->position, count);
  s->position += count;
  return static_cast<int64_t>(count);
}

int source_rewind(void* context) {
  auto* s = static_cast<BytesSource*>(context);
  // Attempts are counted even when they fail; a failed one leaves position where it was.
  ++s->rewinds;
  if (s->rewind_code != 0) return s->rewind_code;
  s->position = 0;
  return 0;
}

int64_t callback_read(void* context, void* buffer, size_t size) {
  auto* f = static_cast<CallbackFile*>(context);
  ++f->reads;
  // A seek may have gone past the end; returning here keeps the subtraction below from wrapping.
  if (f->position >= f->data.size()) return 0;
  size_t count = std::min<uint64_t>(size, f->data.size() - f->position);
  if (count > f->max_read) count = f->max_read;
  // The range is half-open and tested against the shortened count. With fail_from 100, fail_to 110
  // and position 96, a count of 4 ends at 100 and succeeds, while a count of 8 fails without
  // delivering the 4 good bytes. Position does not move on failure, so a repeated read fails too
  // until a seek leaves the range.
  if (f->position < f->fail_to && f->position + count > f->fail_from) {
    return f->overclaim ? static_cast<int64_t>(size) + 1 : f->fail_code;
  }
  std::memcpy(buffer, f->data.data() + f->position, count);
  f->position += count;
  return static_cast<int64_t>(count);
}

int64_t callback_seek(void* context, int64_t offset, int whence) {
  auto* f = static_cast<CallbackFile*>(context);
  if (f->fail_seeks) return f->fail_code;
  const int64_t base = whence == ZQ_SEEK_CUR ? static_cast<int64_t>(f->position) : 0;
  if (base + offset < 0) return -EINVAL;
  f->position = static_cast<uint64_t>(base + offset);
  return static_cast<int64_t>(f->position);
}

int callback_close(void* context) {
  ++static_cast<CallbackFile*>(context)->closes;
  return 0;
}

}  // namespace

zq_io CallbackFile::io() { return zq_io{this, callback_read, nullptr, callback_seek, nullptr, callback_close}; }

zq_io GrowingFile::io() {
  return zq_io{this, nullptr, growing_write, growing_seek, growing_commit, growing_close};
}

// A null rewind pointer is how a source says that it cannot be read twice.
zq_source BytesSource::source() { return zq_source{this, source_read, no_rewind ? nullptr : source_rewind}; }

Bytes written_in_memory(const std::vector<NamedBytes>& entries) {
  zq::writer w;
  GrowingFile out;
  const zq_io io = out.io();
  EXPECT_EQ(zq_writer_open_io(w.get(), &io), 0);
  for (const NamedBytes& e : entries) {
    EXPECT_EQ(zq_writer_add_memory(w.get(), e.name.c_str(), e.data.data(), e.data.size()), 0) << e.name;
  }
  EXPECT_EQ(zq_writer_finish(w.get()), 0);
  return out.data;
}

const char* form_name(Form form) {
  switch (form) {
    case Form::path: return "path";
    case Form::fd: return "fd";
    case Form::memory: return "memory";
    case Form::callbacks: return "callbacks";
  }
  return "?";
}

ArchiveFile::ArchiveFile(const Bytes& bytes, const TempDir& dir, const std::string& name)
    : path_(dir.file(name)), exact_(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]), size_(bytes.size()) {
  write_file(path_, bytes);
  // An empty archive still gets one allocated byte while size_ stays 0; the copy is skipped
  // because an empty vector's data() may be null.
  if (!bytes.empty()) std::memcpy(exact_.get(), bytes.data(), bytes.size());
  callbacks_.data = bytes;
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

int ArchiveFile::open(zq_reader* reader, Form form) {
  switch (form) {
    case Form::path:
      return zq_reader_open_path(reader, path_.c_str());
    case Form::fd:
      // The descriptor is opened once, shared by later calls and closed in the destructor.
      if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY);
      // The descriptor starts anywhere: the reader begins at offset 0.
      ::lseek(fd_, 7, SEEK_SET);
      return zq_reader_open_fd(reader, fd_);
    case Form::memory:
      return zq_reader_open_memory(reader, exact_.get(), size_);
    case Form::callbacks: {
      // Only the position is reset: the failure settings and the read and close counts carry over
      // from earlier opens.
      callbacks_.position = 0;
      const zq_io io = callbacks_.io();
      return zq_reader_open_io(reader, &io);
    }
  }
  return -EINVAL;
}

Decoded read_entry(zq_reader* reader, const zq_entry& entry, int options) {
  Decoded d;
  // The lambda captures nothing, so it converts to a plain function pointer and d reaches it as
  // the context. Blocks that arrived before a failure stay in d beside the status.
  auto sink = [](void* context, const void* bytes, size_t count) -> int {
    auto* out = static_cast<Decoded*>(context);
    const auto* p = static_cast<const uint8_t*>(bytes);
    out->bytes.insert(out->bytes.end(), p, p + count);
    ++out->blocks;
    if (count > out->largest_block) out->largest_block = count;
    return 0;
  };
  d.status = zq_reader_read(reader, &entry, options, sink, &d);
  return d;
}

// The next entry is fetched before the limit is checked. If 100000 entries are held and another
// one comes, it is dropped and *status is 1, which tells a cut-off walk from a finished one (0).
std::vector<zq_entry> walk(zq_reader* reader, int* status) {
  std::vector<zq_entry> entries;
  zq_entry e{};
  int found = 0;
  // Bounded: a walk that never ends is a fault of its own.
  while ((found = zq_reader_next(reader, &e)) == 1 && entries.size() < 100000) entries.push_back(e);
  *status = found;
  return entries;
}

}  // namespace zqtest
