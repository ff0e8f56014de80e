#include "firmware/bench/uart_bridge.h"

#include <fcntl.h>
#include <gpsim/breakpoints.h>
#include <gpsim/gpsim_time.h>
#include <gpsim/packages.h>
#include <gpsim/processor.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace firmware_bench {
namespace {

// How often, in bit times, the bridge looks for bytes from the host while the line is idle:
// paced, often enough that a request waits little for its first bit.
constexpr double kPollBits = 10;
constexpr double kPacedPollBits = 2;
// Unpaced, the PIC's bytes go to the host once its line has been quiet this long, as a USB
// adapter hands on what it received in packets: a simulation slower than real time would
// otherwise spread an answer past the host's stall gap.
constexpr double kHandOnBits = 20;
// From the start of the simulation to the bridge's first look for the host's bytes: the firmware
// is up by then, as on a board that has powered up.
constexpr double kPowerUpSeconds = 1e-3;
// How long the reset button is held.
constexpr double kMclrSeconds = 20e-6;

volatile sig_atomic_t stop_requested = 0;

void RequestStop(int) { stop_requested = 1; }

}  // namespace

// The pin the PIC's TX drives: tells the bridge of each level change.
class UartBridge::TxPin : public IOPIN {
 public:
  TxPin(UartBridge& bridge, const char* name) : IOPIN(name), bridge_(bridge) {}
  void setDrivenState(bool state) override {
    IOPIN::setDrivenState(state);
    bridge_.TxEdge(state);
  }

 private:
  UartBridge& bridge_;
};

Module* UartBridge::Construct(const char* name) { return new UartBridge(name); }

UartBridge::UartBridge(const char* name) : Module(name, "UART bridge to a pseudo-terminal") {
  rate_ = new Integer("rate", 57600, "bit rate of the line");
  pace_ = new Boolean("pace", false, "hold the simulation back to the wall clock");
  drop_in_ = new Float("drop_in", 0.0, "chance that a byte to the PIC is lost");
  damage_in_ = new Float("damage_in", 0.0, "chance that a byte to the PIC is changed");
  drop_out_ = new Float("drop_out", 0.0, "chance that a byte to the host is lost");
  damage_out_ = new Float("damage_out", 0.0, "chance that a byte to the host is changed");
  seed_ = new Integer("seed", 1, "seed of the line faults");
  reset_after_ = new Integer("reset_after", 0, "reset the PIC after this many bytes to it");
  stop_receiver_after_ =
      new Integer("stop_receiver_after", 0, "stop the PIC's receiver after this many bytes to it");
  bytes_in_ = new Integer("bytes_in", 0, "bytes the host sent");
  bytes_out_ = new Integer("bytes_out", 0, "bytes the PIC sent");
  for (Value* value : std::initializer_list<Value*>{rate_, pace_, drop_in_, damage_in_, drop_out_,
                                                    damage_out_, seed_, reset_after_,
                                                    stop_receiver_after_, bytes_in_, bytes_out_}) {
    addSymbol(value);
  }

  create_pkg(2);
  rx_pin_ = new IO_bi_directional((name_str + ".rx").c_str());
  rx_pin_->update_direction(IOPIN::DIR_OUTPUT, true);
  rx_pin_->setDrivingState(true);
  assign_pin(1, rx_pin_);
  tx_pin_ = new TxPin(*this, (name_str + ".tx").c_str());
  assign_pin(2, tx_pin_);
  addSymbol(rx_pin_);
  addSymbol(tx_pin_);

  OpenPort();
  struct sigaction stop {};
  stop.sa_handler = RequestStop;
  sigaction(SIGTERM, &stop, nullptr);
  // The line idles high; the host's bytes go out once the firmware is up.
  rx_pin_->putState(true);
  get_cycles().set_break(
      get_cycles().get() + static_cast<uint64_t>(kPowerUpSeconds * get_cycles().instruction_cps()),
      &poll_event_);
}

