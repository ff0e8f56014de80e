// link_rate.h: the bit rate a CAN interface reports of itself, asked over rtnetlink
// (IFLA_CAN_BITTIMING inside its link info).
//
// Interfaces of real controllers report the rate they were set to; vcan reports none, and the
// kernel's serial-line driver reports 0 (none) unless its rate was set with ip. The same message
// tells whether the driver echoes frames itself, and carries the controller's error state
// (IFLA_CAN_STATE) and, where the driver keeps them, its error counts (IFLA_CAN_BERR_COUNTER).
#ifndef SOCKETCAN_LINK_RATE_H_
#define SOCKETCAN_LINK_RATE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace socketcan {

// The rate in one RTM_NEWLINK message (from its nlmsghdr on); nullopt when it carries none or 0,
// or is no whole link message.
std::optional<uint32_t> LinkMessageBitRate(std::span<const uint8_t> message);

// The controller's error state: the counts, or the least counts of the state it names.
struct LinkErrorCounts {
  int tx = 0;
  int rx = 0;
  bool operator==(const LinkErrorCounts&) const = default;
};
// None when the message carries no CAN state (vcan).
std::optional<LinkErrorCounts> LinkMessageErrorCounts(std::span<const uint8_t> message);

struct LinkRate {
  bool asked = false;                // the kernel answered; otherwise `error` holds errno
  std::optional<uint32_t> bit_rate;  // what the interface reports, when it reports one
  // IFF_ECHO: the driver gives each frame back itself, once it has gone (real controllers), or
  // from its own transmit (vcan with echo=1); otherwise the CAN core does as the frame is written
  // (the serial-line driver, vcan's default).
  bool driver_echoes = false;
  std::optional<LinkErrorCounts> error_counts;  // when it reports its state
  int error = 0;
};

LinkRate QueryLinkRate(const std::string& interface);

}  // namespace socketcan

#endif  // SOCKETCAN_LINK_RATE_H_
