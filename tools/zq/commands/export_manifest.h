// zq-manifest.json, the member zq export writes last: what each entry was
// in the archive (its archive, header fields and extra area), the SHA-256
// of its decoded bytes and of the member made of it, and the conversions
// applied. zq import reads it back to check each member and to keep the
// entries' order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zq.h"

namespace zqtool {

inline constexpr const char* kManifestName = "zq-manifest.json";
// The document's "manifest" and "version" values; a version zq does not
// know is refused by import rather than half read.
inline constexpr const char* kManifestTag = "zq-manifest";
inline constexpr unsigned kManifestVersion = 1;

// One entry as export describes it.
struct ManifestEntry {
  zq_entry entry;
  zq_archive archive;
  std::string extra;  // the extra area's bytes
  std::string sha256;  // of the decoded bytes, without conversions
  std::vector<std::string> conversions;
  uint64_t member_size = 0;
  std::string member_sha256;
};

// The entry's object, one line of JSON text.
std::string manifest_entry_json(const ManifestEntry& m);
// The document's text before its first entry and after its last; entries
// follow one another with ",".
std::string manifest_head(const std::string& archive_path);
std::string manifest_tail();

// What import needs of a manifest: per entry, in order, the name's bytes
// (the member's path) and the member's size and SHA-256.
struct ManifestMember {
  std::string name;
  uint64_t size = 0;
  std::string sha256;
};

// Reads a manifest's text: true with *members in its order, or false with
// *why saying what is wrong with it (not JSON, another version, a field
// missing or of the wrong kind). Reads any text safely: nesting, numbers
// and strings are bounded, and so are the entries (65535, the most an
// archive holds), the values of each (64) and those of the whole document
// (32 for each entry an archive can hold), which is never held whole as a
// tree: memory stays near the text's own size.
bool parse_manifest(const std::string& text, std::vector<ManifestMember>* members, std::string* why);

}  // namespace zqtool
