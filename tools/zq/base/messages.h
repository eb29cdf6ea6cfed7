// What zq tells the user: one sentence for every code the library can give,
// names made safe to print, and the exit status.
#pragma once

#include <string>
#include <vector>

namespace zqtool {

// Exit statuses: success, a data error in some entry, and a usage error or a
// file that cannot be opened or written.
enum Status { kOk = 0, kDataError = 1, kFatal = 2 };

// A sentence for a code: the library's own codes (zq_strerror, the unused
// ones of its range included) and, for every other value, the system's text
// for that errno.
std::string describe_code(int code);

// The exit status a failure with this code deserves: the library's codes are
// data errors, an errno is a file that could not be opened, read or written.
Status status_of_code(int code);

// Prints "zq: SUBJECT: TEXT" on standard error; the subject is shown through
// printable().
void report(const std::string& subject, const std::string& text);
// Prints "zq: TEXT" on standard error.
void report_plain(const std::string& text);

// The name with every byte that could act on a terminal (control
// characters, DEL, bytes that are not valid UTF-8, C1 controls) written as
// \xNN, so a hostile entry name cannot move the cursor or hide itself.
std::string printable(const std::string& name);
// printable(name) in double quotes, as messages show a name.
std::string quoted(const std::string& name);
// The bytes as lower-case hexadecimal digits, two a byte.
std::string hex_of(const std::string& bytes);
// The escaping behind printable() and json_string(): bytes of specials get a
// backslash before them, printable ASCII and whole UTF-8 sequences stay, and
// every other byte is written with hex_format (a printf format for it).
std::string escape_bytes(const std::string& name, const char* hex_format, const char* specials);

// True when the bytes from text[at] start a valid UTF-8 sequence of a
// character from U+00A0 up; *length receives its length.
bool utf8_sequence(const std::string& text, size_t at, size_t* length);

// The worst status seen so far, which main returns.
void raise_status(Status status);
Status current_status();

// What report(), report_plain() and raise_status() do in a thread while a
// MessageCapture names a log for it: kept in order, to be given out later by
// the main thread. Entries worked on at once by -j thus tell their failures
// in entry order, exactly as one thread would have printed them.
class MessageLog {
 public:
  // Prints the messages (and print_line's lines) and raises the status as
  // the calls would have; the log is empty afterwards.
  void replay();
  bool empty() const { return lines_.empty() && worst_ == kOk; }

 private:
  friend void report_plain(const std::string& text);
  friend void print_line(const std::string& text);
  friend void raise_status(Status status);
  struct Line {
    bool to_stdout;
    std::string text;
  };
  std::vector<Line> lines_;
  Status worst_ = kOk;
};

// Prints text and a newline on standard output (extract -v's lines); kept
// in order with the messages while a MessageCapture is on.
void print_line(const std::string& text);

class MessageCapture {
 public:
  explicit MessageCapture(MessageLog& log);
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

 private:
  MessageLog* outer_;
};

// -q: nothing but errors is printed.
extern bool g_quiet;

}  // namespace zqtool
