/*
 * Checks ResolvePortName against a table of accepted and refused names, with the environment
 * prepared first because mappings are read from it at each call.
 */
#include "talvex/port_name.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace talvex {
namespace {

struct NameCase {
  const char* name;
  std::optional<std::string> path;
};

TEST(PortNameTest, ResolvesComNamesAndRefusesEverythingElse) {
  ASSERT_EQ(setenv("TALVEX_COM7", "/dev/serial/by-id/usb-adapter", 1), 0);
  ASSERT_EQ(setenv("TALVEX_COM0", "/tmp/pty-for-com0", 1), 0);
  ASSERT_EQ(setenv("TALVEX_COM8", "", 1), 0);
  // COM1 must have no mapping here, or its default-path row would depend on the environment the
  // test was started in.
  unsetenv("TALVEX_COM1");
  // COM9999999 has seven digits, one over the limit of six.
  const NameCase cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"COM2", "/dev/ttyS1"},
      {"COM10", "/dev/ttyS9"},
      {"COM7", "/dev/serial/by-id/usb-adapter"},
      {"COM0", "/tmp/pty-for-com0"},
      {"COM8", "/dev/ttyS7"},  // an empty mapping is no mapping
      {"COM", std::nullopt},
      {"COM-1", std::nullopt},
      {"COM02", std::nullopt},
      {"COM2 ", std::nullopt},
      {"com2", std::nullopt},
      {"COM1;rm -rf /", std::nullopt},
      {"COM*", std::nullopt},
      {"/dev/ttyS0", std::nullopt},
      {"../COM1", std::nullopt},
      {"COM9999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const NameCase& c : cases) EXPECT_EQ(ResolvePortName(c.name), c.path) << c.name;
  EXPECT_EQ(ResolvePortName(nullptr), std::nullopt);
}

TEST(PortNameTest, ComZeroWithoutMappingIsRefused) {
  // The test above sets this variable in the same process, so it is cleared here.
  unsetenv("TALVEX_COM0");
  EXPECT_EQ(ResolvePortName("COM0"), std::nullopt);
}

}  // namespace
}  // namespace talvex
