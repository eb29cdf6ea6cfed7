// zq's platform layer: what zq asks of the system, in zq's own terms, with
// one back end per system (platform/posix/, platform/windows/). Only the
// back ends include the system's headers; everything above them (commands/,
// archive/, files/) sees these headers only.
//
// The interface follows from what both systems can do:
// - Paths and names are UTF-8 std::strings; a back end converts them at its
//   calls (Windows: to UTF-16, in the long form where a path needs it).
// - A failure is an errno value (<cerrno>: ENOENT, EEXIST, EACCES...), 0 for
//   success; a back end maps its system's codes onto them, so the messages
//   (std::strerror) and the decisions above read the same everywhere.
// - Files are Handles (a descriptor on POSIX, a HANDLE on Windows), owned by
//   a File; no descriptor arithmetic, no struct stat: a FileInfo says what
//   zq looks at (kind, size, mode, time, identity).
// - The operations that make names are whole jobs ("a temporary beside the
//   target, locked", "put it under the name, replacing or not", "remove a
//   leftover if no live zq holds it"): output_file.h, archive_file.h,
//   temp_file.h, cleanup.h. How each is done is the back end's: POSIX links
//   unnamed files and swaps names and tells live temporaries by their
//   locks; Windows has neither, tells them by the handles that hold them,
//   and moves or replaces with write-through.
// - Interruption is whatever the system has (signals; Ctrl-C and
//   Ctrl-Break), seen above as "temporaries are removed" (cleanup.h).
// - Threads, a mutex and a condition variable of the layer's own
//   (threads.h): not every C++ runtime zq is built with has std::thread.
//
// This header: open files, what they are, and reading and writing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zqtool::platform {

// An open file as the system knows it: a descriptor or a HANDLE, held as an
// integer wide enough for either. Not owned: see File.
struct Handle {
  intptr_t value = -1;  // -1 is no file on both systems
  bool valid() const { return value != -1; }
};

// An open file that is closed when its File goes.
class File {
 public:
  File() = default;
  explicit File(Handle handle) : handle_(handle) {}
  ~File() { close(); }
  File(File&& other) noexcept : handle_(other.release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.release();
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return handle_.valid(); }
  Handle get() const { return handle_; }
  // Gives the handle up without closing it.
  Handle release() {
    const Handle h = handle_;
    handle_ = Handle{};
    return h;
  }
  // Closes the file: 0, or the errno of the close (0 when none was open).
  int close();

 private:
  Handle handle_;
};

enum class FileKind { kRegular, kDirectory, kSymlink, kOther };

// Which file it is: the same pair for two names or handles of one file (a
// hard link included). Device and inode on POSIX, volume serial number and
// file index on Windows. known is false when the system did not say.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool known = false;
  bool same_as(const FileIdentity& other) const {
    return known && other.known && volume == other.volume && index == other.index;
  }
};

struct FileInfo {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  uint32_t mode = 0;   // permission bits (POSIX 0777 form; Windows: 0666, or 0444 read-only)
  int64_t mtime = 0;   // seconds since 1970
  FileIdentity identity;
};

// Opens path for reading: 0 or an errno.
int open_for_reading(const std::string& path, File* file);

// What the open file is: 0 or an errno.
int info_of(Handle file, FileInfo* info);
// What stands under path, a symbolic link followed (follow) or not: 0 or an
// errno (ENOENT: nothing).
int info_at(const std::string& path, bool follow, FileInfo* info);

// Reads up to size bytes from the file's position: the count (0 at its
// end) or -errno. An interrupted call is made again.
int64_t read_some(Handle file, void* buffer, size_t size);
// Reads up to size bytes at offset: the count or -errno. Threads may share
// the handle for these; the file's position afterwards is unspecified (POSIX
// leaves it, Windows moves it), so a file read by offset is not also read
// from its position without a rewind between.
int64_t read_at(Handle file, void* buffer, size_t size, uint64_t offset);
// Writes all size bytes at the file's position: 0 or an errno.
int write_all(Handle file, const void* bytes, size_t size);
// Writes all size bytes at offset, as read_at reads: 0 or an errno (EIO for
// a write that takes nothing).
int write_all_at(Handle file, const void* bytes, size_t size, uint64_t offset);
// Moves the file's position to its first byte: 0 or an errno.
int rewind(Handle file);
// Cuts the file to size bytes: 0 or an errno.
int truncate_to(Handle file, uint64_t size);
// A second handle to the same open file (sharing its position), not
// inherited by other programs: 0 or an errno.
int duplicate(Handle file, File* copy);

// The standard streams, as they stand (never closed by zq).
Handle standard_input();
Handle standard_output();
Handle standard_error();
// Whether the handle is a terminal (a console on Windows).
bool is_terminal(Handle file);
// Sets the standard streams up for bytes, once at start (Windows: binary
// mode, so no byte of an archive or an entry is translated; POSIX: nothing).
void prepare_standard_streams();

}  // namespace zqtool::platform
