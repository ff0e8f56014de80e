// The component by dispatch identifier over a socketcan: port in a real kernel: CANComm with
// the real libvireo.so and libtalvex.so on vcan0, nexosim --socketcan as the other node. What
// PutMsg puts on the interface, and what GetMsg gives of the frames nexosim sends through the
// masks and filters.
#include <gtest/gtest.h>
#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/dispatch_proxy.h"
#include "automation/testing/program_folder.h"
#include "automation/testing_env.h"
#include "tests/kernel/guest_raw_socket.h"
#include "tests/kernel/guest_test.h"
#include "tests/kernel/guest_vcan.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"
#include "vireo/include/zantcan.h"
#include "vireo/testing/component_folder.h"

namespace kernel_test {
namespace {

namespace fs = std::filesystem;
namespace dispid = zantCAN::dispid;
using automation::ByteArray;
using automation::Variant;
using std::chrono::milliseconds;
using test_support::ChildOptions;
using test_support::ChildProcess;
using vireo::testing::ByRef;
using zantCAN::zantCANControl;
using zantCAN::zantCANmsg;

constexpr milliseconds kBound{60000};

// The download program's default timing: 250 kbit/s at 20 MHz.
const zantCANControl kDefaultTiming{.zant_SJW = zantCAN::zanta_4xTq,
                                    .zant_BRP = 1,
                                    .zant_SEG2PHTS = automation::kTrue,
                                    .zant_SEG1PH = zantCAN::zant_8xTq,
                                    .zant_PRSEG = zantCAN::zant_3xTq,
                                    .zant_SEG2PH = zantCAN::zant_8xTq};

zantCANmsg Message(int32_t id, bool extended, bool remote, uint8_t length, ByteArray data = {}) {
  zantCANmsg m;
  m.CANId = id;
  m.CANExtnd = extended ? automation::kTrue : automation::kFalse;
  m.CANRTR = remote ? automation::kTrue : automation::kFalse;
  m.CANDatLen = length;
  m.CANData = std::move(data);
  return m;
}

bool PollUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

TEST(SocketCanComponentTest, PutMsgReachesTheInterfaceAndGetMsgTakesFramesThroughTheFilters) {
  if (!InGuest()) return RunCurrentTestInGuest();
  ASSERT_NO_FATAL_FAILURE(AddVcan("vcan0"));
  automation::TempFolder work;
  const fs::path log = fs::path(work.path()) / "bus.log";
  // nexosim sends these once it has seen the component's first frame.
  struct Injected {
    std::string line;
    std::optional<int32_t> buffer;  // where it lands; none: rejected
    zantCANmsg received;
  };
  const Injected injected[] = {
      {"18DAF110#0102030405060708", zantCAN::zant_RXB0,
       Message(0x18DAF110, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8, 0})},
      {"18DAF111#01", std::nullopt, {}},
      {"12A#AA.BB", zantCAN::zant_RXB1,
       Message(0x12A, false, false, 2, {0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0})},
      {"130#01", std::nullopt, {}},
      {"00000005#R3", zantCAN::zant_RXB0, Message(5, true, true, 3, ByteArray::WithBounds(0, 8))},
      {"005#00", std::nullopt, {}},  // standard: filters 0 and 1 take only extended frames
      {"305#", zantCAN::zant_RXB1, Message(0x305, false, false, 0, ByteArray::WithBounds(0, 8))},
  };
  const fs::path inject = fs::path(work.path()) / "inject.log";
  {
    std::ofstream out(inject);
    // A frame that finds its receive buffer full is lost, as on the part: 100 ms apart, for the
    // host to take each in time.
    for (size_t i = 0; i < std::size(injected); ++i) {
      out << "(1700000000." << std::setw(6) << std::setfill('0') << 100000 * i << ") can0 "
          << injected[i].line << "\n";
    }
  }
  ChildOptions options;
  options.argv = {automation::testing::ProgramFolder() + "/nexosim",
                  "--socketcan",
                  "vcan0",
                  "--log",
                  log.string(),
                  "--inject",
                  inject.string()};
  ChildProcess nexosim(options);
  ASSERT_EQ(test_support::NexosimPort(nexosim), "vcan0") << nexosim.errors();

