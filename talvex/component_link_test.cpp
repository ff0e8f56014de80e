// The component as a host uses it, through dispatch, over the real libtalvex.so and nexosim.
#include <gtest/gtest.h>

#include <filesystem>

#include "automation/class_loader.h"
#include "automation/dispatch_proxy.h"
#include "automation/testing_env.h"
#include "talvex/testing/sim_link.h"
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
  auto sim = testing::StartSimAs(2, {});  // the component's default CommPort is 2
  ASSERT_TRUE(sim);
  vireo::testing::ComponentFolder folder(vireo::testing::ComponentFolder::Talvex::kNone);
  std::filesystem::copy_file(automation::ProgramFolder() + "/libtalvex.so",
                             folder.path() + "/libtalvex.so");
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
