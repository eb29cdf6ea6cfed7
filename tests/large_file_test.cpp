// Files past 2 and 4 GiB, as sparse files: the file layer writes, seeks,
// reads and truncates there, also on 32-bit systems, where off_t has 32 bits
// unless large-file support is asked for.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/platform.h"
#include "support/archive_builder.h"

using namespace zqtest;

namespace {

// The 64-bit type keeps products such as 5 * kGiB from wrapping where size_t and long have 32
// bits.
constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(LargeFiles, FileLayerSeeksAndReadsPast2And4GiB) {
  TempDir dir;
  const std::string path = dir.file("sparse.bin");
  const zq::FileOps& ops = zq::native_file_ops();
  zq::FileHandle w = 0;
  ASSERT_EQ(ops.create_exclusive(path.c_str(), &w), 0);
  // 3 GiB is past what a signed 32-bit offset holds, 5 GiB past an unsigned one: cut to 32 bits,
  // it would come back as 1 GiB.
  for (const uint64_t at : {3 * kGiB, 5 * kGiB}) {
    uint64_t position = 0;
    ASSERT_EQ(ops.seek(w, static_cast<int64_t>(at), zq::SeekFrom::start, &position), 0);
    EXPECT_EQ(position, at);
    uint32_t put = 0;
    const std::string mark = "at " + std::to_string(at);
    ASSERT_EQ(ops.write(w, mark.data(), static_cast<uint32_t>(mark.size()), &put), 0);
  }
  // This lengthens the file: the last mark ends 13 bytes after 5 GiB, and the rest up to 6 GiB is
  // never written.
  ASSERT_EQ(ops.truncate(w, 6 * kGiB), 0);
  ASSERT_EQ(ops.close(w), 0);

  zq::FileHandle h = 0;
  ASSERT_EQ(ops.open_read(path.c_str(), &h), 0);
  // The marks are read in reverse order, so the second seek has to go back.
  for (const uint64_t at : {5 * kGiB, 3 * kGiB}) {
    uint64_t position = 0;
    ASSERT_EQ(ops.seek(h, static_cast<int64_t>(at), zq::SeekFrom::start, &position), 0);
    EXPECT_EQ(position, at);
    const std::string mark = "at " + std::to_string(at);
    char buffer[32] = {};
    uint32_t got = 0;
    ASSERT_EQ(ops.read(h, buffer, static_cast<uint32_t>(mark.size()), &got), 0);
    // Each mark spells its own offset, so bytes from the other place, or a short read, do not
    // match.
    EXPECT_EQ(std::string(buffer, got), mark);
  }
  uint64_t end = 0;
  ASSERT_EQ(ops.seek(h, static_cast<int64_t>(6 * kGiB - 1), zq::SeekFrom::start, &end), 0);
  // A relative step taken from beyond 4 GiB must report the absolute position, 6 GiB, not the step
  // of 1.
  ASSERT_EQ(ops.seek(h, 1, zq::SeekFrom::current, &end), 0);
  EXPECT_EQ(end, 6 * kGiB);
  EXPECT_EQ(ops.close(h), 0);
}

}  // namespace

#endif
