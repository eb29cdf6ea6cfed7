// The platform file layer: the only code that calls the operating system.
//
// Everything above it is portable. Each operation returns 0 on success or the
// platform's errno on failure, so callers can store the number as the
// last-error code unchanged. Every call retries when a signal interrupts it
// (EINTR); reads and writes also go on after partial transfers until done,
// end of file, or a real error.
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
  uint32_t (*thread_id)();

  // Marks the file just created under path, open as handle, as written by
  // a live writer, until release(*mark): a mark that outlasts the close of
  // handle, so it covers the rename too, and that the system drops when the
  // process dies. POSIX: an exclusive flock on a duplicate descriptor;
  // Windows: a second handle, which refuses the exclusive open that
  // remove_abandoned needs. EEXIST when the name no longer holds this file
  // or another already marks it (a remover came between create and mark).
  int (*mark_live)(FileHandle handle, const char* path, FileHandle* mark);
  void (*release)(FileHandle mark);
  // Removes the regular file under path when no live writer marks it: 0
  // when it is gone (or was already), EBUSY when a live writer marks it,
  // EEXIST when it is no regular file (a link, a directory), else the errno
  // of the failed step. Nothing but a leftover is ever removed.
  int (*remove_abandoned)(const char* path);
  // The file a commit to path replaces: when path names a symbolic link, the
  // final target of the chain of links (which need not exist yet), else path
  // itself, unchanged. Written to target (size bytes with the NUL);
  // ENAMETOOLONG when it does not fit, ELOOP for a chain without end.
  int (*final_target)(const char* path, char* target, uint32_t size);
  // Cuts the file to size bytes (or lengthens it with zeros); the position
  // is not moved.
  int (*truncate)(FileHandle handle, uint64_t size);
  // Gives the open file handle the permission bits of the existing file
  // from, and its group where the system allows it; 0 and nothing changed
  // when from does not exist.
  int (*copy_attributes)(const char* from, FileHandle handle);
  // Calls visit(context, name) for each name in the directory dir (a path
  // that ends in a separator, or "" for the current directory), "." and
  // ".." left out; names that come or go meanwhile may or may not be seen.
  // 0, or the errno of opening or reading the directory.
  int (*list_directory)(const char* dir, void (*visit)(void* context, const char* name), void* context);
  // As remove_abandoned, and only when the file's modification time is at
  // least min_age seconds past (looked at once no live writer can mark
  // it): EBUSY for a newer one, which stays.
  int (*remove_stale)(const char* path, int64_t min_age);
};

// The file layer's handle of a descriptor the host opened (on Windows a C
// runtime descriptor; its handle stays the runtime's).
FileHandle descriptor_handle(int fd);
// False for a handle that cannot seek (a pipe, a socket, a terminal), which
// a reader then reads forward only.
bool handle_seekable(FileHandle handle);

// The table in use; the platform's own until set_file_ops changes it.
const FileOps& file_ops();
// Replaces the table (tests only); nullptr restores the platform's own.
void set_file_ops(const FileOps* ops);
// The platform's own table.
const FileOps& native_file_ops();

}  // namespace zq
