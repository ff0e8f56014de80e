// intel_hex_writer.h: an image as Intel HEX text.
//
// Record: ':' count(1) address(2, big-endian) type(1) data(count) checksum(1), in hex, where the
// checksum makes all bytes of the record sum to 0 modulo 256. Data records (type 00) carry up to
// 16 bytes and never cross a gap or a 64 KB boundary; an extended linear address record (type
// 04, the upper 16 address bits) comes before the first data record of every 64 KB block other
// than block 0 at the start; the end-of-file record (type 01) closes the file. Lines end in
// "\n". Addresses must stay below 4 GB.
#ifndef NEXOSIM_BUS_INTEL_HEX_WRITER_H_
#define NEXOSIM_BUS_INTEL_HEX_WRITER_H_

#include <string>

#include "nexosim/bus/sparse_image.h"

namespace nexosim::bus {

std::string FormatIntelHex(const SparseImage& image);

}  // namespace nexosim::bus

#endif  // NEXOSIM_BUS_INTEL_HEX_WRITER_H_
