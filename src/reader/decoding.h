// The reader's decoding frame as the directory sees it: the output stage a
// selection installs, the preparation it makes, and the decoding itself.
#pragma once

#include <cstdint>

#include "reader/reader.h"

namespace zq {

// Makes the conversion stage (conversions or none) the output stage.
void install_conversion_stage(Reader& r);
// Makes the record layer the output stage, with its record mode (the second
// descriptor byte AND 0xC0) and its state, count and length reset.
void install_record_layer(Reader& r, uint8_t record_mode);
// Prepares decoding of the entry in r.directory.entry: read buffer used up,
// delivered, inserted and consumed counts 0, stored bytes remaining =
// stored_size, size bound original_size, break column 0, fixed-lines mode,
// CRC register 0xFFFF.
void prepare_decoding(Reader& r);

// Decodes the selected entry (DO_ZQD), one callback call per delivered byte.
// Fails at once, decoding nothing: EBADF with no archive open,
// ZQ_ERR_NOT_FOUND with no entry selected, EINVAL for a null callback.
// Otherwise sets the legacy percent to 0 (*legacy_percent_set then),
// refuses an unknown method (ZQ_ERR_BAD_METHOD) and decodes. Returns 0 or
// the code.
int decode_to_callback(Reader& r, OutputCallback callback, bool* legacy_percent_set);

// The same for a block sink; the same refusals, ZQ_ERR_STOPPED when the
// sink asked to stop. Past the refusals decoding always begins.
int decode_to_sink(Reader& r, zq_sink sink, void* context);

// The reader's legacy percent: while decoding runs, the progress of the
// bytes taken so far (computed when asked, the same value as computing it
// after every byte); otherwise what decoding or a scan for a further
// archive set last.
float reader_legacy_percent(const Reader& r);

}  // namespace zq
