// Entry names: which names zq puts into an archive, and which names from an
// archive it is willing to create as files.
#pragma once

#include <string>

namespace zqtool {

// The longest entry name an archive header can hold.
constexpr size_t kMaxEntryName = 32;

// The name a file is stored under: the name the library gives a path
// (zq_entry_name_of: its final component, after the last "/" or "\", else
// after the last ":"). "dir/b:c" gives "b:c", which create then refuses as
// a name holding a separator.
std::string entry_name_of(const std::string& path);

// The name as a reader of this writer's archives presents it: A-Z lowered.
std::string folded(const std::string& name);

// Why an entry name from an archive must not become a file in the target
// directory, or nullptr when it may: the library's rule
// (zq_entry_name_check), which its writer follows too. Refused: the empty
// name, "." and "..", any "/", "\" or ":" (a directory separator here or on
// another system) and any control character or DEL. A name that passes is
// one plain component, so created relative to the target directory it
// cannot land outside it. The length is not looked at.
const char* unsafe_name_reason(const std::string& name);

// Why extract refuses to create the entry name as a file: the reasons of
// unsafe_name_reason, and in zq.exe those of windows_name_reason too (a
// device name, a name Windows would cut or read as a stream). nullptr when
// it may.
const char* extract_name_reason(const std::string& name);

// The path zq uses for an archive argument: ".zq" appended when the path
// holds no "." anywhere. The rule is zq's own, kept from the legacy exports
// that users of zq know; the handle API takes the path as it stands. Never
// for "-" (standard input or output) nor for a path under /dev or /proc,
// whose names are those of streams and descriptors, not of archives.
std::string archive_path_of(const std::string& argument);

// A name of at most 32 bytes made from a longer one, the same every time:
// the start of the name, "~", six hex digits of a hash of the whole name and
// the extension (a last "." with up to 8 bytes after it), cut only between
// characters of UTF-8. Names of at most 32 bytes come back as they are.
std::string shortened_name(const std::string& name);

}  // namespace zqtool
