// The POSIX back end's own: a FileInfo from what stat says.
#pragma once

#include <sys/stat.h>

#include "platform/file.h"

namespace zqtool::platform {

FileInfo info_from_stat(const struct stat& st);

}  // namespace zqtool::platform
