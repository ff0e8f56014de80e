// The component on the CAN bus: CANComm called by dispatch identifier, over the real
// libvireo.so and libtalvex.so, into nexosim on a pseudo-terminal (or the firmware in gpsim,
// behind its UART bridge, with the same CAN module model). What the bus carries of
// PutMsg and when IsPutMsgRdy says so, what GetMsg gives of the frames other nodes send through
// the masks and filters, and what the boot target makes of a download sent through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "automation/control.h"
#include "automation/dispatch_proxy.h"
#include "automation/testing/program_folder.h"
#include "automation/testing_env.h"
#include "firmware/bench/gpsim_bench.h"
#include "tests/support/bus_files.h"
#include "tests/support/child_process.h"
#include "tests/support/nexosim_port.h"
#include "vireo/include/zantcan.h"
#include "vireo/testing/component_folder.h"

namespace {

namespace fs = std::filesystem;
namespace dispid = zantCAN::dispid;
using automation::ByteArray;
using automation::Variant;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using test_support::ChildOptions;
using test_support::ChildProcess;
using test_support::LoggedLine;
using vireo::testing::ByRef;
using zantCAN::zantCANControl;
using zantCAN::zantCANmsg;

// Every wait for the simulator: far beyond what any frame here takes.
constexpr milliseconds kBound{30000};

// The download program's default timing: prescaler 1 (a quantum of 4 oscillator periods),
// 1 + 3 + 8 + 8 = 20 quanta a bit, so 250 kbit/s at nexosim's default 20 MHz.
const zantCANControl kDefaultTiming{.zant_SJW = zantCAN::zanta_4xTq,
                                    .zant_BRP = 1,
                                    .zant_SEG2PHTS = automation::kTrue,
                                    .zant_SEG1PH = zantCAN::zant_8xTq,
                                    .zant_PRSEG = zantCAN::zant_3xTq,
                                    .zant_SEG2PH = zantCAN::zant_8xTq};

// Prescaler 4 (a quantum of 10 oscillator periods), 1 + 3 + 6 + 4 = 14 quanta a bit: 140
// periods, so 5 ms a bit (200 bit/s) at 28 kHz.
const zantCANControl kSlowTiming{.zant_SJW = zantCAN::zanta_2xTq,
                                 .zant_BRP = 4,
                                 .zant_SEG2PHTS = automation::kTrue,
                                 .zant_SAM = automation::kTrue,
                                 .zant_SEG1PH = zantCAN::zant_6xTq,
                                 .zant_PRSEG = zantCAN::zant_3xTq,
                                 .zant_WAKFIL = automation::kTrue,
                                 .zant_SEG2PH = zantCAN::zant_4xTq};
constexpr const char* kSlowOscHz = "28000";
constexpr milliseconds kSlowBitTime{5};

zantCANmsg Message(int32_t id, bool extended, bool remote, uint8_t length, ByteArray data = {}) {
  zantCANmsg m;
  m.CANId = id;
  m.CANExtnd = extended ? automation::kTrue : automation::kFalse;
  m.CANRTR = remote ? automation::kTrue : automation::kFalse;
  m.CANDatLen = length;
  m.CANData = std::move(data);
  return m;
}

// The boot target's defaults: control frames on extended identifier 4 with code 28, data
// frames on 5.
constexpr int32_t kBootControlId = 4;
constexpr int32_t kBootDataId = 5;
constexpr uint8_t kBootCode = 28;

zantCANmsg BootControl(uint32_t address, uint8_t command, uint16_t data) {
  return Message(kBootControlId, true, false, 8,
                 {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                  static_cast<uint8_t>(address >> 16), 0, kBootCode, command,
                  static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8)});
}

// 142 bits on the bus, stuff bits included, as counted by hand in can/frame_bits_test.cpp:
// the control frame for address 0x123456, code 28, command 0.
const zantCANmsg kHandCountedFrame = BootControl(0x123456, 0, 0);
constexpr int kHandCountedBits = 142;
constexpr int kIntermissionBits = 3;

// Polls `done` until it holds or kBound passes; whether it held.
bool PollUntil(const std::function<bool()>& done) {
  const auto deadline = steady_clock::now() + kBound;
  while (!done()) {
    if (steady_clock::now() > deadline) return false;
  }
  return true;
}

