// sim_port.h: the simulator's end of the serial line.
//
// Either a new pseudo-terminal, whose other end (path()) the host opens, or a terminal device
// given on the command line, set up raw and locked like the host's end. While no host has a
// pseudo-terminal open the simulator keeps that end open itself, so the line does not hang up;
// with watch_close it lets go once the host has been heard, and a hang-up then means the host
// closed the port. Closing (destroying) the object takes the port away from the host.
#ifndef NEXOSIM_SIM_PORT_H_
#define NEXOSIM_SIM_PORT_H_

#include <cstdint>
#include <memory>
#include <string>

namespace serial {
class SerialPort;
}

namespace nexosim {

class SimPort {
 public:
  // nullptr with *error set on failure.
  static std::unique_ptr<SimPort> CreatePseudoTerminal(std::string* error);
  static std::unique_ptr<SimPort> OpenDevice(const std::string& path, int32_t bit_rate,
                                             std::string* error);
  ~SimPort();
  SimPort(const SimPort&) = delete;
  SimPort& operator=(const SimPort&) = delete;

  // The descriptor to read, write and wait on.
  int fd() const { return fd_; }
  // The path the host opens.
  const std::string& path() const { return path_; }

  // The host has sent its first bytes.
  void HostHeard(bool watch_close);

 private:
  SimPort(int fd, std::string path, int held_fd, std::unique_ptr<serial::SerialPort> device);

  int fd_;
  std::string path_;
  int held_fd_;  // our own descriptor of the host's end, or -1
  std::unique_ptr<serial::SerialPort> device_;
};

}  // namespace nexosim

#endif  // NEXOSIM_SIM_PORT_H_
