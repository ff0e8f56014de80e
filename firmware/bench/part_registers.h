// part_registers.h: a gpsim module that gives the PIC the special function registers of the
// part that gpsim's model lacks, and EECON1's WR as the part has it at reset.
//
// gpsim's PIC18F458 has no comparator module: CMCON (0xFB4) and CVRCON (0xFB5) are invalid
// registers there, and a write to one stops the simulation. The firmware writes CMCON at every
// start (the comparators off, so that RD0-RD3 are port pins), so this module puts plain
// registers at those addresses, 0 after every reset as on the part. Addresses that the loaded
// processor models already are left to it. The comparators themselves are not modelled: gpsim
// reads every pin as digital, whatever ADCON1 and CMCON say.
//
// The part clears EECON1's WR at every reset. gpsim keeps WR set after a program-memory write
// until software clears it, and its reset leaves it so: after a reset in the middle of a write,
// gpsim ignores the next EEPROM read and write, and a program that waits for WR waits forever.
// The first register this module adds clears WR at every reset of the PIC (gpsim resets every
// register then); a processor that models both registers leaves the module none to do it by,
// which it says.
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