UartBridge::~UartBridge() {
  FlushToHost();
  if (master_fd_ >= 0) close(master_fd_);
  if (slave_fd_ >= 0) close(slave_fd_);
}

void UartBridge::OpenPort() {
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0) {
    perror("uart_bridge: pseudo-terminal");
    return;
  }
  const char* path = ptsname(master_fd_);
  slave_fd_ = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (slave_fd_ >= 0 && tcgetattr(slave_fd_, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(slave_fd_, TCSANOW, &settings);
  }
  std::printf("uart_bridge port %s\n", path);
  std::fflush(stdout);
}

double UartBridge::CyclesPerBit() const {
  const double rate = static_cast<double>(rate_->getVal());
  return get_cycles().instruction_cps() / (rate > 0 ? rate : 57600);
}

bool UartBridge::Chance(Float* rate) {
  if (!seeded_) {
    random_.seed(static_cast<uint64_t>(seed_->getVal()));
    seeded_ = true;
  }
  const double r = rate->getVal();
  return r > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < r;
}

// Runs every few bit times: takes the host's bytes, and with pacing waits for the wall clock.
void UartBridge::Poll() {
  if (stop_requested != 0) {
    std::printf("uart_bridge turnarounds");
    for (uint64_t cycles : turnarounds_)
      std::printf(" %llu", static_cast<unsigned long long>(cycles));
    std::printf("\n");
    std::fflush(stdout);
    std::exit(0);  // the modules' outputs are written as gpsim exits
  }
  const uint64_t now = get_cycles().get();
  if (pace_->getVal()) pace_to_wall_.Wait();
  uint8_t chunk[512];
  for (;;) {
    const ssize_t got = master_fd_ >= 0 ? read(master_fd_, chunk, sizeof chunk) : -1;
    if (got <= 0) break;
    bytes_in_->set(static_cast<gint64>(bytes_in_->getVal() + got));
    for (ssize_t i = 0; i < got; ++i) {
      if (Chance(drop_in_)) continue;
      uint8_t byte = chunk[i];
      if (Chance(damage_in_)) byte ^= static_cast<uint8_t>(1 + random_() % 255);
      to_pic_.push_back(byte);
    }
  }
  if (get_cycles().get() - last_to_host_ >= kHandOnBits * CyclesPerBit()) FlushToHost();
  if (!rx_busy_ && !to_pic_.empty()) {
    rx_frame_ = static_cast<uint16_t>((to_pic_.front() << 1) | 0x200);  // start 0, stop 1
    to_pic_.pop_front();
    rx_busy_ = true;
    rx_bit_ = 0;
    rx_start_ = static_cast<double>(now);
    DriveRxBit();
  }
  get_cycles().set_break(
      now + static_cast<uint64_t>(
                std::ceil(CyclesPerBit() * (pace_->getVal() ? kPacedPollBits : kPollBits))),
      &poll_event_);
}

// Puts the next bit of the frame on the pin, and the next frame after its stop bit.
void UartBridge::DriveRxBit() {
  if (rx_bit_ < 10) {
    rx_pin_->putState(((rx_frame_ >> rx_bit_) & 1) != 0);
    ++rx_bit_;
    get_cycles().set_break(
        static_cast<uint64_t>(std::llround(rx_start_ + rx_bit_ * CyclesPerBit())), &rx_event_);
    return;
  }
  ++delivered_;
  last_delivered_ = get_cycles().get();
  answer_due_ = true;
  const gint64 reset_after = reset_after_->getVal();
  if (reset_after > 0 && delivered_ == static_cast<uint64_t>(reset_after)) {
    // Pressed once the byte's interrupt is over: gpsim loses its interrupt logic when a reset
    // comes in the middle of one.
    get_cycles().set_break(get_cycles().get() + static_cast<uint64_t>(3 * CyclesPerBit()),
                           &press_event_);
  }
  const gint64 stop_after = stop_receiver_after_->getVal();
  if (stop_after > 0 && delivered_ == static_cast<uint64_t>(stop_after)) {
    // Once the byte's interrupt has taken it.
    get_cycles().set_break(get_cycles().get() + static_cast<uint64_t>(3 * CyclesPerBit()),
                           &stop_receiver_event_);
  }
  if (to_pic_.empty()) {
    rx_busy_ = false;
    return;
  }
  rx_frame_ = static_cast<uint16_t>((to_pic_.front() << 1) | 0x200);
  to_pic_.pop_front();
  rx_bit_ = 0;
  rx_start_ = static_cast<double>(get_cycles().get());
  DriveRxBit();
}

