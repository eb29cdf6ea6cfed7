#include "decode.h"

#include "output_sink.h"
#include "zqwin32.h"

namespace zqtool {

DecodeResult decode_entry(const Entry& entry, int options, int fd, Progress* progress) {
  DecodeResult result;
  if (HDR_ZQD(entry.name.c_str(), options) != 0) {
    result.library_code = WZQERR();
    return result;
  }
  progress->begin(entry.name, entry.original_size);
  sink_begin(fd, progress);
  int decoded = DO_ZQD(sink_put);
  // Before anything else: DO_ZQD left the reason of its failure there.
  if (decoded != 0) result.library_code = WZQERR();
  result.write_error = sink_finish();
  progress->end();
  if (decoded == 0 && FLS_ZQD() != 0) result.library_code = WZQERR();
  return result;
}

}  // namespace zqtool
