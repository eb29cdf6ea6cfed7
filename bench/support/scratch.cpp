/*
 * Joins names onto one function-static directory that later calls reuse.
 */
#include "support/scratch.h"

#include "support/archive_builder.h"

namespace zqbench {

std::string scratch_file(const std::string& name) {
  static const zqtest::TempDir dir;
  return dir.file(name);
}

}  // namespace zqbench
