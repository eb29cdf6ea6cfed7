/*
 * Runs zq as a child process and returns its exit status, standard output and standard error as a
 * Run. The public calls build an argument vector, fork, redirect the standard streams, change
 * directory and exec; the parent waits and then reads back what was captured. Output goes to
 * nameless temporary files, except that zq_on_terminal reads standard error from a
 * pseudo-terminal. The functions at the end make and read test data and give the same result for
 * the same arguments or files.
 */
#include "zq_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zqcli {

namespace {

// A variable that is set but empty counts as unset.
std::string from_environment(const char* variable, const char* otherwise) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0' ? value : otherwise;
}

// The program the tests run: the zq of this build, or ZQ_CLI_EXE (zq.exe of
// a cross build) started through ZQ_CLI_LAUNCHER (wine) when they are set.
const std::string& program() {
  // Read once, at first use, so a later change of the environment has no effect. The string lives
  // until exit, which lets argv_of keep pointers into it.
  static const std::string path = from_environment("ZQ_CLI_EXE", ZQ_EXE);
  return path;
}

const std::string& launcher() {
  static const std::string path = from_environment("ZQ_CLI_LAUNCHER", "");
  return path;
}

// native: the zq of this build, whatever ZQ_CLI_EXE says.
std::vector<char*> argv_of(const std::vector<std::string>& args, bool native = false) {
  static std::string own = ZQ_EXE;
  std::vector<char*> argv;
  if (native) {
    argv.push_back(own.data());
  } else {
    // With a launcher the vector is launcher, program, args, null, and argv[0] is what gets
    // executed. execv does not search PATH, so the launcher has to be given as a path.
    if (!launcher().empty()) argv.push_back(const_cast<char*>(launcher().c_str()));
    argv.push_back(const_cast<char*>(program().c_str()));
  }
  // The vector only borrows these characters: args must outlive it unchanged.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Follows the shell's convention for signals: a child ended by SIGTERM, 15, gives 143.
int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

std::string slurp(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

int temp_file() {
  char name[] = "/tmp/zqcli-out-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  // The open descriptor keeps the file alive, so nothing is left to clean up even if the test
  // dies.
  unlink(name);
  return fd;
}

std::string rewind_and_read(int fd) {
  // A forked child shares the file offset with its parent, so after its writes the offset stands
  // at the end.
  lseek(fd, 0, SEEK_SET);
  std::string text = slurp(fd);
  close(fd);
  return text;
}

// Capturing in files lets the parent wait first and read afterwards. With pipes, a child that
// filled one would block while the parent sat in waitpid.
Run run_argv(std::vector<char*> argv, const std::string& cwd, const std::function<void()>& in_child) {
  int out = temp_file();
  int err = temp_file();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // Runs after the redirections, so it can replace standard input, and only in the child, so its
    // setenv calls do not reach the test process.
    if (in_child) in_child();
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process. The codes tell
    // the failures apart: 127 for exec, 126 for chdir, 125 for the pipe in zq_fed.
    _exit(127);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  Run run;
  run.status = status_of(ws);
  run.out = rewind_and_read(out);
  run.err = rewind_and_read(err);
  return run;
}

}  // namespace

bool zq_is_windows() {
  const std::string& p = program();
  return p.size() > 4 && p.compare(p.size() - 4, 4, ".exe") == 0;
}

Run zq(const std::vector<std::string>& args, const std::string& cwd, const std::function<void()>& in_child) {
  return run_argv(argv_of(args), cwd, in_child);
}

Run native_zq(const std::vector<std::string>& args, const std::string& cwd) {
  return run_argv(argv_of(args, true), cwd, nullptr);
}

Run zq_fed(const std::vector<std::string>& args, const std::string& cwd, const std::string& input, Feed feed,
           const std::string& tmpdir, const std::function<void()>& in_child) {
  // The lambda runs in the forked child, so with Feed::pipe its assignment changes only the
  // child's copy; here the value stays -1 and there is nothing to close.
  int source = -1;
  if (feed == Feed::file) {
    source = temp_file();
    if (write(source, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
      throw std::runtime_error("write failed");
    }
    // Without this zq would inherit an offset at the end and read an empty input.
    lseek(source, 0, SEEK_SET);
  }
  Run run = zq(args, cwd, [&] {
    if (feed == Feed::pipe) {
      int ends[2];
      if (pipe(ends) != 0) _exit(125);
      // A writer of its own, so zq's reading never waits on the test.
      if (fork() == 0) {
        // If the writer kept this read end, its writes could block for ever once zq stopped
        // reading, instead of failing.
        close(ends[0]);
        size_t done = 0;
        while (done < input.size()) {
          ssize_t n = write(ends[1], input.data() + done, input.size() - done);
          if (n <= 0) _exit(0);
          done += static_cast<size_t>(n);
        }
        _exit(0);
      }
      // zq sees the end of its input only when no write end is left open, its own included.
      close(ends[1]);
      source = ends[0];
    }
    dup2(source, 0);
    close(source);
    // zq.exe takes its temporary directory from Windows; wine keeps files
    // of its own under TMPDIR.
    if (!tmpdir.empty() && !zq_is_windows()) setenv("TMPDIR", tmpdir.c_str(), 1);
    if (in_child) in_child();
  });
  if (source >= 0) close(source);
  return run;
}

// Only standard error is the terminal; standard output still goes to a file. By default the
// terminal turns each "\n" into "\r\n", and err keeps that form.
Run zq_on_terminal(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<char*> argv = argv_of(args);
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  int out = temp_file();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(master);
    setsid();
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out, 1);
    dup2(slave, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent's copy would keep the terminal open, and the read loop below would not end.
  close(slave);
  Run run;
  // Read the terminal while the child runs, so it never blocks on a full
  // terminal buffer; the read fails once the child's side is closed.
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    run.err.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int ws = 0;
  waitpid(pid, &ws, 0);
  run.status = status_of(ws);
  run.out = rewind_and_read(out);
  return run;
}

std::vector<std::string> names_in(const std::string& dir) {
  // Directory order is unspecified; sorting lets callers compare with a fixed list.
  std::vector<std::string> names = zqtest::list_dir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string text_of(const zqtest::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void write_text(const std::string& path, const std::string& text) { zqtest::write_file(path, zqtest::bytes_of(text)); }

std::string read_text(const std::string& path) { return text_of(zqtest::read_file(path)); }

// A xorshift generator: the same seed gives the same bytes, and a shorter result is a prefix of a
// longer one. The + 1 gives seed 0 a non-zero start, as zero would stay zero; its state goes from
// 1 to 8193 to 270369 in the first round.
zqtest::Bytes noise(size_t size, uint32_t seed) {
  zqtest::Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

std::string lines(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "line " + std::to_string(i) + " of the quick brown fox that jumps over the lazy dog\n";
  }
  text.resize(size);
  return text;
}

zqtest::Bytes old_archive(const std::string& text) {
  zqtest::TestArchive archive;
  archive.entries.push_back(zqtest::stored_entry("old.txt", zqtest::bytes_of(text)));
  return archive.bytes();
}

}  // namespace zqcli
