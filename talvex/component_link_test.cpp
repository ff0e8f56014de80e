// The component as a host uses it, through dispatch, over the real libtalvex.so and nexosim.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "automation/dispatch_proxy.h"
#include "automation/testing_env.h"
#include "nexosim/testing/sim_process.h"
#include "tests/support/sanitizer.h"
#include "vireo/include/zantcan.h"
#include "vireo/testing/component_folder.h"

namespace talvex {
namespace {

using automation::Variant;
namespace dispid = zantCAN::dispid;

// What GetStat reads (COMSTAT) on a bus without errors, in every mode.
constexpr uint8_t kNoErrors = 0x00;

// nexosim, and the component beside the real libtalvex.so with its port mapped to it.
class ComponentLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    sim_ = nexosim::testing::SimProcess::Start({}, &error);
    ASSERT_TRUE(sim_) << error;
    // The component's default CommPort is 2. It loads libtalvex.so itself: this test program
    // does not link it.
    setenv("TALVEX_COM2", sim_->port_path().c_str(), 1);
    control_ = folder_.Create();
    ASSERT_TRUE(control_);
  }

  std::unique_ptr<nexosim::testing::SimProcess> sim_;
  vireo::testing::ComponentFolder folder_{vireo::testing::ComponentFolder::Talvex::kReal};
  std::unique_ptr<automation::Control> control_;
};

// Open file descriptors of this process.
size_t OpenFiles() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

// Resident memory of this process, in bytes.
long ResidentBytes() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST_F(ComponentLinkTest, OpensWritesReadsBackAndClosesThroughDispatch) {
  automation::DispatchProxy proxy(*control_);

  proxy.Call(dispid::OpenComm);
  EXPECT_EQ(proxy.Call(dispid::GetStat), Variant::Byte(kNoErrors));
  proxy.Call(dispid::GoOnBus);  // writes the CAN control register
  EXPECT_EQ(proxy.Call(dispid::GetStat), Variant::Byte(kNoErrors));
  proxy.Call(dispid::GoOffBus);
  EXPECT_EQ(proxy.Call(dispid::GetStat), Variant::Byte(kNoErrors));
  proxy.Call(dispid::CloseComm);

  try {
    proxy.Call(dispid::CloseComm);
    ADD_FAILURE() << "a second CloseComm raises";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number, 5001);
    EXPECT_EQ(e.description, "Port not open or invalid handle");
  }
}

TEST_F(ComponentLinkTest, AThousandOpenCloseCyclesLeaveNoFileAndNoMemoryBehind) {
  automation::DispatchProxy proxy(*control_);
  auto cycles = [&](int n) {
    for (int i = 0; i < n; ++i) {
      proxy.Call(dispid::OpenComm);
      proxy.Call(dispid::CloseComm);
    }
  };
  cycles(100);  // the library loaded, the allocator warmed up
  const size_t files = OpenFiles();
  const long resident = ResidentBytes();
  cycles(1000);
  EXPECT_EQ(OpenFiles(), files);
  if (test_support::kResidentMemoryMeasures) {
    // A leak of 256 bytes a cycle would show; allocator noise stays far below.
    EXPECT_LT(ResidentBytes() - resident, 256 * 1000) << "bytes more after 1000 cycles";
  }
  proxy.Call(dispid::OpenComm);  // still opens: every cycle released the port
  EXPECT_GT(OpenFiles(), files) << "the open port counts";
  EXPECT_EQ(proxy.Call(dispid::GetStat), Variant::Byte(kNoErrors));
  proxy.Call(dispid::CloseComm);
}

}  // namespace
}  // namespace talvex
