// libarchive as zq export and zq import use it: its functions, loaded when
// one of them runs (platform/shared_library.h) rather than linked into zq,
// whose other commands would otherwise pay at every start for it and the
// libraries it brings. Only where zq was built with libarchive's headers
// (ZQ_HAVE_LIBARCHIVE).
#pragma once

#include <string>

#if defined(ZQ_HAVE_LIBARCHIVE)
#include <archive.h>
#include <archive_entry.h>

namespace zqtool {

// The functions zq calls, by their own names, typed from libarchive's
// header.
#define ZQ_LIBARCHIVE_FUNCTIONS(X)          \
  X(archive_error_string)                   \
  X(archive_errno)                          \
  X(archive_format_name)                    \
  X(archive_entry_new)                      \
  X(archive_entry_free)                     \
  X(archive_entry_clear)                    \
  X(archive_entry_copy_pathname)            \
  X(archive_entry_pathname)                 \
  X(archive_entry_set_size)                 \
  X(archive_entry_size)                     \
  X(archive_entry_size_is_set)              \
  X(archive_entry_set_filetype)             \
  X(archive_entry_filetype)                 \
  X(archive_entry_set_perm)                 \
  X(archive_entry_set_mtime)                \
  X(archive_entry_symlink)                  \
  X(archive_entry_hardlink)                 \
  X(archive_write_new)                      \
  X(archive_write_free)                     \
  X(archive_write_fail)                     \
  X(archive_write_set_format_ustar)         \
  X(archive_write_set_format_zip)           \
  X(archive_write_add_filter_gzip)          \
  X(archive_write_add_filter_xz)            \
  X(archive_write_add_filter_zstd)          \
  X(archive_write_set_bytes_in_last_block)  \
  X(archive_write_open)                     \
  X(archive_write_header)                   \
  X(archive_write_data)                     \
  X(archive_write_finish_entry)             \
  X(archive_write_close)                    \
  X(archive_read_new)                       \
  X(archive_read_free)                      \
  X(archive_read_support_filter_all)        \
  X(archive_read_support_format_all)        \
  X(archive_read_set_read_callback)         \
  X(archive_read_set_seek_callback)         \
  X(archive_read_set_skip_callback)         \
  X(archive_read_set_callback_data)         \
  X(archive_read_open1)                     \
  X(archive_read_next_header)               \
  X(archive_read_data)

struct LibArchive {
#define ZQ_LIBARCHIVE_FIELD(f) decltype(&::f) f = nullptr;
  ZQ_LIBARCHIVE_FUNCTIONS(ZQ_LIBARCHIVE_FIELD)
#undef ZQ_LIBARCHIVE_FIELD

  // libarchive's sentence for the last failure of a, without the line end
  // some of its messages carry; otherwise when it has none.
  std::string error_of(struct archive* a, const char* otherwise) const {
    const char* why = a != nullptr ? archive_error_string(a) : nullptr;
    std::string text = why != nullptr ? why : otherwise;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text.empty() ? otherwise : text;
  }
};

}  // namespace zqtool
#endif

namespace zqtool {
struct LibArchive;

// libarchive's functions, loaded on first use; nullptr when zq was built
// without it or it cannot be loaded, after reporting which (zq: and the
// reason) and raising the status to a usage error.
const LibArchive* load_libarchive(const char* command);

}  // namespace zqtool
