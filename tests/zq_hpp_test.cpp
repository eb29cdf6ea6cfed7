// zq.hpp, the C++ layer: owners, the entry range and its error, find, block
// sinks over std::span (stopping, throwing), error codes and their
// conditions and messages, moves, a writer given up by its destructor, and
// names and paths refused when a NUL would cut them short.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <ranges>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/handle_io.h"
#include "zq.hpp"

using namespace zqtest;

namespace {

// Drives the reader and writer of the C++ layer against archives that the writer makes on disk or
// that TestArchive lays out in memory, the latter where a count, a CRC or a size has to be false.
// Calls give a std::error_code that is true on failure, so an expected false means success. A
// writer is opened, added to and finished; a reader is opened, then walked with entries or asked
// with find, and the entry it gives is passed to read or read_to_vector. The assertions here
// settle at compile time what the types promise about copying, moving and iterating.
static_assert(std::ranges::input_range<zq::entry_range>);
static_assert(std::input_iterator<zq::entry_range::iterator>);
static_assert(!std::is_copy_constructible_v<zq::reader> && std::is_nothrow_move_constructible_v<zq::reader>);
static_assert(!std::is_copy_constructible_v<zq::writer> && std::is_nothrow_move_assignable_v<zq::writer>);
static_assert(std::is_error_code_enum_v<zq::errc>);

// Copies, unlike std::as_bytes, which only views: the result has the type read_to_vector returns,
// so the two compare directly. The empty case skips memcpy because data() may then be null, which
// memcpy does not allow even for a count of 0.
std::vector<std::byte> as_bytes(const Bytes& b) {
  std::vector<std::byte> out(b.size());
  if (!b.empty()) std::memcpy(out.data(), b.data(), b.size());
  return out;
}

class CxxLayer : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(CxxLayer, CreateListAndExtractWithEveryAddForm) {
  const Bytes text = sample_text(120000);
  const Bytes noise = sample_binary(5000, 8);
  const std::string input = dir.file("input.txt");
  write_file(input, text);
  const std::string archive = dir.file("made.zq");
  {
    // The writer lives in a block of its own, so it is finished and destroyed before the reader
    // opens the file.
    zq::writer w;
    ASSERT_FALSE(w.open(archive));
    EXPECT_FALSE(w.add("bytes", std::as_bytes(std::span(noise))));
    EXPECT_FALSE(w.add("octets", std::span<const uint8_t>(noise)));
    EXPECT_FALSE(w.add("hello.txt", std::string_view("hello\n")));
    // With no name given, the entry is called after the last part of the path, "input.txt", as the
    // list of wanted entries shows.
    EXPECT_FALSE(w.add_file(input));
    EXPECT_FALSE(w.add_file("renamed", input));
    ASSERT_TRUE(w.last_entry().has_value());
    EXPECT_STREQ(w.last_entry()->name, "renamed");
    ASSERT_FALSE(w.finish());
  }
  // In the order of the adds, since the loop below matches entries by index.
  const std::vector<std::pair<std::string, Bytes>> want = {
      {"bytes", noise}, {"octets", noise}, {"hello.txt", bytes_of("hello\n")}, {"input.txt", text}, {"renamed", text}};

  zq::reader r;
  ASSERT_FALSE(r.open(archive));
  auto list = r.entries();
  std::vector<zq::entry> seen;
  // Copies are kept because the entries are read only after the walk is over, which also shows
  // that an entry stays usable then.
  for (const zq::entry& e : list) seen.push_back(e);
  EXPECT_FALSE(list.error());
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(want[i].first);
    EXPECT_EQ(seen[i].name, want[i].first);
    std::error_code ec;
    EXPECT_EQ(r.read_to_vector(seen[i], 0, ec), as_bytes(want[i].second));
    EXPECT_FALSE(ec) << ec.message();
  }
  EXPECT_EQ(r.current_archive()->entry_count, want.size());

