// The CAN module as the part has it, through the four calls of libtalvex.so against nexosim:
// modes and their waits, the registers locked outside configuration mode, loopback and
// listen-only, fault confinement with nobody acknowledging, aborts, the receive buffers'
// overflow, the power-on contents, and a session that starts in configuration mode.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "can/can_registers.h"
#include "can/identifier_form.h"
#include "talvex/talvex.h"
#include "tests/support/sim_link.h"

namespace talvex {
namespace {

using std::chrono::milliseconds;
using test_support::OpenSim;
using test_support::Request;
using test_support::TempPath;

constexpr int32_t kBitRate = 115200;
constexpr int32_t kTimeOutMs = 2000;
constexpr uint8_t kRate250k[] = {0xC1, 0xBA, 0x07};
constexpr uint8_t kRate125k[] = {0xC3, 0xBA, 0x07};

class ModuleTest : public ::testing::Test {
 protected:
  void Open(const std::vector<std::string>& args) {
    auto opened = OpenSim(2, args, kBitRate, kTimeOutMs);
    sim_ = std::move(opened.sim);
    handle_ = opened.handle;
    ASSERT_GT(handle_, 0);
  }
  void TearDown() override {
    if (handle_ > 0) CloseNexo(handle_);
  }

  void Write(uint32_t address, std::vector<uint8_t> bytes) {
    DeviceRequest write =
        Request(TALVEX_WRITE_DATA_MEMORY, static_cast<uint8_t>(bytes.size()), address, 3);
    ASSERT_GT(WriteNexo(handle_, &write, bytes.data()), 0) << std::hex << address;
  }
  std::vector<uint8_t> Read(uint32_t address, uint8_t count) {
    std::vector<uint8_t> bytes(count);
    DeviceRequest read = Request(TALVEX_READ_DATA_MEMORY, count, address, 3);
    EXPECT_GT(ReadNexo(handle_, &read, bytes.data()), 0) << std::hex << address;
    return bytes;
  }
  uint8_t ReadByte(uint32_t address) { return Read(address, 1)[0]; }
  uint8_t Mode() { return ReadByte(can::kCanStatus) & can::kOpModeMask; }
  void RequestMode(uint8_t mode) { Write(can::kCanControl, {mode}); }
  // Polls until `done`, within a generous bound.
  bool Until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }
  void EnterMode(uint8_t mode) {
    RequestMode(mode);
    ASSERT_TRUE(Until([&] { return Mode() == mode; })) << int(mode);
  }
  // Identifier, length and data of transmit buffer `buffer`, then its request.
  void Send(int buffer, uint32_t extended_id, uint8_t data) {
    const can::IdentifierForm form = can::PackIdentifier({extended_id, true});
    Write(can::kTxBuffers[buffer] + can::kBufferIdentifier,
          {form[0], form[1], form[2], form[3], 1, data});
    Write(can::kTxBuffers[buffer], {can::kTxRequest});
  }
  // Masks 0 and every filter extended 0: both buffers take every extended frame.
  void AcceptEveryExtendedFrame() {
    const can::IdentifierForm zero = can::PackIdentifier({0, true});
    for (uint32_t at = can::kFilterBase; at < can::kMaskEnd; at += can::kIdentifierFormSize) {
      Write(at, {zero[0], zero[1], zero[2], zero[3]});
    }
  }
  std::vector<std::string> Logged(const std::string& log) {
    sim_->Signal(SIGTERM);
    sim_->WaitForExit(20000);
    // "(seconds) interface frame": the frames.
    std::vector<std::string> frames;
    for (const std::string& line : test_support::Lines(log)) {
      frames.push_back(line.substr(line.rfind(' ') + 1));
    }
    return frames;
  }
  std::string InjectFile(const std::vector<std::string>& frames) {
    const std::string path = TempPath("inject.log");
    std::ofstream out(path);
    for (const std::string& frame : frames) out << "(1700000000.000000) can0 " << frame << "\n";
    return path;
  }

  std::unique_ptr<nexosim::testing::SimProcess> sim_;
  int32_t handle_ = 0;
};

TEST_F(ModuleTest, EachRequestedModeIsReachedAndShownInEveryCopyOfCanstat) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  EXPECT_EQ(ReadByte(can::kCanControl), can::kModeConfiguration);
  EXPECT_EQ(Mode(), can::kModeConfiguration);
  Write(can::kBitTiming1, {kRate250k[0], kRate250k[1], kRate250k[2]});
  struct ModeCase {
    uint8_t control;
    uint8_t mode;
  };
  const ModeCase cases[] = {
      {0x00, can::kModeNormal},     {0x20, can::kModeDisable},       {0x40, can::kModeLoopback},
      {0x60, can::kModeListenOnly}, {0xC0, can::kModeConfiguration}, {0x0E, can::kModeNormal},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(int(c.control));
    RequestMode(c.control);
    ASSERT_TRUE(Until([&] { return Mode() == c.mode; }));
    for (uint32_t copy : can::kCanStatusCopies)
      EXPECT_EQ(ReadByte(copy), ReadByte(can::kCanStatus));
    EXPECT_EQ(ReadByte(can::kComStatus), 0) << "COMSTAT is no mode";
    EnterMode(can::kModeConfiguration);
  }
}

