// intel_hex_writer.h: an image as Intel HEX text.
//
// Record: ':' count(1) address(2, big-endian) type(1) data(count) checksum(1), in hex, where the
// checksum makes all bytes of the record sum to 0 modulo 256. Data records (type 00) carry up to
// 16 bytes and never cross a gap or a 64 KB boundary; an extended linear address record (type
// 04, the upper 16 address bits) comes before the first data record of every 64 KB block other
// than block 0 at the start; the end-of-file record (type 01) closes the file. Lines end in
// "\n". Addresses must stay below 4 GB.
#ifndef NEXO_CAN_INTEL_HEX_WRITER_H_
#define NEXO_CAN_INTEL_HEX_WRITER_H_

#include <string>

#include "nexo/can/sparse_image.h"

namespace nexo::can {

std::string FormatIntelHex(const SparseImage& image);

}  // namespace nexo::can

#endif  // NEXO_CAN_INTEL_HEX_WRITER_H_