// Polls `condition` for `span`; whether it held at every poll.
bool HoldsFor(const std::function<bool()>& condition, milliseconds span) {
  const auto end = steady_clock::now() + span;
  while (steady_clock::now() < end) {
    if (!condition()) return false;
  }
  return true;
}

class ComponentOnTheBusTest : public ::testing::Test {
 protected:
  fs::path work() const { return work_.path(); }
  fs::path log_path() const { return work() / "bus.log"; }

  // Starts nexosim with its frame log and `args`, and opens the link through a new control.
  // On an adapter port nexosim serves the serial-line CAN adapter protocol, and libtalvex.so
  // hosts the CAN module.
  void Start(std::vector<std::string> args) {
    if (firmware_) {
      StartFirmware(std::move(args));
      return;
    }
    args.insert(args.begin(),
                {automation::testing::ProgramFolder() + "/nexosim", "--log", log_path().string()});
    if (adapter_port_) args.push_back("--slcan");
    nexosim_ = std::make_unique<ChildProcess>(ChildOptions{args, {}, false});
    const std::string port = test_support::NexosimPort(*nexosim_, kBound);
    ASSERT_FALSE(port.empty()) << nexosim_->errors();
    const std::string mapped = (adapter_port_ ? "slcan:" : "") + port;
    setenv("TALVEX_COM2", mapped.c_str(), 1);  // the control's default CommPort is 2
    proxy_.reset();
    control_ = folder_.Create();
    ASSERT_TRUE(control_);
    proxy_.emplace(*control_);
    proxy_->Call(dispid::OpenComm);
  }

  // The firmware in gpsim with the CAN options `args`, at the control's default bit rate.
  void StartFirmware(std::vector<std::string> args) {
    args.insert(args.begin(), {"--log", log_path().string()});
    proxy_.reset();
    gpsim_.reset();
    std::string error;
    gpsim_ = firmware_bench::GpsimBench::Start({.rate = 57600, .can = args}, &error);
    ASSERT_NE(gpsim_, nullptr) << error;
    setenv("TALVEX_COM2", gpsim_->port_path().c_str(), 1);
    control_ = folder_.Create();
    ASSERT_TRUE(control_);
    proxy_.emplace(*control_);
    proxy_->Call(dispid::OpenComm);
  }

  // As the download program sets up the module once the link is open.
  void Configure(zantCANControl timing) {
    proxy_->Call(dispid::SetBitRate, {ByRef(timing)});
    proxy_->Call(dispid::Init, {ByRef(timing)});
    proxy_->Call(dispid::GoOnBus);
  }

  // Closes the link and stops nexosim; its exit status. `summary_` gets its summary line.
  int Stop() {
    proxy_->Call(dispid::CloseComm);
    if (firmware_) {
      const firmware_bench::BenchOutcome outcome = gpsim_->Finish();
      summary_ = outcome.summary + "\n";
      return outcome.exit_status;
    }
    nexosim_->Signal(SIGTERM);
    const int status = nexosim_->Wait(kBound);
    const std::string& out = nexosim_->output();
    summary_ = out.substr(out.find('\n') + 1);
    return status;
  }

  void Put(zantCANmsg m, int32_t buffer = zantCAN::zant_TXB0) {
    EXPECT_EQ(proxy_->Call(dispid::PutMsg, {ByRef(m), Variant::Int32(buffer)}), Variant::Int16(0));
  }
  bool PutReady(int32_t buffer = zantCAN::zant_TXB0) {
    return proxy_->Call(dispid::IsPutMsgRdy, {Variant::Int32(buffer)}).ToInt16().value() != 0;
  }
  bool GetReady(int32_t buffer) {
    return proxy_->Call(dispid::IsGetMsgRdy, {Variant::Int32(buffer)}).ToInt16().value() != 0;
  }
  zantCANmsg Get(int32_t buffer) {
    const Variant result = proxy_->Call(dispid::GetMsg, {Variant::Int32(buffer)});
    return *static_cast<const zantCANmsg*>(result.record()->data);
  }
  // Waits for transmit buffer 0 to be free, as the download program does, then loads it.
  void Send(const zantCANmsg& m) {
    EXPECT_TRUE(PollUntil([&] { return PutReady(); }));
    Put(m);
  }