void UartBridge::PressMclr() {
  get_active_cpu()->reset(MCLR_RESET);
  get_bp().clear_halt();  // a reset stops gpsim's run; the board goes on
  get_cycles().set_break(
      get_cycles().get() + static_cast<uint64_t>(kMclrSeconds * get_cycles().instruction_cps()),
      &mclr_event_);
}

void UartBridge::StopReceiver() {
  constexpr unsigned kRcsta = 0xFAB;
  constexpr unsigned kCren = 0x10;
  auto* cpu = dynamic_cast<Processor*>(get_active_cpu());
  Register* rcsta = cpu->registers[kRcsta];
  rcsta->put(rcsta->get_value() & ~kCren);
  std::printf("uart_bridge receiver stopped at %llu\n",
              static_cast<unsigned long long>(get_cycles().get()));
  std::fflush(stdout);
}

void UartBridge::ReleaseMclr() {
  get_active_cpu()->reset(EXIT_RESET);
  get_bp().clear_halt();
}

void UartBridge::TxEdge(bool level) {
  const bool falling = tx_level_ && !level;
  tx_level_ = level;
  if (!falling || tx_busy_) return;
  if (answer_due_ && !rx_busy_) turnarounds_.push_back(get_cycles().get() - last_delivered_);
  answer_due_ = false;
  tx_busy_ = true;
  tx_bit_ = 0;
  tx_byte_ = 0;
  tx_start_ = static_cast<double>(get_cycles().get());
  get_cycles().set_break(static_cast<uint64_t>(std::llround(tx_start_ + 0.5 * CyclesPerBit())),
                         &tx_event_);
}

// Samples the middle of bit tx_bit_ (0 the start bit, 1 to 8 data, 9 the stop bit).
void UartBridge::SampleTxBit() {
  const bool level = tx_level_;
  if (tx_bit_ == 0 && level) {
    tx_busy_ = false;  // a glitch, not a start bit
    return;
  }
  if (tx_bit_ >= 1 && tx_bit_ <= 8 && level) tx_byte_ |= static_cast<uint8_t>(1 << (tx_bit_ - 1));
  if (tx_bit_ == 9) {
    tx_busy_ = false;
    if (level) SendToHost(tx_byte_);
    if (!tx_level_) TxEdge(false);
    return;
  }
  ++tx_bit_;
  get_cycles().set_break(
      static_cast<uint64_t>(std::llround(tx_start_ + (tx_bit_ + 0.5) * CyclesPerBit())),
      &tx_event_);
}

void UartBridge::SendToHost(uint8_t byte) {
  bytes_out_->set(static_cast<gint64>(bytes_out_->getVal() + 1));
  if (Chance(drop_out_)) return;
  if (Chance(damage_out_)) byte ^= static_cast<uint8_t>(1 + random_() % 255);
  to_host_.push_back(byte);
  last_to_host_ = get_cycles().get();
  if (pace_->getVal()) FlushToHost();
}

void UartBridge::FlushToHost() {
  while (!to_host_.empty() && master_fd_ >= 0) {
    const ssize_t written = write(master_fd_, to_host_.data(), to_host_.size());
    if (written <= 0) return;  // the pseudo-terminal is full: again at the next poll
    to_host_.erase(to_host_.begin(), to_host_.begin() + written);
  }
}

}  // namespace firmware_bench
