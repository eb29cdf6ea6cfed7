// The reader session's directory: opening an archive, walking its entry
// headers, selecting an entry, verifying it, and finding further archives.
#pragma once

#include "zqwin32.h"

namespace zq {

int reader_init(const char* archive_path);
EntryInfo* reader_get_entry();
EntryInfo* reader_next_entry();
int reader_select(const char* name, int options);
int reader_verify();
int reader_next_archive();
int reader_end();

}  // namespace zq