  std::vector<LoggedLine> Log() const {
    return test_support::ParseCandumpLog(test_support::ReadFile(log_path()));
  }
  std::vector<std::string> LoggedFrames() const {
    std::vector<std::string> frames;
    for (const LoggedLine& line : Log()) frames.push_back(line.frame);
    return frames;
  }

  // With the module on the bus: GoOffBus lets the frame requested before it go, holds the ones
  // requested after it for `watch` and longer, and sends them once on the bus again.
  void CheckGoOffBus(milliseconds watch) {
    const zantCANmsg later = Message(0x100, false, false, 1, {0xB1});
    const zantCANmsg off_bus = Message(0x200, false, false, 1, {0xB2});
    Put(kHandCountedFrame, zantCAN::zant_TXB0);
    proxy_->Call(dispid::GoOffBus);
    Put(later, zantCAN::zant_TXB1);
    ASSERT_TRUE(PollUntil([&] { return PutReady(zantCAN::zant_TXB0); }));
    EXPECT_TRUE(HoldsFor([&] { return !PutReady(zantCAN::zant_TXB1); }, watch));
    // Listen-only now; GetStat reads COMSTAT, which has no error to tell.
    EXPECT_EQ(proxy_->Call(dispid::GetStat), Variant::Byte(0x00));

    Put(off_bus, zantCAN::zant_TXB2);
    EXPECT_TRUE(HoldsFor([&] { return !PutReady(zantCAN::zant_TXB2); }, watch));
    EXPECT_EQ(LoggedFrames(), std::vector<std::string>{"00000004#563412001C000000"});

    // Nothing held is lost: on the bus again both go, the higher-numbered buffer first.
    proxy_->Call(dispid::GoOnBus);
    EXPECT_TRUE(
        PollUntil([&] { return PutReady(zantCAN::zant_TXB1) && PutReady(zantCAN::zant_TXB2); }));
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(LoggedFrames(),
              (std::vector<std::string>{"00000004#563412001C000000", "200#B2", "100#B1"}));
  }

  automation::TempFolder work_;
  vireo::testing::ComponentFolder folder_{vireo::testing::ComponentFolder::Talvex::kReal};
  std::unique_ptr<ChildProcess> nexosim_;
  std::unique_ptr<firmware_bench::GpsimBench> gpsim_;
  std::unique_ptr<automation::Control> control_;
  std::optional<automation::DispatchProxy> proxy_;
  std::string summary_;
  bool adapter_port_ = false;
  bool firmware_ = false;  // the firmware in gpsim instead of nexosim
};

// What must hold on every kind of port: an interface device (nexosim, or the firmware in
// gpsim), or an adapter.
enum class PortKind { kDevice, kAdapter, kFirmware };

class ComponentOnEitherPortTest : public ComponentOnTheBusTest,
                                  public ::testing::WithParamInterface<PortKind> {
 protected:
  ComponentOnEitherPortTest() {
    adapter_port_ = GetParam() == PortKind::kAdapter;
    firmware_ = GetParam() == PortKind::kFirmware;
  }
  void SetUp() override {
    if (auto missing = firmware_bench::GpsimBench::Missing(); firmware_ && missing) {
      GTEST_SKIP() << *missing;
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Ports, ComponentOnEitherPortTest,
                         ::testing::Values(PortKind::kDevice, PortKind::kAdapter,
                                           PortKind::kFirmware),
                         [](const ::testing::TestParamInfo<PortKind>& info) {
                           switch (info.param) {
                             case PortKind::kDevice:
                               return "Device";
                             case PortKind::kAdapter:
                               return "Adapter";
                             case PortKind::kFirmware:
                               return "Firmware";
                           }
                           return "";
                         });

class ComponentOverTheFirmwareTest : public ComponentOnTheBusTest {
 protected:
  ComponentOverTheFirmwareTest() { firmware_ = true; }
  void SetUp() override {
    if (auto missing = firmware_bench::GpsimBench::Missing()) GTEST_SKIP() << *missing;
  }
};

class ComponentOnAnAdapterTest : public ComponentOnTheBusTest {
 protected:
  ComponentOnAnAdapterTest() { adapter_port_ = true; }
};

TEST_P(ComponentOnEitherPortTest, EveryShapeOfFrameReachesTheLogExactly) {
  struct Row {
    zantCANmsg message;
    int32_t buffer;
    std::string logged;
  };
  const Row rows[] = {
      {Message(0x123, false, false, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}),
       zantCAN::zant_TXB0, "123#1122334455667788"},
      {Message(0x18DAF110, true, false, 3, {0x0A, 0x0B, 0x0C, 0x0D}), zantCAN::zant_TXB1,
       "18DAF110#0A0B0C"},
      {Message(0x1FFFFFFF, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}), zantCAN::zant_TXB2,
       "1FFFFFFF#0102030405060708"},
      // A remote frame carries its length but none of the record's data.
      {Message(0x7FF, false, true, 2, {0xEE, 0xEE}), zantCAN::zant_TXB0, "7FF#R2"},
      {Message(kBootDataId, true, true, 0), zantCAN::zant_TXB0, "00000005#R"},
      {Message(0x000, false, false, 0, {0xEE}), zantCAN::zant_TXB0, "000#"},
      {Message(kBootControlId, true, false, 0), zantCAN::zant_TXB0, "00000004#"},
  };
  ASSERT_NO_FATAL_FAILURE(Start({}));
  Configure(kDefaultTiming);
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    Put(row.message, row.buffer);
    EXPECT_TRUE(PollUntil([&] { return PutReady(row.buffer); })) << row.logged;
    expected.push_back(row.logged);
  }
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(LoggedFrames(), expected);
}

