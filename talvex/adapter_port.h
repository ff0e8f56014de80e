// adapter_port.h: the second kind of port, TALVEX_COMn=slcan:PATH, a serial-line CAN adapter at
// the serial device PATH.
//
// Its settings come from the environment: TALVEX_COMn_OSC, the module's oscillator in Hz
// (decimal, 1 Hz to 1 GHz; 20 MHz when unset), TALVEX_COMn_WINDOW, the frames of a burst (1 to
// 32; 8 when unset; adapter_bus.h), and TALVEX_LOG, the frame journal.
#ifndef TALVEX_ADAPTER_PORT_H_
#define TALVEX_ADAPTER_PORT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serial/serial_port.h"
#include "talvex/adapter_bus.h"
#include "talvex/frame_journal.h"
#include "talvex/memory_link.h"

namespace talvex {

// PATH, when `resolved` (what the port name resolved to) is "slcan:PATH" with PATH not empty.
std::optional<std::string> AdapterDevice(std::string_view resolved);

struct AdapterPortSettings {
  AdapterBusConfig bus;
  std::shared_ptr<FrameJournal> journal;  // null when TALVEX_LOG is not set
};

// The settings of the adapter port `port_name` ("COMn"), the window `default_window` when
// TALVEX_COMn_WINDOW is unset; std::nullopt, with one line on standard error and *failure set to
// a result of talvex.h, when the environment gives a wrong value.
std::optional<AdapterPortSettings> AdapterSettings(const char* port_name, int32_t time_out_ms,
                                                   int32_t* failure,
                                                   int default_window = kDefaultWindow);

// The link over an opened port; nullptr when the adapter does not answer within the time-out.
std::shared_ptr<MemoryLink> OpenAdapterLink(std::unique_ptr<serial::SerialPort> port,
                                            AdapterPortSettings settings);

}  // namespace talvex

#endif  // TALVEX_ADAPTER_PORT_H_
