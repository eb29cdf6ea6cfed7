// What zq create is to store: the FILE operands and the names of the -T
// lists (directories walked with -r, "-" read from standard input, what
// --exclude matches left out), each with the name it gets, checked as
// a whole before the writer is opened so that every refusal is listed and
// nothing is written when there is any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/patterns.h"
#include "commands/commands.h"
#include "platform/file.h"

namespace zqtool {

// The format's limits: sizes are 32-bit fields, the entry count 16 bits.
constexpr uint64_t kMaxEntrySize = 0xFFFFFFFFu;
constexpr uint64_t kMaxArchiveSize = 0xFFFFFFFFu;
constexpr size_t kMaxEntries = 65535;

struct Item {
  std::string path;  // as the user named it, for messages ("-": standard input)
  std::string name;  // the entry name
  uint64_t size = 0;
  platform::Handle file;  // open already (standard input's spool file), else opened when stored
};

class Inputs {
 public:
  explicit Inputs(const Options& options) : excluded_(options.excludes) {}
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;

  // Gathers and checks the FILE operands of options (operands[1] on);
  // prints a message for each problem. False when any was found.
  bool gather(const Options& options);
  const std::vector<Item>& items() const { return items_; }

 private:
  void add_list(const Options& options, const std::string& path);
  // Whether --exclude leaves out the file or directory at path, whose final
  // component is name. Names are matched as they are, case and all.
  bool excluded(const std::string& path, const std::string& name) const;
  void add_operand(const Options& options, const std::string& path, const std::string& as);
  void walk(const Options& options, const std::string& dir, std::vector<platform::FileIdentity>& on_path);
  void add_file(const Options& options, const std::string& path, const std::string& name, uint64_t size,
                bool named_by_user);
  void add_standard_input(const Options& options, const std::string& as);
  bool check_names();

  Exclusions excluded_;
  std::vector<Item> items_;
  platform::File stdin_spool_;
  bool ok_ = true;
  bool stdin_taken_ = false;
};

// The path as messages show it: "-" is standard input.
std::string shown_path(const std::string& path);

}  // namespace zqtool