TEST_F(ComponentOnTheBusTest, FramesTakeTheirHandCountedTimeBeforeTheBufferIsFree) {
  ASSERT_NO_FATAL_FAILURE(Start({"--osc-hz", kSlowOscHz}));
  Configure(kSlowTiming);
  const milliseconds frame_time = kHandCountedBits * kSlowBitTime;  // 710 ms
  const auto sent = steady_clock::now();
  Put(kHandCountedFrame, zantCAN::zant_TXB0);
  EXPECT_FALSE(PutReady(zantCAN::zant_TXB0));
  Put(kHandCountedFrame, zantCAN::zant_TXB1);  // waits for the bus
  ASSERT_TRUE(PollUntil([&] { return PutReady(zantCAN::zant_TXB0); }));
  EXPECT_GE(steady_clock::now() - sent, frame_time);
  ASSERT_TRUE(PollUntil([&] { return PutReady(zantCAN::zant_TXB1); }));
  EXPECT_GE(steady_clock::now() - sent, 2 * frame_time + kIntermissionBits * kSlowBitTime);
  EXPECT_EQ(Stop(), 0);

  // The second frame started when the bus went free, so the log's time stamps (each frame's last
  // bit) lie exactly one frame and one intermission apart.
  const std::vector<LoggedLine> log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(
      log[1].micros - log[0].micros,
      std::chrono::microseconds((kHandCountedBits + kIntermissionBits) * kSlowBitTime).count());
  EXPECT_EQ(log[0].frame, "00000004#563412001C000000");
}

TEST_F(ComponentOnTheBusTest, GoOffBusLetsRequestedFramesGoAndHoldsLaterOnes) {
  // 1 ms a bit: the first frame is still on the wire while GoOffBus and the next PutMsg run.
  ASSERT_NO_FATAL_FAILURE(Start({"--osc-hz", "140000"}));
  Configure(kSlowTiming);
  // Normal mode comes 11 bits after GoOnBus; a mode asked for before then would replace it.
  std::this_thread::sleep_for(milliseconds(12));
  CheckGoOffBus(5 * kHandCountedBits * milliseconds(1));  // five frames' time
}

