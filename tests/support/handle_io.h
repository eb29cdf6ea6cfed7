// The handle API in tests: one archive file opened through each I/O form,
// callback I/O that can cut reads short or fail, a sink that keeps what it
// gets, and archives written in memory. Tests own their instances through zq.hpp's zq::reader and
// zq::writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "zq.hpp"

namespace zqtest {

// Heap storage for the tests of zq_reader_init and zq_writer_init
// themselves, which hand the functions memory of their choosing: size bytes
// rounded up to whole blocks of ZQ_INSTANCE_ALIGN (exactly size for the
// instance sizes, which are such multiples), left as the allocator gives it.
struct alignas(ZQ_INSTANCE_ALIGN) StorageBlock {
  unsigned char bytes[ZQ_INSTANCE_ALIGN];
};
inline std::unique_ptr<StorageBlock[]> instance_storage(size_t size) {
  return std::make_unique_for_overwrite<StorageBlock[]>((size + ZQ_INSTANCE_ALIGN - 1) / ZQ_INSTANCE_ALIGN);
}

// A file in memory that a writer writes through callbacks; commit keeps the
// size it is given and cuts the bytes beyond. A write that would reach past
// full_at fails with ENOSPC, writing nothing.
struct GrowingFile {
  Bytes data;
  uint64_t position = 0;
  uint64_t full_at = UINT64_MAX;
  int commits = 0;
  int closes = 0;

  zq_io io();
};

// Entry bytes as a zq_source: reads of at most max_read bytes. Once
// fail_after bytes are handed out, reads fail with fail_code (or claim one
// byte more than asked when overclaim is set); rewind fails with
// rewind_code when it is nonzero, and is missing when no_rewind is set.
struct BytesSource {
  Bytes data;
  uint64_t position = 0;
  size_t max_read = SIZE_MAX;
  uint64_t fail_after = UINT64_MAX;
  int64_t fail_code = 0;
  bool overclaim = false;
  int rewind_code = 0;
  bool no_rewind = false;
  int rewinds = 0;

  zq_source source();
};

// An archive file as callbacks over bytes in memory. Each read hands out at
// most max_read bytes. A read that would touch a byte from fail_from to
// fail_to (exclusive) fails with fail_code (negative), or claims one byte
// more than it was asked for when overclaim is set; every seek fails with
// fail_code once fail_seeks is set.
struct CallbackFile {
  Bytes data;
  uint64_t position = 0;
  size_t max_read = SIZE_MAX;
  uint64_t fail_from = UINT64_MAX;
  uint64_t fail_to = UINT64_MAX;
  int64_t fail_code = 0;
  bool overclaim = false;
  bool fail_seeks = false;
  int closes = 0;
  size_t reads = 0;

  zq_io io();
};

// An entry's name and bytes.
struct NamedBytes {
  std::string name;
  Bytes data;
};

// The archive that the handle API's writer makes in memory of the entries,
// each added with zq_writer_add_memory; every call is expected to succeed.
Bytes written_in_memory(const std::vector<NamedBytes>& entries);

enum class Form { path, fd, memory, callbacks };
const char* form_name(Form form);
inline constexpr Form kEveryForm[] = {Form::path, Form::fd, Form::memory, Form::callbacks};

// The bytes of one archive file, ready to be opened through any form. The
// memory form reads from a heap block of exactly the file's size, so that
// a read past its end is a fault the address sanitizer reports.
class ArchiveFile {
 public:
  ArchiveFile(const Bytes& bytes, const TempDir& dir, const std::string& name = "file.zq");
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // zq_reader_open_* through the form; the resources it needs (descriptor,
  // callbacks) live as long as this object.
  int open(zq_reader* reader, Form form);
  const std::string& path() const { return path_; }
  CallbackFile& callbacks() { return callbacks_; }

 private:
  std::string path_;
  std::unique_ptr<uint8_t[]> exact_;
  size_t size_;
  int fd_ = -1;
  CallbackFile callbacks_;
};

// What zq_reader_read delivered.
struct Decoded {
  int status = 0;
  Bytes bytes;
  size_t blocks = 0;
  size_t largest_block = 0;
};
Decoded read_entry(zq_reader* reader, const zq_entry& entry, int options = 0);

// Every entry zq_reader_next gives until it returns 0 or fails; *status
// receives that last result.
std::vector<zq_entry> walk(zq_reader* reader, int* status);

}  // namespace zqtest
