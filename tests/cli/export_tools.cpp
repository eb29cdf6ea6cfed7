#include "export_tools.h"

#include <sys/wait.h>

#include <cstdlib>

#include "zq_runner.h"

namespace zqcli {

int shell(const std::string& dir, const std::string& command) {
  const std::string line = "cd '" + dir + "' && " + command;
  const int status = std::system(line.c_str());
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

namespace {

// zq's answer to a command it cannot carry out without the library: the
// message of a zq built without it, else "" (the archive is simply missing).
std::string missing(const std::vector<std::string>& args, const char* phrase) {
  zqtest::TempDir dir;
  const Run run = zq(args, dir.path());
  return run.err.find(phrase) != std::string::npos ? run.err : std::string();
}

}  // namespace

bool export_built(std::string* why) {
  *why = missing({"export", "none.zq", "out.tar"}, "built without libarchive");
  return why->empty();
}

bool digests_built(std::string* why) {
  *why = missing({"test", "--digest", "none.zq"}, "built without SHA-256");
  return why->empty();
}

}  // namespace zqcli