TEST_P(ComponentOnEitherPortTest, InjectedFramesPassTheMasksAndFiltersIntact) {
  // Receive buffer 0: every identifier bit counts, extended 0x18DAF110 or 5. Receive buffer 1:
  // the low four bits of standard identifiers do not count, 0x12x or 0x30x.
  struct Injected {
    std::string line;
    std::optional<int32_t> buffer;  // where it lands; none: rejected
    zantCANmsg received;
  };
  const Injected frames[] = {
      {"18DAF110#0102030405060708", zantCAN::zant_RXB0,
       Message(0x18DAF110, true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8, 0})},
      {"18DAF111#01", std::nullopt, {}},
      {"12A#AA.BB", zantCAN::zant_RXB1,
       Message(0x12A, false, false, 2, {0xAA, 0xBB, 0, 0, 0, 0, 0, 0, 0})},
      {"130#01", std::nullopt, {}},
      {"00000005#R3", zantCAN::zant_RXB0, Message(5, true, true, 3, ByteArray::WithBounds(0, 8))},
      {"005#00", std::nullopt, {}},  // standard: filters 0 and 1 take only extended frames
      {"305#", zantCAN::zant_RXB1, Message(0x305, false, false, 0, ByteArray::WithBounds(0, 8))},
      {"120#R", zantCAN::zant_RXB1, Message(0x120, false, true, 0, ByteArray::WithBounds(0, 8))},
  };
  {
    std::ofstream inject(work() / "inject.log");
    // A frame that finds its buffer full is lost: they come half a second apart, for the host to
    // take each in time through the serial link (also the firmware's, in gpsim's time).
    for (size_t i = 0; i < std::size(frames); ++i) {
      inject << "(" << 1700000000 + i / 2 << "." << (i % 2 ? "500000" : "000000") << ") can0 "
             << frames[i].line << "\n";
    }
  }
  ASSERT_NO_FATAL_FAILURE(Start({"--inject", (work() / "inject.log").string()}));
  auto set = [&](automation::DispId id, int32_t value, bool extended, int32_t address) {
    proxy_->Call(id, {Variant::Int32(value), Variant::Bool(extended), Variant::Int32(address)});
  };
  set(dispid::SetMask, 0x1FFFFFFF, true, zantCAN::zant_Mask0);
  set(dispid::SetFilter, 0x18DAF110, true, zantCAN::zant_Filt0);
  set(dispid::SetFilter, 5, true, zantCAN::zant_Filt1);
  set(dispid::SetMask, 0x7F0, false, zantCAN::zant_Mask1);
  for (int32_t filter : {zantCAN::zant_Filt2, zantCAN::zant_Filt3, zantCAN::zant_Filt4}) {
    set(dispid::SetFilter, 0x120, false, filter);
  }
  set(dispid::SetFilter, 0x300, false, zantCAN::zant_Filt5);
  Configure(kDefaultTiming);

  std::vector<const Injected*> expected[2];  // by receive buffer, in order
  for (const Injected& f : frames) {
    if (f.buffer) expected[*f.buffer == zantCAN::zant_RXB0 ? 0 : 1].push_back(&f);
  }
  const int32_t buffers[2] = {zantCAN::zant_RXB0, zantCAN::zant_RXB1};
  size_t taken[2] = {0, 0};
  // Takes whichever buffer holds a message until every accepted frame has come.
  ASSERT_TRUE(PollUntil([&] {
    for (int b = 0; b < 2; ++b) {
      if (!GetReady(buffers[b])) continue;
      const zantCANmsg m = Get(buffers[b]);
      if (taken[b] == expected[b].size()) {
        ADD_FAILURE() << "an extra frame in receive buffer " << b << ": " << std::hex << m.CANId;
        continue;
      }
      const zantCANmsg& want = expected[b][taken[b]++]->received;
      SCOPED_TRACE(expected[b][taken[b] - 1]->line);
      EXPECT_EQ(m.CANId, want.CANId);
      EXPECT_EQ(m.CANExtnd, want.CANExtnd);
      EXPECT_EQ(m.CANRTR, want.CANRTR);
      EXPECT_EQ(m.CANDatLen, want.CANDatLen);
      EXPECT_EQ(m.CANData, want.CANData);
    }
    return taken[0] == expected[0].size() && taken[1] == expected[1].size();
  }));
  // The module plays the bus forward on register accesses, so the wait polls one.
  ASSERT_TRUE(PollUntil([&] {
    GetReady(zantCAN::zant_RXB0);
    return Log().size() == std::size(frames);
  }));
  // The rejected ones never land, and nothing was lost.
  EXPECT_EQ(proxy_->Call(dispid::GetStat), Variant::Byte(0x00));
  EXPECT_FALSE(GetReady(zantCAN::zant_RXB0));
  EXPECT_FALSE(GetReady(zantCAN::zant_RXB1));
  EXPECT_EQ(Stop(), 0);
}

