// part_registers.h: a gpsim module that gives the PIC the special function registers of the
// part that gpsim's model lacks.
//
// gpsim's PIC18F458 has no comparator module: CMCON (0xFB4) and CVRCON (0xFB5) are invalid
// registers there, and a write to one stops the simulation. The firmware writes CMCON at every
// start (the comparators off, so that RD0-RD3 are port pins), so this module puts plain
// registers at those addresses, 0 after every reset as on the part. Addresses that the loaded
// processor models already are left to it. The comparators themselves are not modelled: gpsim
// reads every pin as digital, whatever ADCON1 and CMCON say.
#ifndef FIRMWARE_BENCH_PART_REGISTERS_H_
#define FIRMWARE_BENCH_PART_REGISTERS_H_

#include <gpsim/modules.h>

namespace firmware_bench {

class PartRegisters : public Module {
 public:
  static Module* Construct(const char* name);
  explicit PartRegisters(const char* name);
};

}  // namespace firmware_bench

#endif  // FIRMWARE_BENCH_PART_REGISTERS_H_
