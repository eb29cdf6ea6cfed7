// The Windows calls under zq.exe's platform layer that more than one of its
// files makes: Windows error codes told as errno values, what a handle is,
// and the file calls on UTF-8 paths (converted by wide_text.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/file.h"

namespace zqtool::win {

// The errno value for a Windows error code (the C runtime's mapping for the
// codes file calls meet), and for the calling thread's last error.
int errno_of(DWORD code);
int last_errno();

inline HANDLE native(platform::Handle handle) { return reinterpret_cast<HANDLE>(handle.value); }
inline platform::Handle handle_of(HANDLE h) { return platform::Handle{reinterpret_cast<intptr_t>(h)}; }

// What the open handle is: a disk file or directory (with its identity), or
// a pipe, a console or a device (kOther).
int info_by_handle(HANDLE handle, platform::FileInfo* info);

// Every handle zq opens on a file shares reading, writing and deletion: it
// never stops another program, nor zq itself, from reading, renaming or
// removing the file. What holds a temporary against removal as a leftover
// is that the handle is open at all (remove_unused).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A new file (CREATE_NEW: EEXIST when the name is taken, a link included),
// open for reading, writing and renaming.
int create_new(const std::string& path, DWORD flags, HANDLE* handle);
// Gives the file under from the name to. Without replace it fails with
// EEXIST when to exists, in the one call (no window in which the name could
// be taken between a look and the move); with replace it takes the place of
// what stands under to (a link itself, not its target). Either way it
// returns once the change is on the disk, and the name to shows the old
// file or the new one, never none and never a part.
int move(const std::string& from, const std::string& to, bool replace);
// Removes the regular file under path if no one has it open: 0 when it is
// gone (or was), EBUSY while a handle is open on it (a live zq's), EEXIST
// when it is no regular file.
int remove_unused(const std::string& path);

// path with name after a separator ("" or "." for path: name alone).
std::string joined(const std::string& path, const std::string& name);

}  // namespace zqtool::win
