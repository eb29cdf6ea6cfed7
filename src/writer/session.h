// The writer session behind INIT_ZQC, HDR_ZQC, DO_ZQC, FLS_ZQC, RESTART_ZQC
// and END_ZQC.
#pragma once

namespace zq {

int writer_init(const char* archive_path);
int writer_begin(const char* entry_path);
int writer_feed(const void* data, int length);
int writer_finish();
int writer_restart();
int writer_end();

}  // namespace zq
