/*
 * Runs the library's extraction calls in order and records each result. The callback receives only
 * a byte, so its output gathers in a global that extract clears first and copies into its result.
 */
#include "support/decode_run.h"

#include "support/code_streams.h"
#include "support/library_state.h"

namespace zqtest {

namespace {
Received g_received;
}

int ZQ_CALL keep_byte(int byte) {
  g_received.bytes.push_back(static_cast<uint8_t>(byte & 0xFF));
  g_received.figures.push_back(WREDUCAO());
  return 0;
}

Received& received() { return g_received; }

void clear_received() { g_received = Received{}; }

Extraction extract(const std::string& path, const std::string& name, int options) {
  Extraction x;
  clear_received();
  if (INIT_ZQD(path.c_str()) != 0) {
    // The remaining results keep their zeros, so select must be checked first.
    x.select = -2;
    END_ZQD();
    return x;
  }
  x.select = HDR_ZQD(name.c_str(), options);
  x.decode = DO_ZQD(keep_byte);
  // Read before FLS_ZQD runs, so that it reflects DO_ZQD.
  x.decode_error = x.decode == 0 ? 0 : WZQERR();
  x.figure = WREDUCAO();
  x.verify = FLS_ZQD();
  x.verify_error = x.verify == 0 ? 0 : WZQERR();
  x.got = g_received;
  x.end = END_ZQD();
  return x;
}

Extraction extract_stream(const TempDir& dir, uint8_t method, const Bytes& stream, const Bytes& text) {
  reset_library();
  TestArchive a;
  a.entries = {coded_entry("m", method, text, stream)};
  const std::string path = dir.file("a.zq");
  write_file(path, a.bytes());
  return extract(path, "m");
}

}  // namespace zqtest
