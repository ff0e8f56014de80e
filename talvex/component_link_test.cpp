// The component as a host uses it, through dispatch, over the real libtalvex.so and nexosim.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "automation/dispatch_proxy.h"
#include "automation/testing_env.h"
#include "nexo/testing/sim_process.h"
#include "vireo/include/zantcan.h"
#include "vireo/testing/component_folder.h"

namespace talvex {
namespace {

using automation::Variant;
namespace dispid = zantCAN::dispid;

// Status register values of the CAN module: its operating mode.
constexpr uint8_t kConfigurationMode = 0x80;
constexpr uint8_t kNormalMode = 0x00;

TEST(ComponentLinkTest, OpensWritesReadsBackAndClosesThroughDispatch) {
  std::string error;
  auto sim = nexo::testing::SimProcess::Start({}, &error);
  ASSERT_TRUE(sim) << error;
  // The component's default CommPort is 2. It loads libtalvex.so itself: this test program
  // does not link it.
  setenv("TALVEX_COM2", sim->port_path().c_str(), 1);
  vireo::testing::ComponentFolder folder(vireo::testing::ComponentFolder::Talvex::kReal);
  auto control = folder.Create();
  ASSERT_TRUE(control);
  automation::DispatchProxy proxy(*control);

  proxy.Call(dispid::OpenComm);
  EXPECT_EQ(proxy.Call(dispid::GetStat), Variant::Byte(kConfigurationMode));
  proxy.Call(dispid::GoOnBus);  // writes the CAN control register
  EXPECT_EQ(proxy.Call(dispid::GetStat), Variant::Byte(kNormalMode));
  proxy.Call(dispid::GoOffBus);
  EXPECT_NE(proxy.Call(dispid::GetStat), Variant::Byte(kNormalMode));
  proxy.Call(dispid::CloseComm);

  try {
    proxy.Call(dispid::CloseComm);
    ADD_FAILURE() << "a second CloseComm raises";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number, 5001);
    EXPECT_EQ(e.description, "Port not open or invalid handle");
  }
}

}  // namespace
}  // namespace talvex
