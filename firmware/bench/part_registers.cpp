#include "firmware/bench/part_registers.h"

#include <gpsim/eeprom.h>
#include <gpsim/pic-processor.h>
#include <gpsim/processor.h>
#include <gpsim/registers.h>

#include <cstdio>
#include <utility>

namespace firmware_bench {
namespace {

struct Missing {
  unsigned address;
  const char* name;
};
constexpr Missing kMissing[] = {{0xFB4, "cmcon"}, {0xFB5, "cvrcon"}};
constexpr unsigned kEecon1 = 0xFA6;

// A register the part has and gpsim lacks: plain, 0 after every reset. gpsim resets every
// register at a reset of the PIC; the first of these mends EECON1 then, once.
class PartRegister : public sfr_register {
 public:
  PartRegister(PartRegisters& module, const char* name, EECON1* eecon1)
      : sfr_register(&module, name, "not modelled by gpsim"), eecon1_(eecon1) {}
  void reset(RESET_TYPE type) override {
    sfr_register::reset(type);
    // The part clears WR at every reset; gpsim keeps it set after a program-memory write, and
    // a set WR makes it ignore the next EEPROM read and write.
    if (eecon1_ != nullptr) eecon1_->value.put(eecon1_->value.get() & ~EECON1::WR);
  }

 private:
  EECON1* eecon1_;
};

}  // namespace

Module* PartRegisters::Construct(const char* name) { return new PartRegisters(name); }

PartRegisters::PartRegisters(const char* name)
    : Module(name, "registers of the part that gpsim lacks, and EECON1's WR at reset") {
  auto* cpu = dynamic_cast<pic_processor*>(get_active_cpu());
  if (cpu == nullptr) {
    std::fprintf(stderr, "part_registers: load the processor first\n");
    return;
  }
  // Handed to the first register added, which hears every reset.
  auto* mend = dynamic_cast<EECON1*>(cpu->registers[kEecon1]);
  if (mend == nullptr) std::fprintf(stderr, "part_registers: no EECON1 to mend at reset\n");
  for (const Missing& missing : kMissing) {
    if (cpu->registers[missing.address]->isa() != Register::INVALID_REGISTER) continue;
    auto* reg = new PartRegister(*this, missing.name, std::exchange(mend, nullptr));
    cpu->add_sfr_register(reg, missing.address, RegisterValue(0, 0), missing.name, false);
    reg->wdtr_value = RegisterValue(0, 0);
  }
  if (mend != nullptr) {
    std::fprintf(stderr, "part_registers: no register of its own to mend EECON1 at reset by\n");
  }
}

}  // namespace firmware_bench
