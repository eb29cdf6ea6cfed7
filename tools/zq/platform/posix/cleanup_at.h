// The POSIX back end's own side of cleanup.h: temporaries named relative to
// a directory's descriptor, and each thread's temporary directory (the
// staging directory of extract -f), removed after its file.
#pragma once

namespace zqtool::platform {

// Names the calling thread's temporary file: path relative to dirfd
// (AT_FDCWD for a path of the current directory or an absolute one); shown
// is the file as messages name it.
void cleanup_set(int dirfd, const char* path, const char* shown);

// The same for the calling thread's temporary directory: name in dirfd,
// shown as messages name it. An interruption removes the file named inner
// in it too, whatever the thread's file slot says: the directory is the
// thread's own, and so is all it holds.
void cleanup_set_dir(int dirfd, const char* name, const char* inner, const char* shown);
void cleanup_clear_dir();
bool cleanup_remove_dir();

}  // namespace zqtool::platform
