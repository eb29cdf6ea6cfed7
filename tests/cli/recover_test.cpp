// zq recover on damaged copies of an archive that zq create made: for each
// kind of damage in the table, every entry it left whole comes back into
// OUT with its original bytes, nothing else does, the report says how each
// entry was found and what became of it, and the damaged file stays as it
// was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zq.hpp"
#include "zq_runner.h"

namespace {

using zqcli::read_text;
using zqcli::write_text;
using zqcli::zq;

// Where an entry of an archive file stands, and the bytes it decodes to.
struct Placed {
  std::string name;
  size_t header;
  size_t data;  // its data area
  size_t end;   // the byte after it
  std::string bytes;
  int status;   // of its decoding
};

int keep_bytes(void* context, const void* bytes, size_t count) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), count);
  return 0;
}

// The entries of every archive in the file, as zq_reader_next walks them.
std::vector<Placed> placement(const std::string& file) {
  zq::reader reader;
  zq_reader* r = reader.get();
  std::vector<Placed> out;
  EXPECT_EQ(zq_reader_open_memory(r, file.data(), file.size()), 0);
  zq_entry e;
  while (zq_reader_next(r, &e) == 1) {
    const size_t data = e.header_offset + 48 + e.extra_length;
    Placed p{e.name, static_cast<size_t>(e.header_offset), data, data + e.stored_size, "", 0};
    p.status = zq_reader_read(r, &e, 0, keep_bytes, &p.bytes);
    out.push_back(p);
  }
  zq_reader_close(r);
  return out;
}

// The report line of the entry called name ("" when there is none).
std::string report_line(const std::string& report, const std::string& name) {
  const size_t at = report.find("{\"kind\": \"entry\", \"name\": \"" + name + "\"");
  if (at == std::string::npos) return "";
  return report.substr(at, report.find('\n', at) - at);
}

std::vector<std::string> all_but(const std::vector<Placed>& at, std::initializer_list<size_t> damaged) {
  std::vector<std::string> out;
  for (size_t k = 0; k < at.size(); ++k) {
    if (std::find(damaged.begin(), damaged.end(), k) == damaged.end()) out.push_back(at[k].name);
  }
  return out;
}

// Random bytes with a false signature (another format version) and a
// false name length in them.
std::string junk(size_t size) {
  std::string j = zqcli::text_of(zqcli::noise(size, 91));
  j.replace(10, 8, std::string("\x06MIRAB\x1A\x05", 8));
  j[40] = 3;
  return j;
}

class Recover : public ::testing::Test {
 protected:
  void SetUp() override {
    sources = {{"alpha.txt", zqcli::lines(30000)},
               {"bravo.bin", zqcli::text_of(zqcli::noise(3000, 5))},
               {"charlie.txt", zqcli::lines(40000)},
               {"empty", ""},
               {"delta.bin", zqcli::text_of(zqcli::noise(2500, 6))},
               {"echo.txt", zqcli::lines(700)},
               {"foxtrot.txt", zqcli::lines(20000)}};
    std::vector<std::string> args = {"create", "-q", "arch.zq"};
    for (const auto& [name, text] : sources) {
      write_text(dir.file(name), text);
      args.push_back(name);
    }
    ASSERT_EQ(zq(args, dir.path()).status, 0);
    archive = read_text(dir.file("arch.zq"));
    at = placement(archive);
    ASSERT_EQ(at.size(), sources.size());
    ASSERT_GT(at[4].header, at[2].data + 200 + 4096) << "a 4 KB block fits in the middle entries";
  }

  // The names OUT holds, in order; each entry decodes to the bytes of its
  // source file.
  std::vector<std::string> names_in(const std::string& file) {
    std::vector<std::string> out;
    for (const Placed& p : placement(read_text(dir.file(file)))) {
      out.push_back(p.name);
      EXPECT_EQ(p.status, 0) << p.name;
      EXPECT_EQ(p.bytes, sources.at(p.name)) << p.name;
    }
    return out;
  }

  zqtest::TempDir dir;
  std::map<std::string, std::string> sources;
  std::string archive;
  std::vector<Placed> at;
};

struct Damage {
  const char* label;
  // Makes the damaged file of the intact one; returns the names it left
  // whole, in the order they stand.
  std::function<std::vector<std::string>(std::string& file, const std::vector<Placed>& at)> apply;
};

