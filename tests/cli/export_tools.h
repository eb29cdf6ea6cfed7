// What the tests of export, import and digests share: other programs run
// in a directory (the system's tar, Python), and whether the zq under test
// was built with libarchive and libcrypto.
#pragma once

#include <string>

namespace zqcli {

// Runs a shell command line in dir: its exit status (-1 when it could not
// run, 128 + signal when a signal ended it).
int shell(const std::string& dir, const std::string& command);

// Whether a program of that name is on PATH.
bool have_program(const std::string& name);

// Whether zq export/import, and zq's digests, are built in; when not, *why
// holds zq's own message saying so.
bool export_built(std::string* why);
bool digests_built(std::string* why);

// Skips the test, with zq's reason, unless zq has export and import (and
// the digests, which the manifest needs).
#define ZQ_REQUIRE_EXPORT()                                                           \
  do {                                                                                \
    std::string zq_why_;                                                              \
    if (!zqcli::export_built(&zq_why_) || !zqcli::digests_built(&zq_why_)) GTEST_SKIP() << zq_why_; \
  } while (0)

#define ZQ_REQUIRE_PROGRAM(name) \
  do {                                                                    \
    if (!zqcli::have_program(name)) GTEST_SKIP() << name << " is not installed"; \
  } while (0)

}  // namespace zqcli
