// The SHA-256 of an entry's decoded bytes, as list --json --digest, test
// --digest and the export manifest give it.
#pragma once

#include <string>

#include "archive/archive_reader.h"
#include "zq.h"

namespace zqtool {

// Whether digests can be made; when not, says why (zq: and the reason) and
// raises the status to a usage error. Called before anything is printed.
bool digests_available();

// Decodes entry (without conversions) and returns the SHA-256 of its bytes
// as 64 hex digits; "" when it does not decode and verify, which is
// reported as extract reports it.
std::string entry_sha256(ArchiveReader& reader, const zq_entry& entry, Progress* progress = nullptr);

}  // namespace zqtool
