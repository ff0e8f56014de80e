// serial_port.h: a serial port set up for the link, and the waits on it.
//
// The serial folder is the ground under both ends of every serial line: this port, its bit rate
// and low-latency calls, and the deadline every wait runs against.
//
// Open() gives the port raw, 8 data bits, no parity, 1 stop bit, no flow control, modem lines
// ignored, at the bit rate asked for, flushed, and held for exclusive use: a second Open() of
// the same device, from this process or another, fails with kBusy while the first is open.
// The kernel's low-latency flag is set where the driver takes it (low_latency.h, Linux only).
// Closing (destroying) the object gives the port back. Waits take their time-out in
// milliseconds and end by it, signals or not: no call sleeps beyond it. One thread at a time
// per port, except Interrupt(). serial_port_posix.cpp and serial_port_win32.cpp implement it.
#ifndef SERIAL_SERIAL_PORT_H_
#define SERIAL_SERIAL_PORT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace serial {

enum class OpenError { kNone, kNotAvailable, kBusy, kBadBitRate };

// kLost: the device went away or failed (hang-up, I/O error); the port will not work again.
enum class IoStatus { kOk, kTimeout, kLost };

class SerialPort {
 public:
  // Returns nullptr and sets *error when the port cannot be opened and set up; errno then
  // holds the system's reason of the call that failed (on Windows GetLastError() does, and
  // errno its nearest counterpart: ENOENT, EBUSY, EINVAL, ENOTTY or EIO).
  static std::unique_ptr<SerialPort> Open(const std::string& path, int32_t bit_rate,
                                          OpenError* error);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Sends every byte, waiting at most timeout_ms for room in the driver.
  IoStatus Write(std::span<const uint8_t> bytes, int timeout_ms);

  // Waits at most timeout_ms for bytes, then appends all that have arrived to `out`. A caller
  // that knows how many bytes are on their way names them in `expected`: the wait then goes on,
  // within timeout_ms, until that many have come, so that one wake-up takes them all (under
  // Wine each costs several round trips to its server). With a `gap_ms` above 0 it also ends
  // once bytes have come and then none for that long: fewer came than were expected. kOk with
  // fewer when the time-out or the gap ends the wait after some came, kTimeout when none did.
  IoStatus Read(std::vector<uint8_t>& out, int timeout_ms, size_t expected = 1, int gap_ms = 0);

  // As Read, for a caller that looks at the line before every step and so takes what comes in
  // many small calls: a read that finds fewer bytes than it has room for ends the call (bytes
  // arriving after that are there for the next one), and a look without a wait (timeout_ms 0)
  // costs one system call when nothing has come.
  IoStatus ReadAvailable(std::vector<uint8_t>& out, int timeout_ms);

  // From any thread: the wait in progress, and every later one, ends at once with kLost. For
  // a port about to be closed while another thread may be waiting on it.
  void Interrupt();

  // The operating system's descriptor (on Windows a HANDLE), for a caller that waits on
  // several at once.
#ifdef _WIN32
  void* native_handle() const { return handle_; }
#else
  int native_handle() const { return fd_; }
#endif

 private:
#ifdef _WIN32
  struct Events;
  SerialPort(void* handle, void* lock, std::unique_ptr<Events> events);
  // Runs one overlapped read of `size` bytes into `chunk` and waits for it at most timeout_ms;
  // kOk with the bytes it moved when the time-out ends it after some came.
  IoStatus ReadChunk(uint8_t* chunk, uint32_t size, int timeout_ms, uint32_t* got);
  // Appends up to one chunk of the bytes that the driver holds; kTimeout when it holds none.
  // *took_all tells whether that was all of them.
  IoStatus TakeQueued(std::vector<uint8_t>& out, int timeout_ms, bool* took_all);

  void* handle_;
  void* lock_;  // a named mutex: the exclusive use that Wine's ports lack
  uint32_t interval_ms_ = 0;  // the driver's ReadIntervalTimeout: the gap of the last Read
  std::unique_ptr<Events> events_;
#else
  SerialPort(int fd, int interrupt_fd) : fd_(fd), interrupt_fd_(interrupt_fd) {}
  // Waits until fd_ is ready for `events`, the deadline passes or Interrupt() is called.
  IoStatus Wait(short events, int timeout_ms);
  // Reads until a read finds fewer bytes than it asked for; kTimeout when the first finds none.
  IoStatus Drain(std::vector<uint8_t>& out);

  int fd_;
  int interrupt_fd_;  // an eventfd, readable once interrupted
#endif
  std::atomic<bool> interrupted_{false};  // for the calls that do not wait on an interrupt event
};

}  // namespace serial

#endif  // SERIAL_SERIAL_PORT_H_