  setenv("TALVEX_COM2", "socketcan:vcan0", 1);  // the control's default CommPort is 2
  vireo::testing::ComponentFolder folder(vireo::testing::ComponentFolder::Talvex::kReal);
  std::unique_ptr<automation::Control> control = folder.Create();
  ASSERT_TRUE(control);
  automation::DispatchProxy proxy(*control);
  proxy.Call(dispid::OpenComm);
  auto set = [&](automation::DispId id, int32_t value, bool extended, int32_t address) {
    proxy.Call(id, {Variant::Int32(value), Variant::Bool(extended), Variant::Int32(address)});
  };
  set(dispid::SetMask, 0x1FFFFFFF, true, zantCAN::zant_Mask0);
  set(dispid::SetFilter, 0x18DAF110, true, zantCAN::zant_Filt0);
  set(dispid::SetFilter, 5, true, zantCAN::zant_Filt1);
  set(dispid::SetMask, 0x7F0, false, zantCAN::zant_Mask1);
  for (int32_t filter : {zantCAN::zant_Filt2, zantCAN::zant_Filt3, zantCAN::zant_Filt4}) {
    set(dispid::SetFilter, 0x120, false, filter);
  }
  set(dispid::SetFilter, 0x300, false, zantCAN::zant_Filt5);
  zantCANControl timing = kDefaultTiming;
  proxy.Call(dispid::SetBitRate, {ByRef(timing)});
  proxy.Call(dispid::Init, {ByRef(timing)});
  proxy.Call(dispid::GoOnBus);

