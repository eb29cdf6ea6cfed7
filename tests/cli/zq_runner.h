// Runs the built zq as a child process and helpers for the files it makes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/archive_builder.h"

namespace zqcli {

struct Run {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// True when the zq under test is zq.exe (ZQ_CLI_EXE names a Windows
// program, run through ZQ_CLI_LAUNCHER), whose rules differ from POSIX
// zq's in places.
bool zq_is_windows();

// Runs zq with args in directory cwd; standard output and error captured.
// in_child, when given, runs in the child process just before zq starts
// there, with its process id.
Run zq(const std::vector<std::string>& args, const std::string& cwd,
       const std::function<void()>& in_child = nullptr);

// As zq(), always with the zq of this build (the native one beside a
// zq.exe under test).
Run native_zq(const std::vector<std::string>& args, const std::string& cwd);

// How zq_fed() hands its input to zq's standard input.
enum class Feed {
  pipe,  // a pipe, written by another process: zq cannot seek in it
  file,  // a regular file opened on standard input, as "< file" does
};

// As zq(), with input on standard input. in_child as for zq(); TMPDIR is
// set to tmpdir when it is not empty (not for zq.exe, whose temporary
// directory is Windows's).
Run zq_fed(const std::vector<std::string>& args, const std::string& cwd, const std::string& input, Feed feed,
           const std::string& tmpdir = "", const std::function<void()>& in_child = nullptr);

// As zq(), with standard error on a pseudo-terminal (what it printed there
// in err).
Run zq_on_terminal(const std::vector<std::string>& args, const std::string& cwd);

// The sorted names in a directory.
std::vector<std::string> names_in(const std::string& dir);

std::string text_of(const zqtest::Bytes& bytes);
void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);

// Bytes that no LZW coder can shrink (a fixed pseudo-random sequence).
zqtest::Bytes noise(size_t size, uint32_t seed);
// Text lines that compress well.
std::string lines(size_t size);

// An archive of one stored entry, "old.txt" holding text, made byte by byte:
// the existing archive that a create replaces, or leaves as it was.
zqtest::Bytes old_archive(const std::string& text);

}  // namespace zqcli
