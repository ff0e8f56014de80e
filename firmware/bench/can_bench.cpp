#include "firmware/bench/can_bench.h"

#include <gpsim/gpsim_time.h>
#include <gpsim/pic-processor.h>
#include <gpsim/processor.h>
#include <gpsim/registers.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

#include "can/can_registers.h"
#include "nexosim/bus/can_options.h"

namespace firmware_bench {
namespace {

constexpr unsigned kFirst = 0xF00;
constexpr unsigned kLast = 0xF7F;
// How often, at most, the peer's frames are taken: well within the shortest frame at
// 250 kbit/s, yet few enough wakes for a shared machine.
constexpr can::Nanos kPeerPoll = std::chrono::microseconds(100);
// How long one wait for the peer's horizon lasts before its end is looked at again.
constexpr int kPeerWaitMs = 100;

// One register of the CAN module in the PIC's data memory.
class CanRegister : public Register {
 public:
  CanRegister(CanBench& bench, unsigned address, const std::string& name)
      : Register(&bench, name.c_str(), "CAN module register"), bench_(bench), address_(address) {
    this->address = address;
  }
  unsigned int get() override {
    uint8_t byte = 0;
    bench_.memory().Read(address_, {&byte, 1});
    bench_.CountRead();
    value.put(byte);
    return byte;
  }
  void put(unsigned int new_value) override {
    uint8_t byte = static_cast<uint8_t>(new_value);
    // REQOP 1xx asks for configuration mode.
    if (address_ == can::kCanControl && bench_.never_configures() &&
        (byte & can::kModeConfiguration)) {
      uint8_t control = 0;
      bench_.memory().Read(address_, {&control, 1});
      byte =
          static_cast<uint8_t>((byte & ~can::kRequestModeMask) | (control & can::kRequestModeMask));
    }
    bench_.memory().Write(address_, {&byte, 1});
    bench_.CountWrite();
    value.put(byte);
  }
  // gpsim resets every register at a reset of the PIC; the first one tells the bench, once.
  void reset(RESET_TYPE type) override {
    if (address_ == kFirst) bench_.PicReset(type);
  }
  // gpsim's own looks (displays, traces) see the last value, and change nothing.
  unsigned int get_value() override { return value.get(); }
  void put_value(unsigned int new_value) override { put(new_value); }

