// The reader's decoding frame as the directory sees it: the output stage
// HDR_ZQD installs, the preparation it makes, and DO_ZQD itself.
#pragma once

#include <cstdint>

#include "zqwin32.h"

namespace zq {

// Makes the plain output stage the output stage.
void install_plain_stage();
// Makes the record layer the output stage, with its record mode (the second
// descriptor byte AND 0xC0) and its state, count and length reset.
void install_record_layer(uint8_t record_mode);
// Prepares decoding of the entry in g_lib.shared.entry: read buffer used up,
// delivered, inserted and consumed counts 0, stored bytes remaining =
// stored_size, break column 0, fixed-lines mode, CRC register 0xFFFF.
void prepare_decoding();
// DO_ZQD.
int decode_entry(OutputCallback callback);
// WREDUCAO: while DO_ZQD runs, the progress figure of the bytes taken so far
// (computed when asked, the same value as computing it after every byte);
// otherwise the figure last set.
float reduction_figure();

}  // namespace zq