TEST_F(ModuleTest, LeavingConfigurationWaitsElevenRecessiveBits) {
  // 70 ms a bit (140 oscillator periods at 2 kHz): the wait is 770 ms.
  ASSERT_NO_FATAL_FAILURE(Open({"--osc-hz", "2000"}));
  Write(can::kBitTiming1, {0x44, 0xEA, 0x43});
  const auto asked = std::chrono::steady_clock::now();
  RequestMode(can::kModeNormal);
  EXPECT_EQ(Mode(), can::kModeConfiguration);
  ASSERT_TRUE(Until([&] { return Mode() == can::kModeNormal; }));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, milliseconds(770));
  RequestMode(can::kModeConfiguration);
  EXPECT_EQ(Mode(), can::kModeConfiguration) << "nothing pending: at once";
}

TEST_F(ModuleTest, ConfigurationOnlyRegistersRefuseWritesOutsideConfigurationMode) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  Write(can::kBitTiming1, {kRate250k[0], kRate250k[1], kRate250k[2]});
  const uint32_t locked[] = {can::kBitTiming1, can::kBitTiming3, can::kFilterBase + 5,
                             can::kMaskBase + 2};
  for (uint8_t mode :
       {can::kModeNormal, can::kModeListenOnly, can::kModeLoopback, can::kModeDisable}) {
    SCOPED_TRACE(int(mode));
    ASSERT_NO_FATAL_FAILURE(EnterMode(mode));
    for (uint32_t address : locked) {
      const uint8_t before = ReadByte(address);
      Write(address, {static_cast<uint8_t>(~before)});  // the write itself succeeds
      EXPECT_EQ(ReadByte(address), before) << std::hex << address;
    }
    ASSERT_NO_FATAL_FAILURE(EnterMode(can::kModeConfiguration));
  }
  Write(can::kBitTiming1, {0x43});
  EXPECT_EQ(ReadByte(can::kBitTiming1), 0x43);
}

TEST_F(ModuleTest, LoopbackFramesAreReceivedAndNeverOnTheBus) {
  const std::string log = TempPath("bus.log");
  ASSERT_NO_FATAL_FAILURE(Open({"--log", log}));
  Write(can::kBitTiming1, {kRate250k[0], kRate250k[1], kRate250k[2]});
  AcceptEveryExtendedFrame();
  ASSERT_NO_FATAL_FAILURE(EnterMode(can::kModeLoopback));
  Send(0, 0x18DAF110, 0x5A);
  ASSERT_TRUE(Until([&] { return !(ReadByte(can::kTxBuffers[0]) & can::kTxRequest); }));
  ASSERT_TRUE(Until([&] { return (ReadByte(can::kRxBuffers[0]) & can::kRxFull) != 0; }));
  const std::vector<uint8_t> image = Read(can::kRxBuffers[0] + can::kBufferIdentifier, 6);
  EXPECT_EQ(can::UnpackIdentifier(image).id, 0x18DAF110u);
  EXPECT_EQ(image[5], 0x5A);
  EXPECT_TRUE(Logged(log).empty());
}

TEST_F(ModuleTest, ListenOnlySendsNothingAndStillReceives) {
  const std::string log = TempPath("bus.log");
  ASSERT_NO_FATAL_FAILURE(Open({"--log", log, "--inject", InjectFile({"00000123#77"})}));
  Write(can::kBitTiming1, {kRate250k[0], kRate250k[1], kRate250k[2]});
  AcceptEveryExtendedFrame();
  ASSERT_NO_FATAL_FAILURE(EnterMode(can::kModeListenOnly));
  Send(0, 0x100, 1);
  ASSERT_TRUE(Until([&] { return (ReadByte(can::kRxBuffers[0]) & can::kRxFull) != 0; }));
  EXPECT_EQ(Read(can::kRxBuffers[0] + can::kBufferData, 1)[0], 0x77);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(ReadByte(can::kTxBuffers[0]) & can::kTxRequest) << "listen-only sends nothing";
  EXPECT_EQ(Logged(log), std::vector<std::string>{"00000123#77"});
}

