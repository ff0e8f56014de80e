#include "firmware/bench/part_registers.h"

#include <gpsim/pic-processor.h>
#include <gpsim/processor.h>
#include <gpsim/registers.h>

#include <cstdio>

namespace firmware_bench {
namespace {

struct Missing {
  unsigned address;
  const char* name;
};
constexpr Missing kMissing[] = {{0xFB4, "cmcon"}, {0xFB5, "cvrcon"}};

}  // namespace

Module* PartRegisters::Construct(const char* name) { return new PartRegisters(name); }

PartRegisters::PartRegisters(const char* name)
    : Module(name, "registers of the part that gpsim lacks") {
  auto* cpu = dynamic_cast<pic_processor*>(get_active_cpu());
  if (cpu == nullptr) {
    std::fprintf(stderr, "part_registers: load the processor first\n");
    return;
  }
  for (const Missing& missing : kMissing) {
    if (cpu->registers[missing.address]->isa() != Register::INVALID_REGISTER) continue;
    auto* reg = new sfr_register(this, missing.name, "not modelled by gpsim");
    cpu->add_sfr_register(reg, missing.address, RegisterValue(0, 0), missing.name, false);
    reg->wdtr_value = RegisterValue(0, 0);
  }
}

}  // namespace firmware_bench