  std::error_code ec;
  const std::optional<zq::entry> found = r.find("hello.txt", ec);
  ASSERT_TRUE(found);
  EXPECT_FALSE(ec);
  std::string got;
  std::vector<double> progress;
  // The sink returns nothing, which counts as going on; the sinks that stop return a bool. The
  // option turns the 6 bytes of "hello\n" into 7.
  EXPECT_FALSE(r.read(*found, ZQ_OPT_LF_TO_CRLF, [&](std::span<const std::byte> block) {
    got.append(reinterpret_cast<const char*>(block.data()), block.size());
    progress.push_back(r.progress());
  }));
  EXPECT_EQ(got, "hello\r\n");
  // So short an entry arrives as one block, which leaves one progress value to check.
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_GT(progress[0], 0.0);
  EXPECT_LE(progress[0], 1.0);
  EXPECT_FALSE(r.find("absent", ec));
  EXPECT_FALSE(ec) << "not found is no error";
  EXPECT_FALSE(r.close());
}

TEST_F(CxxLayer, ErrorCodesCompareWithConditionsAndSpeakTheLibrarysMessages) {
  zq::reader r;
  std::error_code ec = r.open(dir.file("missing.zq"));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  // The code keeps the library's category even for an errno value, so the comparison with
  // std::errc above works through the condition the category maps it to.
  EXPECT_EQ(&ec.category(), &zq::error_category());
  EXPECT_EQ(ec.value(), ENOENT);
  EXPECT_EQ(ec.message(), zq_strerror(ENOENT));
  EXPECT_EQ(r.error(), ec) << "the instance's latest failure";

  const Bytes junk = bytes_of("nothing here");
  // The same reader is used again after its failed open.
  ec = r.open_memory(std::span<const uint8_t>(junk));
  EXPECT_EQ(ec, zq::errc::no_archive);
  EXPECT_NE(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(ec.message(), "no archive was found in the file");
  EXPECT_STREQ(zq::error_category().name(), "zq");
  // A library code is no errno condition.
  EXPECT_EQ(zq::error_category().default_error_condition(ZQ_ERR_CRC).category(), zq::error_category());
}

// Each code of the library's list has its zq::errc value, which speaks the
// list's sentence and is its own condition, never an errno's.
TEST_F(CxxLayer, EveryLibraryCodeHasItsErrcValue) {
  struct Code {
    int value;
    const char* message;
  };
// ZQ_ERROR_LIST applies this to each of its items; the comma at the end makes the expansion an
// array initializer.
#define ZQ_TEST_CODE_(name, value, message) Code{value, message},
  const Code codes[] = {ZQ_ERROR_LIST(ZQ_TEST_CODE_)};
#undef ZQ_TEST_CODE_
  for (const Code& c : codes) {
    SCOPED_TRACE(c.value);
    // The projection turns each errc into an int for the comparison. A missing code gives the end
    // pointer, which must be ruled out before value is dereferenced.
    const zq::errc* value = std::ranges::find(zq::detail::errc_values, c.value, [](zq::errc e) {
      return static_cast<int>(e);
    });
    ASSERT_NE(value, std::end(zq::detail::errc_values)) << "no zq::errc value";
    const std::error_code ec = *value;
    EXPECT_EQ(&ec.category(), &zq::error_category());
    EXPECT_EQ(ec.message(), c.message);
    // Statuses are negated codes, so the sign is turned here and status_error has to turn it back.
    EXPECT_EQ(zq::status_error(-c.value), *value) << "as a status of zq.h gives it";
    EXPECT_EQ(ec.default_error_condition(), std::error_condition(c.value, zq::error_category()));
  }
  // Every code was found above, so with distinct codes equal counts leave no room for an extra
  // errc value.
  EXPECT_EQ(std::size(zq::detail::errc_values), std::size(codes)) << "no value beyond the list";
}

TEST_F(CxxLayer, TheRangeKeepsTheErrorThatEndedTheWalk) {
  TestArchive a;
  a.entries = {stored_entry("only", bytes_of("1"))};
  // The header promises two entries and the archive holds one, so the walk gives "only" and then
  // fails looking for the second.
  a.entry_count = 2;
  const Bytes file = a.bytes();
  zq::reader r;
  ASSERT_FALSE(r.open_memory(std::as_bytes(std::span(file))));
  auto list = r.entries();
  size_t count = 0;
  for (const zq::entry& e : list) {
    EXPECT_STREQ(e.name, "only");
    ++count;
  }
  EXPECT_EQ(count, 1u);
  // The loop ends in the same way after a failure as after the last entry; only error(), asked
  // afterwards, tells them apart.
  EXPECT_EQ(list.error(), zq::errc::truncated);
}

TEST_F(CxxLayer, SinksThatStopOrThrowEndTheEntryAndTheReaderGoesOn) {
  TestArchive a;
  const Bytes text = sample_text(200000);
  TestEntry bad = coded_entry("bad", 18, text, encode18(text));
  // Flipping one bit makes the stored CRC differ for certain, while the stream itself still
  // decodes.
  bad.crc ^= 1;
  a.entries = {coded_entry("big", 18, text, encode18(text)), bad};
  const Bytes file = a.bytes();
  zq::reader r;
  ASSERT_FALSE(r.open_memory(std::as_bytes(std::span(file))));
  const std::optional<zq::entry> big = r.find("big");
  ASSERT_TRUE(big);

  size_t blocks = 0;
  // Returning false stops the read: the first block gives 1 < 2 and goes on, the second gives 2 <
  // 2 and stops. The text must be long enough to arrive in at least two blocks.
  EXPECT_EQ(r.read(*big, 0, [&](std::span<const std::byte>) { return ++blocks < 2; }), zq::errc::stopped);
  EXPECT_EQ(blocks, 2u);

  blocks = 0;
  // The exception has to come out of read with its own type, not as an error code.
  EXPECT_THROW(r.read(*big, 0,
                      [&](std::span<const std::byte>) {
                        if (++blocks == 2) throw std::runtime_error("sink failed");
                      }),
               std::runtime_error);
  EXPECT_EQ(blocks, 2u) << "no block after the throw";

  std::error_code ec;
  // The same entry is read again in full, so neither the stop nor the throw may leave the reader
  // halfway through it.
  EXPECT_EQ(r.read_to_vector(*big, 0, ec), as_bytes(text));
  EXPECT_FALSE(ec);

  // A failed check still hands over what was decoded.
  const std::optional<zq::entry> wrong = r.find("bad");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(r.read_to_vector(*wrong, 0, ec), as_bytes(text));
  EXPECT_EQ(ec, zq::errc::crc);
}

// The layer allocates, so a hostile size must not become an allocation:
// an entry that claims 4 GiB gives its few bytes and a code.
TEST_F(CxxLayer, ReadToVectorTrustsNoDeclaredSize) {
  TestArchive a;
  TestEntry huge = stored_entry("huge", bytes_of("tiny"));
  huge.original_size = 0xFFFFFFFF;
  a.entries = {huge};
  const Bytes file = a.bytes();
  zq::reader r;
  ASSERT_FALSE(r.open_memory(std::as_bytes(std::span(file))));
  const std::optional<zq::entry> e = r.find("huge");
  ASSERT_TRUE(e);
  std::error_code ec;
  const std::vector<std::byte> got = r.read_to_vector(*e, 0, ec);
  EXPECT_EQ(got, as_bytes(bytes_of("tiny")));
  // Only that some error is reported matters here, not which one.
  EXPECT_TRUE(ec);
  // Capacity is checked because a size of 4 would hide a large reservation. The limit is 32 MiB,
  // far below the size claimed.
  EXPECT_LT(got.capacity(), size_t{1} << 25);
}

TEST_F(CxxLayer, OwnersMoveAndAWriterNotFinishedIsGivenUp) {
  TestArchive a;
  a.entries = {stored_entry("one", bytes_of("1")), stored_entry("two", bytes_of("22"))};
  const Bytes file = a.bytes();
  zq::reader first;
  ASSERT_FALSE(first.open_memory(std::as_bytes(std::span(file))));
  zq::reader second = std::move(first);
  EXPECT_TRUE(second.find("two"));
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(first.open_memory(std::as_bytes(std::span(file))), std::errc::invalid_argument)
      << "a moved-from owner holds no instance";

  const std::string target = dir.file("target.zq");
  // The old content shows whether an unfinished writer touches the file it was to replace.
  write_file(target, bytes_of("old"));
  {
    zq::writer w;
    ASSERT_FALSE(w.open(target));
    ASSERT_FALSE(w.add("x", std::string_view("new")));
    zq::writer moved;
    // Assigning to a writer that already exists must hand over the open archive along with its
    // last entry, whose size 3 is the length of "new". The block then ends without finish, so the
    // destructor of moved gives the archive up.
    moved = std::move(w);
    EXPECT_EQ(moved.last_entry()->original_size, 3u);
  }
  EXPECT_EQ(read_file(target), bytes_of("old"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"target.zq"}) << "no temporary file left";
}

// A std::string reaches the library as a C string: one with a NUL inside
// would be taken as what stands before the NUL, another file or entry than
// the one asked for, so the layer refuses it and calls nothing.
TEST_F(CxxLayer, NamesAndPathsHoldingANulAreRefused) {
  const std::string input = dir.file("input");
  write_file(input, bytes_of("data\n"));
  const std::string archive = dir.file("made.zq");
  // The length is given because the constructor would otherwise stop at the NUL and make an empty
  // string.
  const std::string nul("\0x", 2);
  zq::writer w;
  EXPECT_EQ(w.open(archive + nul), std::errc::invalid_argument);
  ASSERT_FALSE(w.open(archive));
  ASSERT_FALSE(w.add("ab", std::string_view("kept")));
  const int fd = ::open(input.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  BytesSource bytes;
  bytes.data = bytes_of("source");
  const zq_source source = bytes.source();
  const std::string name = "cd" + nul;
  // Kept for comparison after each refused call: the writer's error must still be this one.
  const std::error_code before = w.error();  // the expansion of "ab"
  struct Call {
    const char* label;
    std::function<std::error_code()> run;
  };
  // The lambdas hold references and run later, one after another on the same open writer, so each
  // refusal must leave it fit for the next call.
  const Call calls[] = {
      {"add of bytes", [&] { return w.add(name, std::string_view("data")); }},
      {"add of a span", [&] { return w.add(name, std::span<const std::uint8_t>(bytes.data)); }},
      {"add_file under a name", [&] { return w.add_file(name, input); }},
      {"add_file of a path", [&] { return w.add_file(input + nul); }},
      {"add_file of a path under a name", [&] { return w.add_file("ef", input + nul); }},
      {"add_fd", [&] { return w.add_fd(name, fd); }},
      {"add_source", [&] { return w.add_source(name, source); }},
      {"open of an archive while one is open", [&] { return w.open(archive + nul); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.run(), std::errc::invalid_argument);
    ASSERT_TRUE(w.last_entry().has_value()) << "the archive is still open";
    EXPECT_STREQ(w.last_entry()->name, "ab") << "nothing added";
    EXPECT_EQ(w.error(), before) << "the library was not called";
  }
  ::close(fd);
  // The archive can still be finished after all the refusals.
  ASSERT_FALSE(w.finish());
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"input", "made.zq"}));

  zq::reader r;
  EXPECT_EQ(r.open(archive + nul), std::errc::invalid_argument);
  ASSERT_FALSE(r.open(archive));
  std::error_code ec;
  // Cut at the NUL, this name would be "ab", which the archive does hold, so a cut name would show
  // up as a found entry.
  EXPECT_FALSE(r.find("ab" + nul, ec));
  EXPECT_EQ(ec, std::errc::invalid_argument);
  EXPECT_EQ(r.open(archive + nul), std::errc::invalid_argument);
  EXPECT_TRUE(r.find("ab", ec)) << "the archive open stays open";
  EXPECT_FALSE(ec);
}

}  // namespace
