#include "support/archive_maker.h"

#include "support/archive_builder.h"
#include "support/code_streams.h"

namespace zqbench {

size_t write_archive(const std::string& path, const Bytes& data, int method, uint16_t line_length) {
  zqtest::TestEntry entry =
      method == 0    ? zqtest::stored_entry("data", data)
      : method == 16 ? zqtest::coded_entry("data", 16, data, zqtest::encode16(data))
                     : zqtest::coded_entry("data", 18, data, zqtest::encode18(data));
  entry.line_length = line_length;
  zqtest::TestArchive archive;
  archive.entries = {entry};
  zqtest::write_file(path, archive.bytes());
  return entry.data.size();
}

}  // namespace zqbench
