// Running DO_ZQD in tests: a callback that keeps every byte it gets and the
// reduction figure it sees at that moment.
#pragma once

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "zqwin32.h"

namespace zqtest {

struct Received {
  Bytes bytes;
  std::vector<float> figures;  // WREDUCAO at each call
};

// The callback and what it received since the last clear.
int ZQ_CALL keep_byte(int byte);
Received& received();
void clear_received();

// One entry extracted from an archive file: INIT_ZQD, HDR_ZQD(name,
// options), DO_ZQD, FLS_ZQD, END_ZQD, with each result.
struct Extraction {
  int select = 0;
  int decode = 0;
  int decode_error = 0;
  int verify = 0;
  int verify_error = 0;
  float figure = 0;  // WREDUCAO after DO_ZQD
  int end = 0;       // END_ZQD
  Received got;
};
Extraction extract(const std::string& path, const std::string& name, int options = 0);

// A code stream decoded as the one entry "m" of a new archive file in dir,
// with the library reset first: method 16 or 18, whose original bytes are
// said to be text.
Extraction extract_stream(const TempDir& dir, uint8_t method, const Bytes& stream, const Bytes& text);

}  // namespace zqtest
