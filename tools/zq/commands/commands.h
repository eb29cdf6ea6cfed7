// The zq commands. Each returns the process's exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqtool {

struct Options {
  bool json = false;     // list --json, info --json
  bool force = false;    // extract -f; create -f: replace a file that is not an archive
  bool verbose = false;  // create -v, extract -v
  bool keep = false;     // extract -k
  bool recursive = false;     // create -r
  bool follow_links = false;  // create -L
  bool shorten = false;       // create --shorten
  unsigned jobs = 0;          // -j: worker threads of create, extract and test; 0: one per core
  bool verify = false;        // add, delete, rename, merge --verify: check each entry copied
  bool keep_first = false;    // merge --keep-first
  // --spool-limit: bytes of a stream's entries held in memory for the
  // workers of extract and test -j at once.
  uint64_t spool_limit = uint64_t{64} << 20;
  int convert = 0;       // ZQ_OPT_ bits for zq_reader_read: --ebcdic, --crlf, --fixed-lines
  std::string directory = ".";  // extract -C
  bool digest = false;       // list --json --digest, test --digest: SHA-256 of each entry
  bool no_manifest = false;  // export, import --no-manifest
  std::string format;        // export --format
  std::vector<std::string> operands;
  // create --as NAME: the name for the operand of the same index, or empty.
  std::vector<std::string> stored_as;
  // --exclude: patterns of the names left out (create, list, extract, cat, test).
  std::vector<std::string> excludes;
  // create -T/--files-from: a file of FILE names ("-": standard input),
  // read in among the operands where it was given: before operands[position].
  struct NameList {
    std::string path;
    size_t position;
  };
  std::vector<NameList> files_from;
  bool null_names = false;  // --null: the names of -T end with a NUL, not a line end
  // While parsing: an --as given and not yet taken by a FILE.
  std::string pending_as;
  bool has_pending_as = false;
};

int run_create(const Options& options);
int run_list(const Options& options);
int run_info(const Options& options);
int run_extract(const Options& options);
int run_cat(const Options& options);
int run_test(const Options& options);
int run_add(const Options& options);
int run_delete(const Options& options);
int run_rename(const Options& options);
int run_merge(const Options& options);
int run_export(const Options& options);
int run_import(const Options& options);

}  // namespace zqtool
