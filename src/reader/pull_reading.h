// Pull reading of one entry: the caller asks for the next bytes into a
// buffer of its own (zq_reader_read_some) instead of having them pushed
// into a sink. The decoder is suspended between two calls with its state in
// the instance; the bytes and codes are those the block sink gets.
#pragma once

#include <cstdint>

#include "reader/reader.h"

namespace zq {

// Opens the entry just selected (prepare_decoding done) for pulling: 0, or
// ZQ_ERR_BAD_METHOD for a method no decoder knows.
int pull_open_entry(Reader& r);
// Up to size (1 or more) of the next bytes into out, their count in *got:
// 0 with *got above 0, 0 with *got 0 when the entry ended and its checks
// held, or the code (*got 0). After the end or a fault every call gives the
// same result again. EBADF when no entry is open for pulling.
int pull_read_some(Reader& r, uint8_t* out, uint32_t size, uint32_t* got);
// Ends the pull reading: the byte source and tables go to other uses.
inline void pull_close(Reader& r) { r.cursor.pull.open = false; }

}  // namespace zq