TEST_F(ModuleTest, NobodyAcknowledgingMakesTheModuleErrorPassiveNeverBusOffAndAbortsEndIt) {
  ASSERT_NO_FATAL_FAILURE(Open({"--no-ack"}));
  Write(can::kBitTiming1, {kRate250k[0], kRate250k[1], kRate250k[2]});
  ASSERT_NO_FATAL_FAILURE(EnterMode(can::kModeNormal));
  Send(0, 0x100, 1);
  ASSERT_TRUE(Until([&] { return ReadByte(can::kComStatus) == 0x15; }));  // TXBP TXWARN EWARN
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(Read(can::kComStatus, 3), (std::vector<uint8_t>{0x15, 0, 128}));
  EXPECT_EQ(ReadByte(can::kTxBuffers[0]), can::kTxError | can::kTxRequest);
  EXPECT_EQ(ReadByte(can::kCanStatus), can::kModeNormal | can::kInterruptError);

  // Clearing TXREQ aborts the frame tried again and again; ABAT aborts the next one.
  Write(can::kTxBuffers[0], {0});
  EXPECT_EQ(ReadByte(can::kTxBuffers[0]), can::kTxAborted | can::kTxError);
  Send(1, 0x101, 2);
  ASSERT_TRUE(Until([&] { return (ReadByte(can::kTxBuffers[1]) & can::kTxError) != 0; }));
  RequestMode(can::kModeNormal | can::kAbortAll);
  EXPECT_EQ(ReadByte(can::kTxBuffers[1]), can::kTxAborted | can::kTxError);
  RequestMode(can::kModeConfiguration);
  EXPECT_EQ(Read(can::kComStatus, 3), (std::vector<uint8_t>{0, 0, 0}))
      << "configuration mode clears the counts";
}

TEST_F(ModuleTest, ThreeFramesIntoTwoBuffersLoseOneAndSetItsOverflowFlag) {
  ASSERT_NO_FATAL_FAILURE(
      Open({"--inject", InjectFile({"00000001#01", "00000002#02", "00000003#03"})}));
  Write(can::kBitTiming1, {kRate250k[0], kRate250k[1], kRate250k[2]});
  AcceptEveryExtendedFrame();
  Write(can::kRxBuffers[0], {can::kRxDoubleBuffer});
  ASSERT_NO_FATAL_FAILURE(EnterMode(can::kModeNormal));
  ASSERT_TRUE(Until([&] { return ReadByte(can::kComStatus) != 0; }));
  EXPECT_EQ(ReadByte(can::kComStatus), can::kRx1Overflow);
  EXPECT_EQ(Read(can::kRxBuffers[0] + can::kBufferData, 1)[0], 1);
  EXPECT_EQ(Read(can::kRxBuffers[1] + can::kBufferData, 1)[0], 2);
  Write(can::kRxBuffers[0], {0});
  Write(can::kRxBuffers[1], {0});
  Write(can::kComStatus, {0});
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(ReadByte(can::kRxBuffers[0]) & can::kRxFull, 0) << "the third frame is gone";
  EXPECT_EQ(ReadByte(can::kComStatus), 0);
}

TEST_F(ModuleTest, PowerOnContentsAreNotZerosAndTheSameOnEveryStart) {
  std::vector<uint8_t> first;
  for (int start = 0; start < 2; ++start) {
    ASSERT_NO_FATAL_FAILURE(Open({}));
    std::vector<uint8_t> contents = Read(can::kFilterBase, can::kMaskEnd - can::kFilterBase);
    const std::vector<uint8_t> buffer = Read(can::kTxBuffers[0] + 1, 13);
    contents.insert(contents.end(), buffer.begin(), buffer.end());
    EXPECT_NE(contents, std::vector<uint8_t>(contents.size(), 0)) << "a host must write them";
    if (start == 0)
      first = contents;
    else
      EXPECT_EQ(contents, first);
    CloseNexo(std::exchange(handle_, 0));
    sim_.reset();
  }
}

TEST_F(ModuleTest, ASecondSessionAfterOneThatLeftTheModuleListenOnlySetsANewBitRate) {
  const std::string log = TempPath("bus.log");
  ASSERT_NO_FATAL_FAILURE(Open({"--log", log}));
  // The download program's first session: its rate, a frame, and off the bus as it goes off.
  Write(can::kBitTiming1, {kRate250k[0], kRate250k[1], kRate250k[2]});
  RequestMode(can::kModeNormal);
  Send(0, 0x100, 1);
  RequestMode(0x40);
  RequestMode(0x60);
  ASSERT_TRUE(Until([&] { return Mode() == can::kModeListenOnly; }));
  ASSERT_EQ(CloseNexo(std::exchange(handle_, 0)), 1);

  handle_ = OpenNexo("COM2", kBitRate, kTimeOutMs);
  ASSERT_GT(handle_, 0);
  EXPECT_EQ(Mode(), can::kModeConfiguration) << "the session starts in configuration mode";
  Write(can::kBitTiming1, {kRate125k[0], kRate125k[1], kRate125k[2]});
  EXPECT_EQ(Read(can::kBitTiming1, 3),
            (std::vector<uint8_t>{kRate125k[0], kRate125k[1], kRate125k[2]}));
  RequestMode(can::kModeNormal);
  Send(0, 0x200, 2);
  ASSERT_TRUE(Until([&] { return !(ReadByte(can::kTxBuffers[0]) & can::kTxRequest); }));
  CloseNexo(std::exchange(handle_, 0));
  EXPECT_EQ(Logged(log), (std::vector<std::string>{"00000100#01", "00000200#02"}));
}

}  // namespace
}  // namespace talvex
