// Controller configuration through dispatch: the register bytes each method writes.
#include <gtest/gtest.h>

#include "talvex/talvex.h"
#include "vireo/testing/component_folder.h"

namespace vireo {
namespace {

using automation::Variant;
using testing::ByRef;
using testing::TalvexFunction;
using zantCAN::zantCANControl;
namespace dispid = zantCAN::dispid;

constexpr auto kWrite = TalvexFunction::kWrite;
constexpr auto kRead = TalvexFunction::kRead;

class ConfigTest : public testing::PlacedControl {};

TEST_F(ConfigTest, SetBitRateWritesTheThreeTimingRegisters) {
  struct Row {
    zantCANControl record;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {{zantCAN::zanta_2xTq, 4, -1, -1, zantCAN::zant_6xTq, zantCAN::zant_3xTq, -1,
        zantCAN::zant_4xTq, 0, 0},
       {0x44, 0xEA, 0x43}},
      {{zantCAN::zanta_1xTq, 1, -1, 0, zantCAN::zant_8xTq, zantCAN::zant_1xTq, 0,
        zantCAN::zant_8xTq, 0, 0},
       {0x01, 0xB8, 0x07}},
      {{7, 100, 0, 0, 0, 0, 0, 0, 0, 0}, {0xE4, 0x00, 0x00}},  // cut to the bit fields
      {{-1, -1, 0, 0, -1, -1, 0, -1, 0, 0}, {0xFF, 0x3F, 0x07}},
      {{0, 0, 1, 2, 0, 0, -5, 0, 0, 0}, {0x00, 0xC0, 0x40}},  // any non-zero is True
      {{}, {0x00, 0x00, 0x00}},
  };
  for (const Row& row : rows) {
    device().calls.clear();
    zantCANControl record = row.record;
    proxy().Call(dispid::SetBitRate, {ByRef(record)});
    EXPECT_EQ(Accesses(), (std::vector<Access>{{kWrite, 0xF70, row.bytes}}));
    EXPECT_EQ(device().calls[0].request[10], 3);  // MaxRetrys travels in every request
  }
}

TEST_F(ConfigTest, InitWritesIoControlThenPortDirection) {
  struct Row {
    int16_t cancap, endrhi;
    uint8_t io;
  };
  const Row rows[] = {{0, 0, 0x00}, {-1, 0, 0x10}, {0, -1, 0x20}, {1, 7, 0x30}};
  for (const Row& row : rows) {
    device().calls.clear();
    zantCANControl record{};
    record.zant_CANCAP = row.cancap;
    record.zant_ENDRHI = row.endrhi;
    record.zant_SJW = 3;  // not Init's business
    proxy().Call(dispid::Init, {ByRef(record)});
    EXPECT_EQ(Accesses(),
              (std::vector<Access>{{kWrite, 0xF73, {row.io}}, {kWrite, 0xF93, {0xFB}}}));
  }
}

TEST_F(ConfigTest, BusModeAndStatus) {
  proxy().Call(dispid::GoOnBus);
  proxy().Call(dispid::GoOffBus);
  device().memory[0xF74] = 0xFF;
  EXPECT_EQ(proxy().Call(dispid::GetStat), Variant::Byte(255));
  device().memory[0xF74] = 0x00;
  EXPECT_EQ(proxy().Call(dispid::GetStat), Variant::Byte(0));
  EXPECT_EQ(Accesses(), (std::vector<Access>{{kWrite, 0xF6F, {0x00}},
                                             {kWrite, 0xF6F, {0x40}},
                                             {kWrite, 0xF6F, {0x60}},
                                             {kRead, 0xF74, {1}},
                                             {kRead, 0xF74, {1}}}));
  EXPECT_EQ(device().calls[3].request,
            (std::array<uint8_t, 12>{0x08, 0x01, 0x00, 0x00, 0x74, 0x0F, 0x00, 0x00, 0x01, 0x01,
                                     0x03, 0x00}));
}

TEST_F(ConfigTest, MaxRetrysReachesTheVeryNextRequest) {
  proxy().Put(dispid::MaxRetrys, Variant::Int16(5));
  proxy().Call(dispid::GetStat);
  proxy().Put(dispid::MaxRetrys, Variant::Int16(-1));
  proxy().Call(dispid::GoOnBus);
  EXPECT_EQ(device().calls[0].request[10], 5);
  EXPECT_EQ(device().calls[1].request[10], 0xFF);
  EXPECT_EQ(device().calls[1].request[11], 0xFF);
}

TEST_F(ConfigTest, FailedTransferRaises5002AndStopsTheMethod) {
  // The reason beside the fixed description names the device and the rate, never the result.
  unsetenv("TALVEX_COM2");
  const automation::Error failure{5002, "Vireo", "Communication failure",
                                  "no answer from /dev/ttyS1 at 57600 bit/s within 1000 ms: is "
                                  "the device powered, and is the rate right?",
                                  TALVEX_ERR_TIMEOUT};
  zantCANControl record{};
  struct Row {
    automation::DispId id;
    size_t requests;  // made before the method gave up
  };
  const Row rows[] = {{dispid::GoOffBus, 1},
                      {dispid::Init, 1},
                      {dispid::SetBitRate, 1},
                      {dispid::GoOnBus, 1},
                      {dispid::GetStat, 1}};
  for (const Row& row : rows) {
    device().calls.clear();
    device().FailNextCall(TALVEX_ERR_TIMEOUT);
    std::vector<Variant> args;
    if (row.id == dispid::Init || row.id == dispid::SetBitRate) args.push_back(ByRef(record));
    EXPECT_EQ(ErrorOf(row.id, args), failure) << row.id;
    EXPECT_EQ(device().calls.size(), row.requests) << row.id;
  }
  // A failure of the second write of a pair still raises.
  device().calls.clear();
  device().scripted_results[1] = TALVEX_ERR_TIMEOUT;
  EXPECT_EQ(ErrorOf(dispid::GoOffBus), failure);
  EXPECT_EQ(device().calls.size(), 2u);
  EXPECT_EQ(device().memory[0xF93], 0);  // Init never reached the port direction
}

}  // namespace
}  // namespace vireo
