// adapter_line.h: the serial line to a CAN adapter, as the adapter bus reads and writes it.
//
// An interface, so that the mapping can be tested against a fake adapter; SerialAdapterLine is
// the real one, over talvex's serial port.
#ifndef TALVEX_ADAPTER_LINE_H_
#define TALVEX_ADAPTER_LINE_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "serial/serial_port.h"

namespace talvex {

class AdapterLine {
 public:
  virtual ~AdapterLine() = default;
  // Sends every byte, waiting at most timeout_ms for room.
  virtual serial::IoStatus Write(std::string_view bytes, int timeout_ms) = 0;
  // Appends what has arrived to `out`; when nothing has, waits at most `timeout` for bytes.
  virtual serial::IoStatus Read(std::string& out, std::chrono::microseconds timeout) = 0;
  // From any thread: the wait in progress, and every later one, ends at once with kLost.
  virtual void Interrupt() = 0;
};

class SerialAdapterLine final : public AdapterLine {
 public:
  explicit SerialAdapterLine(std::unique_ptr<serial::SerialPort> port) : port_(std::move(port)) {}

  serial::IoStatus Write(std::string_view bytes, int timeout_ms) override {
    return port_->Write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                        timeout_ms);
  }
  serial::IoStatus Read(std::string& out, std::chrono::microseconds timeout) override {
    // The port waits in whole milliseconds; a shorter wait (the next frame due on a fast bus)
    // sleeps, then looks. Nothing it could bring is needed sooner.
    if (timeout > std::chrono::microseconds(0) && timeout < std::chrono::milliseconds(1)) {
      std::this_thread::sleep_for(timeout);
      timeout = std::chrono::microseconds(0);
    }
    received_.clear();
    // Whole milliseconds, rounded down: a caller waiting for a time looks again for the rest.
    const serial::IoStatus status = port_->ReadAvailable(
        received_,
        static_cast<int>(std::chrono::floor<std::chrono::milliseconds>(timeout).count()));
    out.append(received_.begin(), received_.end());
    return status;
  }
  void Interrupt() override { port_->Interrupt(); }

 private:
  std::unique_ptr<serial::SerialPort> port_;
  std::vector<uint8_t> received_;
};

}  // namespace talvex

#endif  // TALVEX_ADAPTER_LINE_H_
