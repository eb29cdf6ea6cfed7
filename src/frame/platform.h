// The platform file layer: the only code that calls the operating system.
//
// Everything above it is portable. Each operation returns 0 on success or the
// platform's errno on failure, so callers can store the number as the
// last-error code unchanged. Reads and writes retry on EINTR and on partial
// transfers until done, end of file, or a real error.
//
// Tests swap the table for one that fails a chosen operation (set_file_ops).
#pragma once

#include <cstdint>

namespace zq {

using FileHandle = intptr_t;

enum class SeekFrom { start, current };

struct FileOps {
  // Opens an existing file for reading only, in binary mode.
  int (*open_read)(const char* path, FileHandle* handle);
  // Creates a new file for reading and writing; fails with EEXIST when the
  // name exists (never truncates, never follows an existing name or link).
  int (*create_exclusive)(const char* path, FileHandle* handle);
  // Reads up to count bytes; *got < count with result 0 means end of file.
  int (*read)(FileHandle handle, void* buffer, uint32_t count, uint32_t* got);
  // Writes all count bytes or fails; *put tells how many reached the file.
  int (*write)(FileHandle handle, const void* buffer, uint32_t count, uint32_t* put);
  // Moves the file position; *position receives the new absolute position.
  int (*seek)(FileHandle handle, int64_t offset, SeekFrom from, uint64_t* position);
  // Flushes the file's data to stable storage.
  int (*sync)(FileHandle handle);
  int (*close)(FileHandle handle);
  int (*remove)(const char* path);
  // Renames from to to, atomically replacing a file that stands under to.
  int (*rename_replace)(const char* from, const char* to);
  // True when the name is taken: it exists, or the test is refused (EACCES).
  bool (*name_taken)(const char* path);
  // Identifier of the calling thread.
  uint32_t (*thread_id)();
};

// The file layer's handle of a descriptor the host opened (on Windows a C
// runtime descriptor; its handle stays the runtime's).
FileHandle descriptor_handle(int fd);

// The table in use; the platform's own until set_file_ops changes it.
const FileOps& file_ops();
// Replaces the table (tests only); nullptr restores the platform's own.
void set_file_ops(const FileOps* ops);
// The platform's own table.
const FileOps& native_file_ops();

}  // namespace zq