const Damage kDamages[] = {
    {"cut inside an entry",
     [](std::string& f, const std::vector<Placed>& at) {
       f.resize(at[4].data + (at[4].end - at[4].data) / 2);
       return std::vector<std::string>{at[0].name, at[1].name, at[2].name, at[3].name};
     }},
    {"a zeroed 4 KB block in the middle",
     [](std::string& f, const std::vector<Placed>& at) {
       const size_t from = at[2].data + 200;
       std::fill(f.begin() + from, f.begin() + from + 4096, '\0');
       std::vector<std::string> out;
       for (const Placed& p : at) {
         if (p.end <= from || p.header >= from + 4096) out.push_back(p.name);
       }
       return out;
     }},
    {"an entry count too low",
     [](std::string& f, const std::vector<Placed>& at) {
       f[13] = 3;
       return all_but(at, {});
     }},
    {"an entry count too high",
     [](std::string& f, const std::vector<Placed>& at) {
       f[13] = 40;
       return all_but(at, {});
     }},
    {"a name length that cannot be",
     [](std::string& f, const std::vector<Placed>& at) {
       f[at[2].header] = static_cast<char>(200);
       return all_but(at, {2});
     }},
    {"an extra length beyond the entry",
     [](std::string& f, const std::vector<Placed>& at) {
       f[at[5].header + 46] = 0x40;
       return all_but(at, {5});
     }},
    {"junk between entries",
     [](std::string& f, const std::vector<Placed>& at) {
       f.insert(at[4].header, junk(333));
       return all_but(at, {});
     }},
    {"two archives, the first damaged",
     [](std::string& f, const std::vector<Placed>& at) {
       const std::string second = f;
       std::fill(f.begin() + at[1].header, f.begin() + at[1].header + 48, '\0');
       f.resize(at[6].header + 20);
       f += second;
       std::vector<std::string> out = all_but(at, {1, 6});
       for (const Placed& p : at) out.push_back(p.name);
       return out;
     }},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.label; }

class RecoverDamage : public Recover, public ::testing::WithParamInterface<Damage> {};

