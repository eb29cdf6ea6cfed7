// The Windows file calls zq.exe makes, on UTF-8 paths, each answering 0 or
// an errno value: the wide calls under the paths of wide_text.h, Windows
// error codes told as the C runtime's errno values, handles that are never
// inherited by child processes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zqtool::win {

// The errno value for a Windows error code (the C runtime's mapping for the
// codes file calls meet), and for the calling thread's last error.
int errno_of(DWORD code);
int last_errno();

enum class Kind { missing, file, directory, link, other };

struct Info {
  Kind kind = Kind::missing;
  uint64_t size = 0;
  // The file itself, whatever its names: volume serial number and index.
  uint64_t volume = 0;
  uint64_t index = 0;
};

// What stands under path, a link (a reparse point) not followed.
int look(const std::string& path, Info* info);
// What an open handle is (a disk file, a pipe, a console...).
int look(HANDLE handle, Info* info);

// Every handle shares reading, writing and deletion: what zq opens never
// stops another program, nor zq itself, from renaming or removing it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int open_read(const std::string& path, HANDLE* handle);
// A new file (CREATE_NEW: EEXIST when the name is taken, a link included),
// open for reading and writing.
int create_new(const std::string& path, HANDLE* handle);
// A directory open for looking at it, sharing reading and writing but not
// deletion: while it is open, no one renames or removes it.
int open_directory(const std::string& path, HANDLE* handle);

// Reads or writes at offset without moving the handle's position (the
// offset in an OVERLAPPED, on a handle opened for synchronous calls). *done
// receives the count; a read of 0 bytes is the end of the file.
int read_at(HANDLE handle, void* buffer, size_t size, uint64_t offset, size_t* done);
int write_all_at(HANDLE handle, const void* buffer, size_t size, uint64_t offset);
// Writes all of size bytes at the handle's position.
int write_all(HANDLE handle, const void* buffer, size_t size);

int remove_file(const std::string& path);
int remove_directory(const std::string& path);
int make_directory(const std::string& path);
// Gives the file under from the name to. Without replace it fails with
// EEXIST when to exists, in the one call (no window in which the name could
// be taken between a look and the move); with replace it takes the place of
// what stands under to, a link itself and not its target, and returns once
// the change is on the disk. Either way the name to shows the old file or
// the new one, never none and never a part.
int move(const std::string& from, const std::string& to, bool replace);
// Removes the regular file under path if no one has it open: 0 when it is
// gone (or was), EBUSY while a handle is open on it (a live zq's), EEXIST
// when it is no regular file.
int remove_unused(const std::string& path);

// The names in a directory, "." and ".." left out.
int list_directory(const std::string& path, std::vector<std::string>* names);

// The directory for private temporary files: %TMP%, %TEMP%, ... as
// GetTempPathW finds it, with its separator at the end.
std::string temp_directory();

}  // namespace zqtool::win
