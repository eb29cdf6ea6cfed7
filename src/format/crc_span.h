// CRC-16 of a run of bytes. The writer takes the CRC of each chunk in one
// pass before coding it, and the reader's output stages of each run of
// decoded bytes before delivering them: the register is read only when the
// entry ends, and the run it covers is exactly the bytes that went on, so
// the order makes no difference.
//
// Three kernels compute it (crc_kernels.h): sixteen bytes per table step
// everywhere, and, where the processor multiplies polynomials over GF(2)
// (x86-64 with its carry-less multiply), folding 64 bytes a step, or 256
// where it multiplies four pairs in one 512-bit instruction. The first
// call looks at the processor and keeps the kernel it picked; the choice
// needs no start-up code, and each call costs one indirect call.
#pragma once

#include <cstdint>

namespace zq {

// The register after the length bytes at data, from the register crc; the
// same result as crc16_update over each byte.
uint16_t crc16_span(uint16_t crc, const uint8_t* data, uint32_t length);

}  // namespace zq
