// The zq commands. Each returns the process's exit status.
#pragma once

#include <string>
#include <vector>

namespace zqtool {

struct Options {
  bool json = false;     // list --json
  bool force = false;    // extract -f
  bool verbose = false;  // create -v, extract -v
  bool keep = false;     // extract -k
  bool recursive = false;     // create -r
  bool follow_links = false;  // create -L
  bool shorten = false;       // create --shorten
  unsigned jobs = 0;          // -j: worker threads of create, extract and test; 0: one per core, at most 10
  int convert = 0;       // ZQ_OPT_ bits for zq_reader_read: --ebcdic, --crlf, --fixed-lines
  std::string directory = ".";  // extract -C
  std::vector<std::string> operands;
  // create --as NAME: the name for the operand of the same index, or empty.
  std::vector<std::string> stored_as;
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

}  // namespace zqtool