TEST_P(ComponentOnEitherPortTest, GetStatShowsErrorPassiveWhenNobodyAcknowledges) {
  ASSERT_NO_FATAL_FAILURE(Start({"--no-ack"}));
  Configure(kDefaultTiming);
  EXPECT_EQ(proxy_->Call(dispid::GetStat), Variant::Byte(0x00));
  Put(kHandCountedFrame);
  // COMSTAT: TXBP, TXWARN and EWARN, and so it stays: never bus off.
  EXPECT_TRUE(PollUntil([&] { return proxy_->Call(dispid::GetStat) == Variant::Byte(0x15); }));
  EXPECT_TRUE(HoldsFor([&] { return proxy_->Call(dispid::GetStat) == Variant::Byte(0x15); },
                       milliseconds(200)));
  // An adapter port frees the buffer once the adapter has the frame; the others hold it.
  if (GetParam() != PortKind::kAdapter) {
    EXPECT_FALSE(PutReady(zantCAN::zant_TXB0));
  }
  EXPECT_TRUE(LoggedFrames().empty());
  Stop();
}

TEST_P(ComponentOnEitherPortTest, BootStreamGivesTheImageAndTheChecksumVerdict) {
  struct Region {
    uint32_t start;
    std::vector<uint8_t> bytes;
  };
  std::vector<Region> regions = {{0x200, {}}, {0x1FFF8, {}}};  // the second crosses 64 KB
  for (int i = 0; i < 16; ++i) regions[0].bytes.push_back(static_cast<uint8_t>(0xA0 + i * 7));
  for (int i = 0; i < 13; ++i) regions[1].bytes.push_back(static_cast<uint8_t>(0x31 * i));
  struct Row {
    const char* name;
    uint16_t field_error;  // added to the end command's checksum field
    int exit_status;       // with --expect-complete
  };
  const Row rows[] = {{"good checksum", 0, 0}, {"checksum off by one", 1, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path image_path = work() / "image.hex";
    ASSERT_NO_FATAL_FAILURE(Start({"--image", image_path.string(), "--expect-complete"}));
    Configure(kDefaultTiming);
    test_support::Image sent;
    uint16_t sum = 0;
    Send(BootControl(0x200, 2, 0));
    for (const Region& region : regions) {
      Send(BootControl(region.start, 0, 0));
      for (size_t at = 0; at < region.bytes.size(); at += 8) {
        const size_t length = std::min<size_t>(8, region.bytes.size() - at);
        zantCANmsg data = Message(kBootDataId, true, false, static_cast<uint8_t>(length));
        data.CANData =
            ByteArray::FromVector({region.bytes.begin() + at, region.bytes.begin() + at + length});
        for (size_t k = 0; k < length; ++k) {
          sent[region.start + at + k] = region.bytes[at + k];
          sum = static_cast<uint16_t>(sum + region.bytes[at + k]);
        }
        Send(data);
      }
    }
    const uint16_t field = static_cast<uint16_t>(0x10000 - sum + row.field_error);
    Send(BootControl(0x200, 3, field));
    EXPECT_TRUE(PollUntil([&] { return PutReady(); }));
    EXPECT_EQ(Stop(), row.exit_status);

    char verdict[64];
    std::snprintf(verdict, sizeof verdict, "checksum bad (data sum 0x%04X, end field 0x%04X)", sum,
                  field);
    EXPECT_EQ(summary_,
              "boot target: 2 regions 0x000200-0x00020F 0x01FFF8-0x020004, 29 bytes, "
              "8 frames, 0 malformed, " +
                  std::string(row.field_error == 0 ? "checksum good" : verdict) + "\n");
    EXPECT_EQ(test_support::ParseIntelHex(test_support::ReadFile(image_path)), sent);
  }
}

TEST_F(ComponentOverTheFirmwareTest, GoOffBusLetsRequestedFramesGoAndHoldsLaterOnes) {
  // 1 ms a bit of simulated time, as on nexosim: GoOffBus comes while the first frame is out.
  ASSERT_NO_FATAL_FAILURE(Start({"--osc-hz", "140000"}));
  Configure(kSlowTiming);
  CheckGoOffBus(milliseconds(300));
}

TEST_F(ComponentOnAnAdapterTest, GoOffBusLetsRequestedFramesGoAndHoldsLaterOnes) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  Configure(kDefaultTiming);
  CheckGoOffBus(milliseconds(300));  // the adapter's frames go at once: long beside them
}

}  // namespace