  auto put_ready = [&](int32_t buffer) {
    return proxy.Call(dispid::IsPutMsgRdy, {Variant::Int32(buffer)}).ToInt16().value() != 0;
  };
  struct Put {
    zantCANmsg message;
    int32_t buffer;
    std::string logged;
  };
  const Put puts[] = {
      {Message(0x123, false, false, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
       zantCAN::zant_TXB0, "123#1122334455667788"},
      {Message(0x18DAF110, true, false, 3, {0x0A, 0x0B, 0x0C, 0x0D}), zantCAN::zant_TXB1,
       "18DAF110#0A0B0C"},
      {Message(0x7FF, false, true, 2, {0xEE, 0xEE}), zantCAN::zant_TXB2, "7FF#R2"},
  };
  for (const Put& put : puts) {
    zantCANmsg m = put.message;
    EXPECT_EQ(proxy.Call(dispid::PutMsg, {ByRef(m), Variant::Int32(put.buffer)}),
              Variant::Int16(0));
    EXPECT_TRUE(PollUntil([&] { return put_ready(put.buffer); })) << put.logged;
  }

  auto get_ready = [&](int32_t buffer) {
    return proxy.Call(dispid::IsGetMsgRdy, {Variant::Int32(buffer)}).ToInt16().value() != 0;
  };
  std::vector<const Injected*> expected[2];
  for (const Injected& f : injected) {
    if (f.buffer) expected[*f.buffer == zantCAN::zant_RXB0 ? 0 : 1].push_back(&f);
  }
  const int32_t buffers[2] = {zantCAN::zant_RXB0, zantCAN::zant_RXB1};
  size_t taken[2] = {0, 0};
  ASSERT_TRUE(PollUntil([&] {
    for (int b = 0; b < 2; ++b) {
      if (!get_ready(buffers[b])) continue;
      const Variant result = proxy.Call(dispid::GetMsg, {Variant::Int32(buffers[b])});
      const zantCANmsg m = *static_cast<const zantCANmsg*>(result.record()->data);
      if (taken[b] == expected[b].size()) {
        ADD_FAILURE() << "an extra frame in receive buffer " << b << ": " << std::hex << m.CANId;
        continue;
      }
      const Injected& want = *expected[b][taken[b]++];
      SCOPED_TRACE(want.line);
      EXPECT_EQ(m.CANId, want.received.CANId);
      EXPECT_EQ(m.CANExtnd, want.received.CANExtnd);
      EXPECT_EQ(m.CANRTR, want.received.CANRTR);
      EXPECT_EQ(m.CANDatLen, want.received.CANDatLen);
      EXPECT_EQ(m.CANData, want.received.CANData);
    }
    return taken[0] == expected[0].size() && taken[1] == expected[1].size();
  }));
  EXPECT_FALSE(get_ready(zantCAN::zant_RXB0));
  EXPECT_FALSE(get_ready(zantCAN::zant_RXB1));
  proxy.Call(dispid::GoOffBus);
  proxy.Call(dispid::CloseComm);
  nexosim.Signal(SIGTERM);
  EXPECT_EQ(nexosim.Wait(kBound), 0) << nexosim.errors();

  // The component's frames in their order, each once; the injected ones, each once, after them
  // or between them.
  std::vector<std::string> own, others;
  for (const test_support::LoggedLine& line :
       test_support::ParseCandumpLog(test_support::ReadFile(log))) {
    const bool injected_line = std::any_of(std::begin(injected), std::end(injected), [&](auto& f) {
      std::string plain = f.line;
      plain.erase(std::remove(plain.begin(), plain.end(), '.'), plain.end());
      return plain == line.frame;
    });
    (injected_line ? others : own).push_back(line.frame);
  }
  EXPECT_EQ(own, (std::vector<std::string>{"123#1122334455667788", "18DAF110#0A0B0C", "7FF#R2"}));
  EXPECT_EQ(others.size(), std::size(injected));
}

// The interface's controller tells its error state in error frames: here a node of the test's
// own sends them on vcan0 as a driver would, nobody acknowledging the component's frame.
TEST(SocketCanComponentTest, GetStatTellsTheErrorStateTheControllersErrorFramesReport) {
  if (!InGuest()) return RunCurrentTestInGuest();
  ASSERT_NO_FATAL_FAILURE(AddVcan("vcan0"));
  RawSocket node("vcan0", false);
  ASSERT_TRUE(node.bound());
  auto report = [&](uint32_t error_class, uint8_t state, uint8_t tx_count) {
    can_frame frame{};
    frame.can_id = CAN_ERR_FLAG | error_class;
    frame.len = CAN_ERR_DLC;
    frame.data[1] = state;
    frame.data[6] = tx_count;
    ASSERT_TRUE(node.Send(frame));
  };

  setenv("TALVEX_COM2", "socketcan:vcan0", 1);  // the control's default CommPort is 2
  vireo::testing::ComponentFolder folder(vireo::testing::ComponentFolder::Talvex::kReal);
  std::unique_ptr<automation::Control> control = folder.Create();
  ASSERT_TRUE(control);
  automation::DispatchProxy proxy(*control);
  proxy.Call(dispid::OpenComm);
  zantCANControl timing = kDefaultTiming;
  proxy.Call(dispid::SetBitRate, {ByRef(timing)});
  proxy.Call(dispid::Init, {ByRef(timing)});
  proxy.Call(dispid::GoOnBus);
  EXPECT_EQ(proxy.Call(dispid::GetStat), Variant::Byte(0x00));
  struct Step {
    const char* name;
    uint32_t error_class;
    uint8_t state;
    uint8_t tx_count;
    uint8_t comstat;
  };
  const Step steps[] = {
      {"warning", CAN_ERR_CRTL | CAN_ERR_ACK, CAN_ERR_CRTL_TX_WARNING, 0, 0x05},
      {"passive, counts given", CAN_ERR_CRTL | CAN_ERR_ACK | CAN_ERR_CNT, CAN_ERR_CRTL_TX_PASSIVE,
       128, 0x15},
      {"active again", CAN_ERR_CRTL, CAN_ERR_CRTL_ACTIVE, 0, 0x00},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    report(step.error_class, step.state, step.tx_count);
    EXPECT_TRUE(
        PollUntil([&] { return proxy.Call(dispid::GetStat) == Variant::Byte(step.comstat); }));
  }
  proxy.Call(dispid::GoOffBus);
  proxy.Call(dispid::CloseComm);
}

}  // namespace
}  // namespace kernel_test
