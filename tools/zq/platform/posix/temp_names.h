// What the temporary names of zq (files ".zq-PID-N.tmp", directories
// ".zq-PID-N.d") share: a name is claimed within the process before it is
// tried, so the threads of -j pass over each other's names without asking
// the file system, and what stands under it is locked (flock) while a live
// zq uses it, so a name found taken and not locked is a leftover of a killed
// zq (process ids repeat, in containers above all).
#pragma once

#include "platform/name_claims.h"

namespace zqtool::platform {

// Whether fd is still the file that stands under name in dirfd (a link
// there is not followed): a remover may have taken it away meanwhile.
bool still_named(int fd, int dirfd, const char* name);

// Locks fd's file for this process: 0, EEXIST when another holds the lock,
// else an errno. A file system without locks cannot tell live names from
// leftovers; what stands there is then used unlocked (0), and such names are
// never removed as leftovers.
int lock_live(int fd);

// What stands under name in dirfd, when it is a leftover of a killed zq: a
// regular file, or with directory a directory of this user's, that no live
// zq locks. Its descriptor, locked and checked to be still the one under
// the name (so removing the name takes nothing from a live zq); else -1,
// with *gone telling whether nothing stands under the name at all.
int take_leftover(int dirfd, const char* name, bool directory, bool* gone);

}  // namespace zqtool::platform
