#include "socketcan/link_rate.h"

#include <gtest/gtest.h>
#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace socketcan {
namespace {

// An attribute: its header, its payload, padded.
std::vector<uint8_t> Attribute(uint16_t type, const std::vector<uint8_t>& payload) {
  rtattr header{static_cast<unsigned short>(RTA_LENGTH(payload.size())), type};
  std::vector<uint8_t> out(RTA_SPACE(payload.size()), 0);
  std::memcpy(out.data(), &header, sizeof header);
  std::memcpy(out.data() + RTA_LENGTH(0), payload.data(), payload.size());
  return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<uint8_t> Timing(uint32_t bitrate) {
  can_bittiming timing{};
  timing.bitrate = bitrate;
  timing.sample_point = 875;
  std::vector<uint8_t> out(sizeof timing);
  std::memcpy(out.data(), &timing, sizeof timing);
  return out;
}

std::vector<uint8_t> Text(const std::string& text) {
  return std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1);
}

// An RTM_NEWLINK message as the kernel sends it, with `attributes` after its ifinfomsg.
std::vector<uint8_t> LinkMessage(const std::vector<uint8_t>& attributes,
                                 uint16_t type = RTM_NEWLINK) {
  std::vector<uint8_t> out(NLMSG_LENGTH(NLMSG_ALIGN(sizeof(ifinfomsg))), 0);
  out.insert(out.end(), attributes.begin(), attributes.end());
  nlmsghdr header{static_cast<uint32_t>(out.size()), type, 0, 1, 0};
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

std::vector<uint8_t> CanLink(const std::vector<uint8_t>& data) {
  return LinkMessage(Join({Attribute(IFLA_IFNAME, Text("can0")),
                           Attribute(IFLA_LINKINFO | NLA_F_NESTED,
                                     Join({Attribute(IFLA_INFO_KIND, Text("can")),
                                           Attribute(IFLA_INFO_DATA | NLA_F_NESTED, data)}))}));
}

TEST(LinkRateTest, TheRateComesFromTheBitTimingInTheLinkInfo) {
  const std::vector<uint8_t> state = Attribute(IFLA_CAN_STATE, {0, 0, 0, 0});
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    std::optional<uint32_t> rate;
  };
  const Case cases[] = {
      {"a controller set to 250 kbit/s",
       CanLink(Join({state, Attribute(IFLA_CAN_BITTIMING, Timing(250000))})), 250000},
      {"a rate of 0 is none (slcan set by slcand)",
       CanLink(Join({state, Attribute(IFLA_CAN_BITTIMING, Timing(0))})), std::nullopt},
      {"no bit timing", CanLink(state), std::nullopt},
      {"no link data (vcan)",
       LinkMessage(Join({Attribute(IFLA_IFNAME, Text("vcan0")),
                         Attribute(IFLA_LINKINFO, Attribute(IFLA_INFO_KIND, Text("vcan")))})),
       std::nullopt},
      {"not a link message", LinkMessage(Attribute(IFLA_IFNAME, Text("x")), NLMSG_ERROR),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinkMessageBitRate(c.message), c.rate);
  }
}

TEST(LinkRateTest, ACutOrLyingMessageIsReadNoFurtherThanItsBytes) {
  const std::vector<uint8_t> whole = CanLink(Attribute(IFLA_CAN_BITTIMING, Timing(500000)));
  ASSERT_EQ(LinkMessageBitRate(whole), 500000u);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<uint8_t> shorter(whole.begin(), whole.begin() + cut);
    EXPECT_EQ(LinkMessageBitRate(shorter), std::nullopt) << cut;
  }
  // An attribute that claims more than its message holds ends the walk.
  std::vector<uint8_t> lying = whole;
  const size_t first = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(ifinfomsg)));
  lying[first] = 0xFF;
  lying[first + 1] = 0x7F;
  EXPECT_EQ(LinkMessageBitRate(lying), std::nullopt);
}

TEST(LinkRateTest, TheKernelIsAskedByName) {
  const LinkRate loopback = QueryLinkRate("lo");
  if (!loopback.asked && loopback.error == EAFNOSUPPORT) GTEST_SKIP() << "no rtnetlink here";
  EXPECT_TRUE(loopback.asked) << std::strerror(loopback.error);
  EXPECT_EQ(loopback.bit_rate, std::nullopt);
  const LinkRate missing = QueryLinkRate("nosuchcan9");
  EXPECT_FALSE(missing.asked);
  EXPECT_EQ(missing.error, ENODEV);
}

std::vector<uint8_t> Word(uint32_t value) {
  std::vector<uint8_t> out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

std::vector<uint8_t> Counter(uint16_t tx, uint16_t rx) {
  const can_berr_counter counter{tx, rx};
  std::vector<uint8_t> out(sizeof counter);
  std::memcpy(out.data(), &counter, sizeof counter);
  return out;
}

TEST(LinkRateTest, TheErrorStateGivesTheCountsOrTheLeastOfItsState) {
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    std::optional<LinkErrorCounts> counts;
  };
  const Case cases[] = {
      {"active, counts kept",
       CanLink(Join({Attribute(IFLA_CAN_STATE, Word(CAN_STATE_ERROR_ACTIVE)),
                     Attribute(IFLA_CAN_BERR_COUNTER, Counter(5, 2))})),
       LinkErrorCounts{5, 2}},
      {"passive, counts kept",
       CanLink(Join({Attribute(IFLA_CAN_STATE, Word(CAN_STATE_ERROR_PASSIVE)),
                     Attribute(IFLA_CAN_BERR_COUNTER, Counter(136, 0))})),
       LinkErrorCounts{136, 0}},
      {"passive, no counts", CanLink(Attribute(IFLA_CAN_STATE, Word(CAN_STATE_ERROR_PASSIVE))),
       LinkErrorCounts{128, 0}},
      {"warning, no counts", CanLink(Attribute(IFLA_CAN_STATE, Word(CAN_STATE_ERROR_WARNING))),
       LinkErrorCounts{96, 0}},
      {"bus off", CanLink(Attribute(IFLA_CAN_STATE, Word(CAN_STATE_BUS_OFF))),
       LinkErrorCounts{256, 0}},
      {"no state (vcan)",
       LinkMessage(Attribute(IFLA_LINKINFO, Attribute(IFLA_INFO_KIND, Text("vcan")))),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinkMessageErrorCounts(c.message), c.counts);
  }
}

}  // namespace
}  // namespace socketcan
