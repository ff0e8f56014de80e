#include "socketcan/link_rate.h"

#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace socketcan {
namespace {

// IFF_ECHO of linux/if.h, which cannot be included beside net/if.h.
constexpr unsigned kInterfaceEchoes = 1u << 18;

// The attributes in [begin, end), walked as the kernel lays them out.
template <typename Visit>
void ForEachAttribute(const uint8_t* begin, const uint8_t* end, Visit visit) {
  while (end - begin >= static_cast<ptrdiff_t>(sizeof(rtattr))) {
    rtattr attribute;
    std::memcpy(&attribute, begin, sizeof attribute);
    if (attribute.rta_len < sizeof attribute || attribute.rta_len > end - begin) return;
    visit(attribute.rta_type & NLA_TYPE_MASK, begin + RTA_LENGTH(0), begin + attribute.rta_len);
    begin += RTA_ALIGN(attribute.rta_len);
  }
}

// The CAN attributes (IFLA_CAN_*) inside a whole RTM_NEWLINK message's link info data.
template <typename Visit>
void ForEachCanAttribute(std::span<const uint8_t> message, Visit visit) {
  nlmsghdr header;
  if (message.size() < sizeof header) return;
  std::memcpy(&header, message.data(), sizeof header);
  const size_t attributes = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(ifinfomsg)));
  if (header.nlmsg_type != RTM_NEWLINK || header.nlmsg_len > message.size() ||
      header.nlmsg_len < attributes) {
    return;
  }
  const uint8_t* base = message.data();
  ForEachAttribute(base + attributes, base + header.nlmsg_len, [&](int type, auto* b, auto* e) {
    if (type != IFLA_LINKINFO) return;
    ForEachAttribute(b, e, [&](int info_type, auto* ib, auto* ie) {
      if (info_type == IFLA_INFO_DATA) ForEachAttribute(ib, ie, visit);
    });
  });
}

}  // namespace

std::optional<uint32_t> LinkMessageBitRate(std::span<const uint8_t> message) {
  std::optional<uint32_t> rate;
  ForEachCanAttribute(message, [&](int data_type, auto* db, auto* de) {
    if (data_type != IFLA_CAN_BITTIMING || de - db < static_cast<ptrdiff_t>(sizeof(uint32_t)))
      return;
    can_bittiming timing{};
    std::memcpy(&timing, db, std::min<size_t>(de - db, sizeof timing));
    if (timing.bitrate != 0) rate = timing.bitrate;
  });
  return rate;
}

std::optional<LinkErrorCounts> LinkMessageErrorCounts(std::span<const uint8_t> message) {
  std::optional<uint32_t> state;
  std::optional<can_berr_counter> counter;
  ForEachCanAttribute(message, [&](int data_type, auto* db, auto* de) {
    if (data_type == IFLA_CAN_STATE && de - db >= static_cast<ptrdiff_t>(sizeof(uint32_t))) {
      uint32_t value = 0;
      std::memcpy(&value, db, sizeof value);
      state = value;
    } else if (data_type == IFLA_CAN_BERR_COUNTER &&
               de - db >= static_cast<ptrdiff_t>(sizeof(can_berr_counter))) {
      can_berr_counter value{};
      std::memcpy(&value, db, sizeof value);
      counter = value;
    }
  });
  if (!state) return std::nullopt;
  LinkErrorCounts counts;
  if (counter) counts = {counter->txerr, counter->rxerr};
  // The least counts of the state named, where the driver keeps no counts or they lag.
  switch (*state) {
    case CAN_STATE_ERROR_WARNING:
      counts.tx = std::max(counts.tx, 96);
      break;
    case CAN_STATE_ERROR_PASSIVE:
      counts.tx = std::max(counts.tx, 128);
      break;
    case CAN_STATE_BUS_OFF:
      counts.tx = 256;
      break;
    default:
      break;
  }
  return counts;
}

LinkRate QueryLinkRate(const std::string& interface) {
  LinkRate result;
  const unsigned index = if_nametoindex(interface.c_str());
  if (index == 0) {
    result.error = errno;
    return result;
  }
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct {
    nlmsghdr header;
    ifinfomsg info;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETLINK;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.info.ifi_family = AF_UNSPEC;
  request.info.ifi_index = static_cast<int>(index);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) uint8_t answer[16384];
  ssize_t got = -1;
  if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) == static_cast<ssize_t>(sizeof request)) {
    do {
      got = recv(fd, answer, sizeof answer, 0);
    } while (got < 0 && errno == EINTR);
  }
  result.error = got < 0 ? errno : 0;
  close(fd);
  if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) {
    if (result.error == 0) result.error = EPROTO;
    return result;
  }
  nlmsghdr header;
  std::memcpy(&header, answer, sizeof header);
  if (header.nlmsg_type == NLMSG_ERROR) {
    nlmsgerr failure{};
    std::memcpy(&failure, NLMSG_DATA(answer), std::min<size_t>(got - NLMSG_HDRLEN, sizeof failure));
    result.error = -failure.error;
    return result;
  }
  result.asked = true;
  result.bit_rate = LinkMessageBitRate(std::span<const uint8_t>(answer, got));
  if (got >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(ifinfomsg)))) {
    ifinfomsg info;
    std::memcpy(&info, NLMSG_DATA(answer), sizeof info);
    result.driver_echoes = (info.ifi_flags & kInterfaceEchoes) != 0;
  }
  result.error_counts = LinkMessageErrorCounts(std::span<const uint8_t>(answer, got));
  return result;
}

}  // namespace socketcan
