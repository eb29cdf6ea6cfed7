// The I/O interface as the reader and the writer use it, and its built-in
// forms.
//
// Every archive byte the library reads or writes passes through a zq_io:
// the host's own callbacks, or one of the forms here, which run on the
// platform file layer (a file the library opened by path, a descriptor the
// host opened) or on a memory buffer. The helpers below turn the
// interface's negative results back into the positive codes the library
// keeps (errno values and ZQ_ERR_ codes) and retry short transfers, so the
// code above sees one behaviour whatever the form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/codes.h"
#include "frame/platform.h"
#include "zq.h"

namespace zq {

// The longest path a form takes, its NUL included.
inline constexpr int kMaxPath = 4096;

// The positive code of a negative callback result (0 for a result of 0 or
// more; EIO for one beyond any code).
int io_code(int64_t result);

// Reads count bytes, fewer only at the end of the file: 0 with *got set, or
// the code of a failed read (*got: what arrived before it).
int io_read(const zq_io& io, void* buffer, uint32_t count, uint32_t* got);
// Writes all count bytes: 0, or the code of the failure (EIO when a write
// transferred less without an error).
int io_write(const zq_io& io, const void* buffer, uint32_t count);
// Moves to offset: 0 with *position the new absolute position, or the code.
int io_seek(const zq_io& io, int64_t offset, SeekFrom from, uint64_t* position);

// An open file of the platform layer: one the library opened by path (owned:
// closed with the I/O) or a descriptor the host handed over (not owned).
struct FileIo {
  FileHandle handle;
  bool owned;
  uint64_t base;  // a writer's: where its archive starts
};
zq_io file_io(FileIo* file);
// The same for a writer on a descriptor: commit(size) cuts the file after
// the archive (base + size) and flushes it to stable storage.
zq_io file_writer_io(FileIo* file);

// A read-only memory buffer: reads stay within size bytes at data.
struct MemoryIo {
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
};
zq_io memory_io(MemoryIo* memory);

// A forward-only I/O (a pipe, a socket, callbacks without seek) made into
// one that seeks as far as reading forward allows. A seek ahead reads and
// drops the bytes up to there (a seek past the end stands there, as on a
// file, and reads find the end). The last kLookback bytes read stay held,
// so a seek back within them is served from memory: what a reader does
// when it reads a header again, or when a scan that read ahead of what it
// found goes back to it. A seek further back gives ESPIPE. Nothing is
// spooled anywhere else.
inline constexpr uint32_t kLookback = 4096;
struct ForwardIo {
  zq_io host;          // its read (and close) only
  uint64_t position;   // where the next read starts
  uint64_t received;   // bytes the host's read gave so far
  bool ended;          // the host's read gave 0: nothing follows `received`
  uint8_t held[kLookback];  // byte k of the stream at held[k % kLookback]
};
// Starts f at position 0 over host (whose seek is not used).
void forward_start(ForwardIo* f, const zq_io& host);
zq_io forward_io(ForwardIo* f);
// The oldest position a seek of f can still go back to.
uint64_t forward_oldest(const ForwardIo& f);

// Opens path read-only as an owned FileIo: 0 or the errno (ENAMETOOLONG for
// a path of kMaxPath bytes or more).
int open_file_io(FileIo* file, const char* path);

}  // namespace zq
