/*
 * Each message or status goes one of two ways: into the MessageLog that t_capture names for the
 * calling thread, or straight to the streams and g_status. MessageCapture switches a thread to a
 * log for its own lifetime, and replay later sends the log's contents through the same functions.
 * Names pass through escape_bytes first, which leans on utf8_sequence to tell whole characters
 * from stray bytes.
 */
#include "base/messages.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zq.h"

namespace zqtool {

bool g_quiet = false;

namespace {

Status g_status = kOk;
thread_local MessageLog* t_capture = nullptr;

bool library_code(int code) { return code >= 300 && code <= ZQ_ERR_LAST_; }

}  // namespace

std::string describe_code(int code) {
  // Zero must be caught first: strerror(0) would describe success in the middle of a failure
  // message.
  if (code == 0) return "the library failed without giving a reason";
  // The library's sentences for its own codes; for an errno the system's
  // text, which knows every value and follows the locale.
  if (library_code(code)) return zq_strerror(code);
  return std::strerror(code);
}

Status status_of_code(int code) { return library_code(code) ? kDataError : kFatal; }

void report(const std::string& subject, const std::string& text) { report_plain(printable(subject) + ": " + text); }

void report_plain(const std::string& text) {
  if (t_capture != nullptr) {
    t_capture->lines_.push_back({false, text});
    return;
  }
  // Standard output is buffered, so it is flushed to keep earlier lines ahead of this one where
  // both streams share a terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "zq: %s\n", text.c_str());
}

void print_line(const std::string& text) {
  if (t_capture != nullptr) {
    t_capture->lines_.push_back({true, text});
    return;
  }
  std::printf("%s\n", text.c_str());
}

// Must not run while this thread captures into this same log: the calls below would then append to
// the vector being walked. Under a capture of another log, the lines move there.
void MessageLog::replay() {
  // The lines in the order they were told, then the worst status: the
  // status only decides the exit, so when it is raised does not matter.
  for (const Line& line : lines_) {
    if (line.to_stdout) {
      print_line(line.text);
    } else {
      report_plain(line.text);
    }
  }
  raise_status(worst_);
  lines_.clear();
  worst_ = kOk;
}

MessageCapture::MessageCapture(MessageLog& log) : outer_(t_capture) { t_capture = &log; }
MessageCapture::~MessageCapture() { t_capture = outer_; }

bool utf8_sequence(const std::string& text, size_t at, size_t* length) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t n = 0;
  uint32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    cp = lead & 0x07;
  } else {
    return false;
  }
  if (at + n > text.size()) return false;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates, values beyond U+10FFFF and the C1 controls.
  static const uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  // For example, C2 85 gives (2 << 6) | 5 = 0x85, a C1 control, and is refused; C2 A0 gives 0xA0
  // and passes.
  if (cp < kMinimum[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp < 0xA0) return false;
  *length = n;
  return true;
}

std::string escape_bytes(const std::string& name, const char* hex_format, const char* specials) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    size_t n = 1;
    // strchr also finds the terminating null, so without the test for 0 a NUL byte would pass as a
    // special and be copied raw.
    if (c != 0 && std::strchr(specials, c) != nullptr) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c >= 0x80 && utf8_sequence(name, i, &n)) {
      out.append(name, i, n);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, hex_format, c);
      out += hex;
      // Only the one bad byte is consumed, so E2 41 becomes \xE2 followed by a plain A.
      n = 1;
    }
    i += n;
  }
  return out;
}

std::string printable(const std::string& name) { return escape_bytes(name, "\\x%02X", ""); }

std::string quoted(const std::string& name) { return "\"" + printable(name) + "\""; }

std::string hex_of(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A status can only go up. g_status has no lock, so threads working at once need a capture.
void raise_status(Status status) {
  Status& worst = t_capture != nullptr ? t_capture->worst_ : g_status;
  if (status > worst) worst = status;
}

Status current_status() { return g_status; }

}  // namespace zqtool
