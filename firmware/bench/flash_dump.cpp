#include "firmware/bench/flash_dump.h"

#include <gpsim/gpsim_time.h>
#include <gpsim/processor.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "nexosim/bus/intel_hex_writer.h"
#include "nexosim/bus/sparse_image.h"

namespace firmware_bench {
namespace {

constexpr uint64_t kCheckCycles = 5000;  // 1 ms at 20 MHz

// The modules alive, finished when gpsim exits (it does not destroy them).
std::set<FlashDump*>& Live() {
  static std::set<FlashDump*> live;
  return live;
}

void FinishAll() {
  for (FlashDump* dump : Live()) dump->Finish();
}

}  // namespace

Module* FlashDump::Construct(const char* name) { return new FlashDump(name); }

FlashDump::FlashDump(const char* name) : Module(name, "program memory as Intel HEX at exit") {
  file_ = new String("file", "", "the Intel HEX file to write at exit");
  start_ = new Integer("start", 0x200, "first byte address written");
  end_ = new Integer("end", 0x8000, "first byte address not written");
  exit_cycle_ = new Integer("exit_cycle", 0, "instruction cycle at which gpsim exits; 0: never");
  addSymbol(file_);
  addSymbol(start_);
  addSymbol(end_);
  addSymbol(exit_cycle_);
  get_cycles().set_break(get_cycles().get() + kCheckCycles, &watch_);
  if (Live().empty()) std::atexit(FinishAll);
  Live().insert(this);
}

FlashDump::~FlashDump() {
  Finish();
  Live().erase(this);
}

void FlashDump::Check() {
  const int64_t at = exit_cycle_->getVal();
  if (at > 0 && get_cycles().get() >= static_cast<uint64_t>(at)) std::exit(0);
  get_cycles().set_break(get_cycles().get() + kCheckCycles, &watch_);
}

void FlashDump::Finish() {
  if (finished_) return;
  finished_ = true;
  const std::string path = file_->getVal();
  Processor* cpu = get_active_cpu();
  if (path.empty() || cpu == nullptr || cpu->pma == nullptr) return;
  nexosim::bus::SparseImage image;
  for (int64_t address = start_->getVal() & ~1; address < end_->getVal(); address += 2) {
    const unsigned word = cpu->pma->get_opcode(static_cast<unsigned>(address));
    const uint8_t bytes[] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    image.Write(static_cast<uint64_t>(address), bytes);
  }
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) {
    std::printf("flash_dump error %s: cannot create\n", path.c_str());
    return;
  }
  const std::string text = nexosim::bus::FormatIntelHex(image);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  std::printf("flash_dump wrote %s\n", path.c_str());
  std::fflush(stdout);
}

}  // namespace firmware_bench
