// Where the benchmarks write their archives: one private directory of the
// program's, made under the system's temporary directory ($TMPDIR, else
// /tmp) on first use with a name no other run has, and removed with
// everything in it when the program ends.
#pragma once

#include <string>

namespace zqbench {

// The path of a file called name in that directory.
std::string scratch_file(const std::string& name);

}  // namespace zqbench