TEST_P(RecoverDamage, EveryIntactEntryComesBack) {
  std::string damaged = archive;
  const std::vector<std::string> intact = GetParam().apply(damaged, at);
  write_text(dir.file("damaged.zq"), damaged);
  const zqcli::Run run = zq({"recover", "--report", "report.json", "damaged.zq", "out.zq"}, dir.path());
  EXPECT_EQ(run.status, 1) << "damage found: " << run.out << run.err;
  EXPECT_EQ(read_text(dir.file("damaged.zq")), damaged);
  EXPECT_EQ(names_in("out.zq"), intact);
  EXPECT_EQ(zq({"test", "-q", "out.zq"}, dir.path()).status, 0);
  const std::string report = read_text(dir.file("report.json"));
  EXPECT_NE(report.find("\"damaged\": true"), std::string::npos) << report;
  for (const std::string& name : intact) {
    EXPECT_NE(report_line(report, name).find("\"status\": \"recovered\""), std::string::npos) << report;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecoverDamage, ::testing::ValuesIn(kDamages), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// An intact archive comes out byte for byte as it went in, every entry
// found by the walk, with exit 0; -f replaces the file under OUT's name.
TEST_F(Recover, AnIntactArchiveComesOutAsItIs) {
  write_text(dir.file("out.zq"), "an older file");
  const zqcli::Run run = zq({"recover", "-f", "--report", "report.json", "arch.zq", "out.zq"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_text(dir.file("out.zq")), archive);
  const std::string report = read_text(dir.file("report.json"));
  EXPECT_EQ(report.find("\"found_by\": \"scan\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"damaged\": false"), std::string::npos) << report;
  EXPECT_EQ(report.find("\"kind\": \"skipped\""), std::string::npos) << report;
}

// The report tells exactly where and what: the junk as the one run passed
// over, the entries after it as found by scanning, and for a cut entry its
// offset, sizes, method and status.
TEST_F(Recover, TheReportTellsHowEachEntryWasFoundAndWhatWasPassedOver) {
  std::string damaged = archive;
  damaged.insert(at[2].header, junk(333));
  damaged.resize(at[6].data + 333 + 1000);
  write_text(dir.file("damaged.zq"), damaged);
  const zqcli::Run run = zq({"recover", "-q", "--report", "-", "damaged.zq", "out.zq"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string& report = run.out;
  const size_t skipped = report.find("{\"kind\": \"skipped\"");
  EXPECT_EQ(report.substr(skipped, report.find('\n', skipped) - skipped),
            "{\"kind\": \"skipped\", \"offset\": " + std::to_string(at[2].header) + ", \"size\": 333},");
  EXPECT_EQ(report.find("{\"kind\": \"skipped\"", skipped + 1), std::string::npos) << "one run passed over";
  for (size_t k = 0; k < at.size(); ++k) {
    const std::string line = report_line(report, at[k].name);
    EXPECT_NE(line.find(k < 2 ? "\"found_by\": \"walk\"" : "\"found_by\": \"scan\""), std::string::npos) << line;
  }
  const std::string cut = report_line(report, "foxtrot.txt");
  const std::string expected = "{\"kind\": \"entry\", \"name\": \"foxtrot.txt\", \"offset\": " + std::to_string(at[6].header + 333) +
                               ", \"archive_offset\": 0, \"original_size\": " +
                               std::to_string(sources.at("foxtrot.txt").size()) +
                               ", \"stored_size\": " + std::to_string(at[6].end - at[6].data) +
                               ", \"method\": 18, ";
  EXPECT_EQ(cut.substr(0, expected.size()), expected);
  EXPECT_NE(cut.find("\"status\": \"truncated\""), std::string::npos) << cut;
  EXPECT_NE(report.find("\"found\": 7,\n  \"recovered\": 6,"), std::string::npos) << report;
}

// --partial writes what decoded of each failed entry under a name that
// says so, inside DIR: a name extract refuses becomes "entry", and a file
// that stands there already is not replaced.
TEST_F(Recover, PartialWritesWhatDecodedOfFailedEntries) {
  std::string damaged = archive;
  damaged.resize(at[6].data + 1500);
  damaged[at[1].header] = 8;  // "bravo.bin" becomes "../x.bin"
  damaged.replace(at[1].header + 1, 9, "../x.bin\xFF", 9);
  damaged[at[1].data + 10] ^= 1;  // a stored entry: its CRC fails
  write_text(dir.file("damaged.zq"), damaged);
  ASSERT_EQ(mkdir(dir.file("parts").c_str(), 0755), 0);
  const zqcli::Run run = zq({"recover", "--partial", "parts", "damaged.zq", "out.zq"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string cut_name = "foxtrot.txt@" + std::to_string(at[6].header) + ".partial";
  const std::string bad_name = "entry@" + std::to_string(at[1].header) + ".partial";
  EXPECT_EQ(zqtest::list_dir(dir.file("parts")), (std::vector<std::string>{bad_name, cut_name}));
  const std::string cut = read_text(dir.file("parts/" + cut_name));
  EXPECT_GT(cut.size(), 0u);
  EXPECT_EQ(cut, sources.at("foxtrot.txt").substr(0, cut.size()));
  std::string flipped = sources.at("bravo.bin");
  flipped[10] ^= 1;
  EXPECT_EQ(read_text(dir.file("parts/" + bad_name)), flipped);
  EXPECT_FALSE(zqtest::file_exists(dir.file("x.bin")));
  EXPECT_EQ(names_in("out.zq"), (std::vector<std::string>{"alpha.txt", "charlie.txt", "delta.bin", "echo.txt",
                                                          "empty"}));

  // Again: the partial files stand there now and are kept.
  write_text(dir.file("parts/" + cut_name), "kept");
  const zqcli::Run again = zq({"recover", "--partial", "parts", "damaged.zq", "out2.zq"}, dir.path());
  EXPECT_EQ(again.status, 2) << again.err;
  EXPECT_NE(again.err.find("not overwritten"), std::string::npos) << again.err;
  EXPECT_EQ(read_text(dir.file("parts/" + cut_name)), "kept");
}

struct Refusal {
  const char* label;
  std::vector<std::string> args;
  int status;
  const char* message;
};

const Refusal kRefusals[] = {
    {"OUT is DAMAGED", {"recover", "-f", "damaged.zq", "damaged.zq"}, 2, "is the damaged archive itself"},
    {"OUT exists", {"recover", "damaged.zq", "arch.zq"}, 2, "exists; not replaced (use -f to replace it)"},
    {"a report that exists", {"recover", "--report", "arch.zq", "damaged.zq", "out.zq"}, 2,
     "exists; not replaced (use -f to replace it)"},
    {"a report over DAMAGED", {"recover", "-f", "--report", "damaged.zq", "damaged.zq", "out.zq"}, 2,
     "is the damaged archive"},
    {"a report over OUT", {"recover", "-f", "--report=out.zq", "damaged.zq", "out.zq"}, 2, "is OUT"},
    {"nothing verifies", {"recover", "noise.bin", "out.zq"}, 1, "no entry could be recovered"},
    {"a report that cannot be written", {"recover", "--report", "none/r.json", "damaged.zq", "out.zq"}, 2,
     "the report cannot be written"},
    {"a partial directory that is not there", {"recover", "--partial", "none", "damaged.zq", "out.zq"}, 2, "none"},
    {"no OUT", {"recover", "damaged.zq"}, 2, "too few arguments"},
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

class RecoverRefusal : public Recover, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RecoverRefusal, WritesNoArchive) {
  const Refusal& r = GetParam();
  const std::string damaged = archive.substr(0, archive.size() - 100);
  write_text(dir.file("damaged.zq"), damaged);
  write_text(dir.file("noise.bin"), zqcli::text_of(zqcli::noise(5000, 8)));
  const zqcli::Run run = zq(r.args, dir.path());
  EXPECT_EQ(run.status, r.status) << run.err;
  EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  EXPECT_EQ(read_text(dir.file("damaged.zq")), damaged);
  EXPECT_EQ(read_text(dir.file("arch.zq")), archive);
  EXPECT_FALSE(zqtest::file_exists(dir.file("out.zq")));
  for (const std::string& name : zqcli::names_in(dir.path())) {
    EXPECT_NE(name.compare(0, 5, "ZQTMP"), 0) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecoverRefusal, ::testing::ValuesIn(kRefusals), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

}  // namespace
