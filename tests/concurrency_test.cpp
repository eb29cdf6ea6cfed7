// Instances in different threads share nothing: two readers and two writers
// run at once, each on an archive of its own, and each gives exactly what it
// gives alone. Built with ThreadSanitizer, any state they shared would show
// as a data race.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/code_streams.h"
#include "support/handle_io.h"
#include "support/writer_helpers.h"
#include "zq.h"

using namespace zqtest;

namespace {

constexpr int kRounds = 3;

using Content = NamedBytes;

// Entries of every method for the readers; compressible and incompressible
// ones for the writers, so that both also run the stored fallback.
std::vector<Content> reader_contents(uint32_t seed) {
  return {{"text", sample_text(90000 + seed)}, {"binary", sample_binary(40000, seed)}, {"small", bytes_of("x")}};
}
std::vector<Content> writer_contents(uint32_t seed) {
  return {{"text", sample_text(60000 + seed)}, {"noise", random_bytes(30000, seed)}, {"tail", sample_text(500)}};
}

Bytes archive_of(const std::vector<Content>& contents) {
  TestArchive a;
  uint8_t method = 0;
  for (const Content& c : contents) {
    a.entries.push_back(method == 0 ? stored_entry(c.name, c.data)
                                    : coded_entry(c.name, method, c.data,
                                                  method == 16 ? encode16(c.data) : encode18(c.data)));
    method = method == 0 ? 16 : method == 16 ? 18 : 0;
  }
  return a.bytes();
}

// Reads every entry of the archive at path, kRounds times; what each round
// gave, entry by entry.
struct ReaderRun {
  std::string path;
  std::vector<std::vector<Decoded>> rounds;
  int open = 0, walk_end = 0, close = 0;

  void operator()() {
    zq::reader r;
    for (int round = 0; round < kRounds; ++round) {
      open = zq_reader_open_path(r.get(), path.c_str());
      if (open != 0) return;
      std::vector<Decoded> got;
      for (const zq_entry& e : walk(r.get(), &walk_end)) got.push_back(read_entry(r.get(), e));
      rounds.push_back(got);
      close = zq_reader_close(r.get());
    }
  }
};

// Writes the contents to a path archive through a writer of its own,
// kRounds times over.
struct WriterRun {
  std::string path;
  std::vector<Content> contents;
  std::vector<int> results;

  void operator()() {
    zq::writer w;
    for (int round = 0; round < kRounds; ++round) {
      results.push_back(zq_writer_open_path(w.get(), path.c_str()));
      for (const Content& c : contents) results.push_back(zq_writer_add_memory(w.get(), c.name.c_str(), c.data.data(), c.data.size()));
      results.push_back(zq_writer_finish(w.get()));
    }
  }
};

TEST(Concurrency, TwoReadersAndTwoWritersRunAtOnce) {
  TempDir dir;
  const std::vector<Content> read_a = reader_contents(1), read_b = reader_contents(2);
  write_file(dir.file("ra.zq"), archive_of(read_a));
  write_file(dir.file("rb.zq"), archive_of(read_b));
  const std::vector<Content> write_a = writer_contents(3), write_b = writer_contents(4);
  const Bytes alone_a = written_in_memory(write_a), alone_b = written_in_memory(write_b);

  ReaderRun reader_a, reader_b;
  reader_a.path = dir.file("ra.zq");
  reader_b.path = dir.file("rb.zq");
  WriterRun writer_a, writer_b;
  writer_a.path = dir.file("wa.zq");
  writer_a.contents = write_a;
  writer_b.path = dir.file("wb.zq");
  writer_b.contents = write_b;
  // All four start together, so that they overlap from the first call.
  std::latch start(4);
  auto run = [&start](auto& job) {
    return std::thread([&start, &job] {
      start.arrive_and_wait();
      job();
    });
  };
  std::vector<std::thread> threads;
  threads.push_back(run(reader_a));
  threads.push_back(run(reader_b));
  threads.push_back(run(writer_a));
  threads.push_back(run(writer_b));
  for (std::thread& t : threads) t.join();

  for (const auto& [run, want] : {std::pair{&reader_a, &read_a}, std::pair{&reader_b, &read_b}}) {
    SCOPED_TRACE(run->path);
    EXPECT_EQ(run->open, 0);
    EXPECT_EQ(run->walk_end, 0);
    EXPECT_EQ(run->close, 0);
    ASSERT_EQ(run->rounds.size(), size_t{kRounds});
    for (const std::vector<Decoded>& round : run->rounds) {
      ASSERT_EQ(round.size(), want->size());
      for (size_t i = 0; i < round.size(); ++i) {
        EXPECT_EQ(round[i].status, 0) << (*want)[i].name;
        EXPECT_TRUE(round[i].bytes == (*want)[i].data) << (*want)[i].name;
      }
    }
  }
  for (const auto& [run, alone] : {std::pair{&writer_a, &alone_a}, std::pair{&writer_b, &alone_b}}) {
    SCOPED_TRACE(run->path);
    EXPECT_EQ(run->results, std::vector<int>(run->results.size(), 0));
    EXPECT_EQ(run->results.size(), size_t{kRounds} * (run->contents.size() + 2));
    EXPECT_TRUE(read_file(run->path) == *alone) << "the same archive as a writer alone makes";
  }
}

}  // namespace
