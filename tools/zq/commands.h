// The zq commands. Each returns the process's exit status.
#pragma once

#include <string>
#include <vector>

namespace zqtool {

struct Options {
  bool json = false;     // list --json
  bool force = false;    // extract -f
  bool verbose = false;  // create -v
  int convert = 0;       // ZQ_OPT_ bits for zq_reader_read: --ebcdic, --crlf, --fixed-lines
  std::string directory = ".";  // extract -C
  std::vector<std::string> operands;
};

int run_create(const Options& options);
int run_list(const Options& options);
int run_info(const Options& options);
int run_extract(const Options& options);
int run_cat(const Options& options);
int run_test(const Options& options);

}  // namespace zqtool
