// module_library.cpp: the modules of the firmware's test bench, as gpsim loads them
// (`module library PATH`, then `module load uart_bridge NAME`, `module load can_bench NAME`,
// `module load flash_dump NAME`, `module load part_registers NAME`).
#include <gpsim/modules.h>

#include "firmware/bench/can_bench.h"
#include "firmware/bench/flash_dump.h"
#include "firmware/bench/part_registers.h"
#include "firmware/bench/uart_bridge.h"

extern "C" {

__attribute__((visibility("default"))) Module_Types* get_mod_list() {
  static Module_Types modules[] = {
      {{"uart_bridge", "uart_bridge"}, firmware_bench::UartBridge::Construct},
      {{"can_bench", "can_bench"}, firmware_bench::CanBench::Construct},
      {{"flash_dump", "flash_dump"}, firmware_bench::FlashDump::Construct},
      {{"part_registers", "part_registers"}, firmware_bench::PartRegisters::Construct},
      {{nullptr, nullptr}, nullptr},
  };
  return modules;
}

}  // extern "C"
