// uart_bridge.h: a gpsim module that serves a PIC's UART pins as a pseudo-terminal.
//
// Bytes that a host writes to the pseudo-terminal go to the pin `rx` (to the PIC's RX, RC7) as
// 8N1 frames at `rate` bit/s, each bit edge at its exact simulated time; 8N1 frames that the PIC
// sends on the pin `tx` (its TX, RC6) are sampled in the middle of each bit and go to the host.
// A frame whose stop bit is low is given up, as a receiver would. With `pace` the simulation
// is held back to the wall clock, so that the line's bytes take their real time, and each byte
// goes to the host as it arrives; unpaced, the PIC's bytes go to the host once its line has
// been quiet for two byte times, so that an answer arrives whole however slowly gpsim runs.
//
// Line faults for tests: `drop_in`, `damage_in` (host to PIC) and `drop_out`, `damage_out`
// (PIC to host) are chances per byte, drawn from `seed`. `reset_after` N holds the PIC in reset
// (MCLR) for a moment once the Nth byte from the host has gone to it, as a reset button would.
// `stop_receiver_after` N stops the PIC's receiver (clears RCSTA's CREN, as a fault that the
// firmware does not see would) once the Nth byte has gone to it, and prints "uart_bridge receiver
// stopped at CYCLE": the firmware then takes no byte until a restart sets the receiver up again.
// The bridge prints "uart_bridge port PATH" on standard output once the pseudo-terminal exists,
// keeps its far end open so that hosts may come and go, and counts the bytes of each direction
// (`bytes_in`, `bytes_out`). SIGTERM ends gpsim at the next look for bytes, through exit(), so
// that every module writes its outputs; the bridge prints "uart_bridge turnarounds N..." first:
// for each answer, the instruction cycles from the stop bit of the request's last byte to the
// answer's start bit.
#ifndef FIRMWARE_BENCH_UART_BRIDGE_H_
#define FIRMWARE_BENCH_UART_BRIDGE_H_

#include <gpsim/modules.h>
#include <gpsim/stimuli.h>
#include <gpsim/trigger.h>
#include <gpsim/value.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "firmware/bench/wall_pace.h"

namespace firmware_bench {

class UartBridge : public Module {
 public:
  static Module* Construct(const char* name);
  explicit UartBridge(const char* name);
  ~UartBridge() override;

 private:
  class Event : public TriggerObject {
   public:
    Event(UartBridge& bridge, void (UartBridge::*handler)()) : bridge_(bridge), handler_(handler) {}
    void callback() override { (bridge_.*handler_)(); }

   private:
    UartBridge& bridge_;
    void (UartBridge::*handler_)();
  };
  class TxPin;

  void OpenPort();
  void Poll();
  void DriveRxBit();
  void SampleTxBit();
  void TxEdge(bool level);
  void PressMclr();
  void StopReceiver();
  void ReleaseMclr();
  double CyclesPerBit() const;
  bool Chance(Float* rate);
  void SendToHost(uint8_t byte);
  void FlushToHost();

  Integer* rate_;
  Boolean* pace_;
  Float* drop_in_;
  Float* damage_in_;
  Float* drop_out_;
  Float* damage_out_;
  Integer* seed_;
  Integer* reset_after_;
  Integer* stop_receiver_after_;
  Integer* bytes_in_;
  Integer* bytes_out_;

  IO_bi_directional* rx_pin_;
  TxPin* tx_pin_;

  Event poll_event_{*this, &UartBridge::Poll};
  Event rx_event_{*this, &UartBridge::DriveRxBit};
  Event tx_event_{*this, &UartBridge::SampleTxBit};
  Event press_event_{*this, &UartBridge::PressMclr};
  Event mclr_event_{*this, &UartBridge::ReleaseMclr};
  Event stop_receiver_event_{*this, &UartBridge::StopReceiver};

  int master_fd_ = -1;
  int slave_fd_ = -1;
  std::deque<uint8_t> to_pic_;
  std::vector<uint8_t> to_host_;
  std::mt19937_64 random_;
  bool seeded_ = false;

  // The frame on its way to the PIC: bit 0 is the start bit, 9 the stop bit.
  bool rx_busy_ = false;
  uint16_t rx_frame_ = 0;
  int rx_bit_ = 0;
  double rx_start_ = 0;

  // The frame coming from the PIC.
  bool tx_level_ = true;
  bool tx_busy_ = false;
  int tx_bit_ = 0;
  uint8_t tx_byte_ = 0;
  double tx_start_ = 0;

  uint64_t last_to_host_ = 0;  // cycle of the last byte from the PIC
  uint64_t delivered_ = 0;
  // Cycles from the stop bit of the last byte to the PIC to the start bit of the PIC's next
  // byte, for each answer that began while the line to the PIC was quiet.
  uint64_t last_delivered_ = 0;
  bool answer_due_ = false;
  std::vector<uint64_t> turnarounds_;
  WallPace pace_to_wall_;
};

}  // namespace firmware_bench

#endif  // FIRMWARE_BENCH_UART_BRIDGE_H_