 private:
  CanBench& bench_;
  unsigned address_;
};

// The modules alive, finished when gpsim exits (it does not destroy them).
std::set<CanBench*>& Live() {
  static std::set<CanBench*> live;
  return live;
}

const char* ResetName(RESET_TYPE type) {
  switch (type) {
    case POR_RESET:
      return "por";
    case MCLR_RESET:
      return "mclr";
    case WDT_RESET:
      return "wdt";
    case BOD_RESET:
      return "bor";
    case STKOVF_RESET:
    case STKUNF_RESET:
      return "stack";
    default:
      return "other";
  }
}

void FinishAll() {
  for (CanBench* bench : Live()) bench->Finish();
}

}  // namespace

can::Nanos CanBench::SimulatedClock::Now() {
  const double seconds = static_cast<double>(get_cycles().get()) / get_cycles().instruction_cps();
  return wall_start_ + can::Nanos(static_cast<int64_t>(seconds * 1e9));
}

void CanBench::SimulatedClock::AlignToWall() {
  const can::Nanos wall =
      std::chrono::duration_cast<can::Nanos>(std::chrono::system_clock::now().time_since_epoch());
  wall_start_ += wall - Now();
}

Module* CanBench::Construct(const char* name) { return new CanBench(name); }

CanBench::CanBench(const char* name) : Module(name, "CAN module model on the simulated bus") {
  options_ = new String("options", "", "nexosim's CAN options");
  never_configures_ =
      new Boolean("never_configures", false, "take no request for configuration mode");
  reads_ = new Integer("register_reads", 0, "reads of the CAN registers");
  writes_ = new Integer("register_writes", 0, "writes of the CAN registers");
  addSymbol(options_);
  addSymbol(never_configures_);
  addSymbol(reads_);
  peer_fd_ = new Integer("peer_fd", -1, "socket to nexosim's bus; -1: none");
  addSymbol(writes_);
  addSymbol(peer_fd_);
  auto* cpu = dynamic_cast<pic_processor*>(get_active_cpu());
  if (cpu == nullptr) {
    std::fprintf(stderr, "can_bench: load the processor first\n");
    return;
  }
  for (unsigned address = kFirst; address <= kLast; ++address) {
    char register_name[16];
    std::snprintf(register_name, sizeof register_name, "can%03X", address);
    cpu->add_sfr_register(new CanRegister(*this, address, register_name), address,
                          RegisterValue(0, 0), register_name, false);
  }
  get_cycles().set_break(get_cycles().get() + 1, &poll_);
  if (Live().empty()) std::atexit(FinishAll);
  Live().insert(this);
}

CanBench::~CanBench() {
  Finish();
  Live().erase(this);
}

void CanBench::Create() {
  nexosim::bus::CanOptions options;
  std::istringstream words{std::string(options_->getVal())};
  std::vector<std::string> list;
  for (std::string word; words >> word;) list.push_back(word);
  for (size_t i = 0; i < list.size(); ++i) {
    const bool takes_value = nexosim::bus::CanOptionTakesValue(list[i]);
    const std::string value = takes_value && i + 1 < list.size() ? list[i + 1] : "";
    std::string error;
    if (nexosim::bus::ParseCanOption(list[i], value, &options, &error) !=
        nexosim::bus::OptionResult::kTaken) {
      std::fprintf(stderr, "can_bench: %s: %s\n", list[i].c_str(), error.c_str());
      _exit(2);
    }
    if (takes_value) ++i;
  }
  std::string error;
  simulation_ = nexosim::bus::CanSimulation::Create(options, clock_, &error);
  if (simulation_ == nullptr) {
    std::fprintf(stderr, "can_bench: %s\n", error.c_str());
    _exit(2);
  }
  if (peer_fd_->getVal() >= 0) {
    simulation_->LinkPeer(
        std::make_unique<nexosim::bus::BusPeer>(static_cast<int>(peer_fd_->getVal())));
  }
}

void CanBench::PollPeer() {
  if (peer_fd_->getVal() < 0) return;  // no peer: no poll after the first
  if (simulation_ == nullptr) Create();
  nexosim::bus::BusPeer& peer = *simulation_->peer();
  if (!running_said_) {
    clock_.AlignToWall();
    peer.SendRunning();
    running_said_ = true;
  }
  // The PIC never runs past nexosim's horizon: each of nexosim's frames is here before its time.
  simulation_->ServePeer();
  while (!peer.closed() && !(peer.horizon() && *peer.horizon() > clock_.Now())) {
    peer.WaitReadable(kPeerWaitMs);
    simulation_->PumpPeer();
  }
  if (peer.closed()) std::exit(0);  // the modules' outputs are written as gpsim exits
  if (peer.TakeReset()) {
    get_active_cpu()->reset(POR_RESET);
    peer.SendReset();  // what the PIC sends from now on, it sends after the reset
  }
  const can::Nanos ahead = std::min(kPeerPoll, *peer.horizon() - clock_.Now());
  get_cycles().set_break(get_cycles().get() +
                             static_cast<uint64_t>(std::chrono::duration<double>(ahead).count() *
                                                   get_cycles().instruction_cps()) +
                             1,
                         &poll_);
}

can::DeviceMemory& CanBench::memory() {
  if (simulation_ == nullptr) Create();
  return simulation_->module_memory();  // PollPeer takes the peer's frames
}

void CanBench::PicReset(RESET_TYPE type) {
  if (type == EXIT_RESET) return;  // MCLR let go: the reset came when it was pressed
  resets_.push_back(std::string(ResetName(type)) + "@" + std::to_string(get_cycles().get()));
  // Not made yet, the model starts as after power-on anyway.
  if (simulation_ != nullptr) {
    simulation_->ResetModule(type == POR_RESET ? can::ResetKind::kPowerOn : can::ResetKind::kOther);
  }
}

void CanBench::Finish() {
  if (finished_) return;
  finished_ = true;
  if (simulation_ == nullptr) Create();
  const nexosim::bus::CanOutcome outcome = simulation_->Finish();
  if (!outcome.error.empty()) std::printf("can_bench error %s\n", outcome.error.c_str());
  std::printf("can_bench summary %s\ncan_bench writes %lld reads %lld\ncan_bench exit %d\n",
              outcome.summary.c_str(), static_cast<long long>(writes_->getVal()),
              static_cast<long long>(reads_->getVal()), outcome.exit_status);
  std::printf("can_bench resets");
  for (const std::string& reset : resets_) std::printf(" %s", reset.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace firmware_bench
