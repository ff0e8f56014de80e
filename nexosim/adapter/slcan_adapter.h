// slcan_adapter.h: the firmware of a serial-line CAN adapter, over the CAN module's registers.
//
// It executes the commands of the ASCII adapter protocol (slcan/slcan_codec.h) on a CAN module
// that it reaches only through its registers, as a DeviceMemory. S0 to S8 and `sxxyy` write the
// bit timing registers (adapter_timing.h); O loads the masks and filters to accept every frame
// and puts the module on the bus (its answer once the module shows normal mode); C takes it off; Z0
// and Z1 turn time stamps off and on. S, s, O and Z work only while the channel is closed, frame
// commands only while it is open; anything else is an error (BEL). O needs a rate set first. C and
// F, V and N work in either state.
//
// Transmission: a frame command joins a queue of queue_frames frames and is confirmed at once,
// with z or Z and CR, or with a bare CR (`Confirm`). When the queue is full the command fails
// and the host offers the frame again later. Frame commands between two Service() calls (those
// that arrive together) meet the queue as it stood at the first: a frame that has gone meanwhile
// frees its place only at the next Service(). The queue feeds the module's three transmit
// buffers in order, with priorities that keep that order, so that frames follow each other
// after the intermission alone, while the module times, arbitrates and acknowledges (or, cut
// off, stalls) every frame as in the interface-device mode. After twelve frames loaded without
// a pause the next waits until the buffers have emptied, for the priorities to start afresh. C
// waits until every queued frame has gone (its answer comes then), and then takes the module off
// the bus; when the bus has stalled, it goes off at once and the queue is dropped.
//
// Status (F): a full transmit queue, and the module's error state as COMSTAT has it: warning,
// passive, bus off, and a frame lost to full receive buffers (data overrun, cleared by F).
//
// Reception: while the channel is open, frames in the receive buffers are taken out in the
// order of the bus, every shortest frame's time, since a frame that finds both full is lost, with
// the clock's milliseconds modulo 60000 as time stamp when time stamps are on. The first frame
// since O is read and left in buffer 0 until C, so that every later one comes through buffer 1
// alone (RXB0DBEN lets buffer 0's frames overflow into it): a firmware that looks late at two full
// buffers could not tell which holds the older frame.
//
// The firmware has no timer of its own: Service() must run at the time ServiceWithin() names,
// and may run at any time. Not thread-safe.
#ifndef NEXOSIM_ADAPTER_SLCAN_ADAPTER_H_
#define NEXOSIM_ADAPTER_SLCAN_ADAPTER_H_

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "can/can_frame.h"
#include "can/clock.h"
#include "can/device_memory.h"
#include "nexosim/adapter/adapter_timing.h"
#include "slcan/slcan_codec.h"

namespace nexosim::adapter {

// How the adapter confirms a frame it has taken: z (standard) or Z (extended) and CR, or CR.
enum class Confirm { kLetter, kCr };

inline constexpr char kVersionText[] = "0101";
inline constexpr char kSerialNumberText[] = "NEXO";

class SlcanAdapter {
 public:
  // Frames waiting in the adapter, those in the transmit buffers included, unless told otherwise.
  static constexpr size_t kQueueFrames = 8;

  // `module` and `clock` must outlive the adapter; `clock` is the module's. queue_frames: 1 or
  // more.
  SlcanAdapter(can::DeviceMemory& module, can::Clock& clock, Confirm confirm,
               size_t queue_frames = kQueueFrames);

  // The answer to `command`; none while a close waits for queued frames to go: then ask again
  // after Service().
  std::optional<slcan::Reply> Execute(const slcan::Command& command);

  // Moves the transmit queue on, and appends the frames received since the last call.
  void Service(std::vector<slcan::Reply>& received);

  // How soon Service() is due; none when nothing is on its way and the channel is closed.
  std::optional<can::Nanos> ServiceWithin();

  // For the end: moves the queue on as Service() does, and says how soon to call again while
  // queued frames can still go; none once the queue is empty or the bus has stalled.
  std::optional<can::Nanos> Flush();

  bool open() const { return state_ != State::kClosed; }

 private:
  enum class State { kClosed, kOpening, kOpen, kClosing };

  // A frame in a transmit buffer.
  struct Loaded {
    int buffer = 0;
    int rank = 0;
    can::Nanos due{0};  // the earliest the frame can have gone
  };

  // Frees the transmit buffers whose frames have gone and loads the next queued frames.
  void MoveQueue(can::Nanos now);
  // Loads the next queued frames into the transmit buffers that are free.
  void Load(can::Nanos now);
  // A loaded frame long overdue may hold a bus where nothing acknowledges: then the module is
  // taken off the bus, the loaded frames withdrawn and the queue dropped. True when that
  // happened.
  bool DropIfStalled(can::Nanos now);
  void TakeReceived(can::Nanos now, std::vector<slcan::Reply>& received);
  // How soon the loaded frame is to be looked at; none when none is loaded.
  std::optional<can::Nanos> TransmitWithin(can::Nanos now) const;
  void GoOffBus();
  // The time of `bits` at the rate set.
  can::Nanos BitsTime(int bits) const;
  size_t Waiting() const { return queue_.size() + loaded_.size(); }

  slcan::Reply SetTiming(const std::optional<TimingRegisters>& timing);
  // None until the module shows normal mode.
  std::optional<slcan::Reply> Open();
  uint8_t StatusFlags();
  std::optional<slcan::Reply> Close();
  slcan::Reply Send(const can::CanFrame& frame);

  can::DeviceMemory& module_;
  can::Clock& clock_;
  const Confirm confirm_;
  const size_t queue_frames_;
  State state_ = State::kClosed;
  std::optional<TimingRegisters> timing_;
  bool timestamps_ = false;
  std::deque<can::CanFrame> queue_;
  std::deque<Loaded> loaded_;  // in the order loaded, which is the order they go
  can::Nanos last_receive_poll_{0};
  bool buffer0_held_ = false;  // its frame sent on, kept there until C
};

}  // namespace nexosim::adapter

#endif  // NEXOSIM_ADAPTER_SLCAN_ADAPTER_H_
