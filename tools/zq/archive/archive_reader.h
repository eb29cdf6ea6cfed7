// An archive file read through the handle API's reader (zq.h): the open
// with its messages, the walk over every archive of the file and its
// entries, lookup by name, and decoding through a block sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/instance.h"
#include "files/progress.h"
#include "platform/file.h"
#include "zq.h"

namespace zqtool {

// The entry's name as the reader presents it.
std::string name_of(const zq_entry& entry);

// Reduction in percent, as the library computes it: 100 for an empty entry.
double reduction_of(uint32_t original_size, uint32_t stored_size);

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // An archive begins (archives without entries too).
  virtual void archive(const zq_archive& archive) { (void)archive; }
  // An entry of the archive given last. Returns false to end the walk.
  virtual bool entry(const zq_entry& entry) = 0;
  // The walk is over, just before a failure that ended it is reported: a
  // visitor that has entries still at work in other threads has them tell
  // their messages first.
  virtual void walk_ends() {}
};

struct DecodeResult {
  int library_code = 0;  // the reader's code for the entry, or 0
  int write_error = 0;   // errno of a failed write to the output, or 0
  bool ok() const { return library_code == 0 && write_error == 0; }
};

class ArchiveReader {
 public:
  ArchiveReader();
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens the archive file named by a command-line argument (".zq" appended
  // when it holds no "."); "-" is standard input, read where it stands when
  // it is a regular file and through a private spool file otherwise. A
  // failure is reported and raises the exit status; false then.
  bool open(const std::string& argument);
  // Opens an archive in a file of zq's own (taken over), shown as label in
  // messages.
  bool open_file(platform::File file, const std::string& label);

  // Opens the very file that first has open, with a reader of its own, for
  // a worker thread of -j; first must stay open meanwhile. Reports nothing:
  // false when the reader cannot open it.
  bool reopen(const ArchiveReader& first);

  // The path opened, for messages.
  const std::string& path() const { return path_; }
  // The opened file's identity (not known when the system did not say).
  const platform::FileIdentity& identity() const { return identity_; }

  // Every archive of the file in order, each followed by its entries.
  // A failure on the way is reported, raises the status and ends the walk.
  void walk(WalkVisitor& visitor);

  // The first entry called name anywhere in the file: true with *entry
  // filled; false when there is none or the lookup failed (reported).
  bool find(const std::string& name, zq_entry* entry);

  // Decodes entry into to (no file: the bytes are only counted) with the
  // given conversion options, showing progress for large entries.
  DecodeResult decode(const zq_entry& entry, int options, platform::Handle to, Progress* progress);

 private:
  void report_code(int code);
  bool open_descriptor();
  bool open_standard_input();
  bool spool_stream();

  // The reader's I/O: positioned reads at a position of the reader's own,
  // so that a seek costs no system call (the reader seeks before every
  // header it reads) and readers in several threads can share one file.
  // The reader asks for a few KiB at a time: a smaller read is served from
  // kReadAhead bytes read at once from where it starts (one system call
  // for many), kept until a read falls outside them.
  static constexpr size_t kReadAhead = size_t{1} << 16;
  struct FileAt {
    platform::Handle file;
    int64_t position;
    std::unique_ptr<uint8_t[]> ahead{};  // kReadAhead bytes, made at the first read
    int64_t ahead_at = 0;                // the file offset of ahead[0]
    size_t ahead_size = 0;               // the bytes of ahead that hold the file's
  };
  static int64_t read_at(void* context, void* buffer, size_t size);
  static int64_t seek_to(void* context, int64_t offset, int whence);
  bool open_here();

  InstanceMemory memory_;
  zq_reader* reader_;
  platform::File own_;       // the file read, when this reader opened it
  platform::Handle file_;    // the file read: own_, or that of the first reader
  FileAt at_{platform::Handle{}, 0};
  std::string path_;
  platform::FileIdentity identity_;
};

}  // namespace zqtool
