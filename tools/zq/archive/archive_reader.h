// An archive file read through the handle API's reader (zq.h): the open
// with its messages, the walk over every archive of the file and its
// entries, lookup by name, and decoding through a block sink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/progress.h"
#include "platform/file.h"
#include "zq.hpp"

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
  // it is a regular file. What cannot seek (a pipe, a device) is read as a
  // stream, forward in one pass: nothing of it is kept in a file. A
  // failure is reported and raises the exit status; false then.
  bool open(const std::string& argument);
  // Opens an archive in a file of zq's own (taken over), shown as label in
  // messages.
  bool open_file(platform::File file, const std::string& label);

  // Opens the very file that first has open, with a reader of its own, for
  // a worker thread of -j; first must stay open meanwhile. Reports nothing:
  // false when the reader cannot open it.
  bool reopen(const ArchiveReader& first);

  // Lets the file go (the reader is closed): a file that is to be replaced
  // is no longer held open, which Windows requires.
  void close();
  // True when the archive is read as a stream: an entry can be decoded
  // only when the walk has just given it, and reopen cannot work.
  bool streaming() const { return stream_ != nullptr; }

  // Streams: the bytes that let another reader decode an entry after the
  // walk has gone past it. hold(entry), with entry the one the walk gave
  // last, starts keeping a copy of them (its archive's header, its own
  // header, extra area and data area) as the walk reads on; take_held(),
  // once the walk has given the next entry or archive, or has ended, hands
  // them over as an archive of that entry alone (cut short where the stream
  // ended), for open_held. held_size(entry): the bytes that takes.
  static uint64_t held_size(const zq_entry& entry);
  void hold(const zq_entry& entry);
  std::vector<uint8_t> take_held();
  // Opens held bytes (which must stay unchanged while it reads them) as
  // the archive, shown as first's path, and gives its entry. Reports what
  // fails, as a walk would; false then.
  bool open_held(const ArchiveReader& first, const std::vector<uint8_t>& held, zq_entry* entry);

  // The path opened, for messages.
  const std::string& path() const { return path_; }
  // The library's reader, for copying its entries (zq_writer_copy_entry).
  zq_reader* handle() const { return reader_.get(); }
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
  // As decode, handing each block to consume instead, which returns 0 to go
  // on or an errno to stop with (kept as the result's write_error).
  using BlockConsumer = std::function<int(const void* bytes, size_t count)>;
  DecodeResult decode_to(const zq_entry& entry, int options, const BlockConsumer& consume, Progress* progress);

  // The file read, for reads of its bytes beside the reader's (export's
  // copy of an entry's extra area); valid while the reader is open.
  platform::Handle file() const { return file_; }

  // Salvage: open() after salvage_mode() also takes a file without an
  // archive header; salvage_next is zq_reader_salvage_next.
  void salvage_mode() { zq_reader_salvage_mode(reader_.get(), 1); }
  int salvage_next(zq_entry* entry, zq_salvage_item* item) {
    return zq_reader_salvage_next(reader_.get(), entry, item);
  }

 private:
  void report_code(int code);
  bool open_descriptor();
  bool open_standard_input();
  bool open_stream();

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

  // A stream as the reader's I/O, without seek: its reads, the last kTail
  // bytes that passed, and the bytes of a hold copied as they pass.
  struct Stream {
    static constexpr size_t kTail = 1 << 14;
    platform::Handle file;
    uint64_t passed = 0;
    std::vector<uint8_t> tail = std::vector<uint8_t>(kTail);  // byte k at tail[k % kTail]
    uint8_t archive_header[15] = {};
    bool has_archive_header = false;
    bool holding = false;
    uint64_t hold_end = 0;
    std::vector<uint8_t> held;

    // Copies the bytes [from, to), which must be among the last kTail that
    // passed, to the end of into: false when they are not there any more.
    bool from_tail(uint64_t from, uint64_t to, std::vector<uint8_t>* into) const;
  };
  static int64_t read_stream(void* context, void* buffer, size_t size);

  zq::reader reader_;
  platform::File own_;       // the file read, when this reader opened it
  platform::Handle file_;    // the file read: own_, or that of the first reader
  FileAt at_{platform::Handle{}, 0, {}, 0};
  std::string path_;
  platform::FileIdentity identity_;
  std::unique_ptr<Stream> stream_;
};

}  // namespace zqtool
