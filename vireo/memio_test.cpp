#include "vireo/memio.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "automation/class_loader.h"
#include "vireo/testing/component_folder.h"

namespace vireo {
namespace {

using testing::RecordedCall;
using testing::TalvexFunction;

class MemioTest : public ::testing::Test {
 protected:
  MemioTest() : talvex_(folder_.path() + "/libtalvex.so") {}

  testing::RecordingState& device() { return folder_.talvex(); }

  testing::ComponentFolder folder_;
  Talvex talvex_;  // the real binding, pointed at the recording library
};

using Bytes = std::array<uint8_t, 12>;

TEST_F(MemioTest, RequestRecordsAreBuiltAfresh) {
  struct Row {
    bool write;
    int16_t retries;
    int16_t address;
    uint8_t count;
    Bytes request;
  };
  const Row rows[] = {
      {false,
       3,
       0xF74,
       1,
       {0x08, 0x01, 0x00, 0x00, 0x74, 0x0F, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00}},
      {true, 3, 0xF70, 3, {0x09, 0x03, 0x00, 0x00, 0x70, 0x0F, 0x00, 0x00, 0x01, 0x01, 0x03, 0x00}},
      {false,
       -1,
       0xF60,
       13,
       {0x08, 0x0D, 0x00, 0x00, 0x60, 0x0F, 0x00, 0x00, 0x01, 0x01, 0xFF, 0xFF}},
      // A negative address is sign-extended into all four bytes.
      {true, 0, -2, 1, {0x09, 0x01, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x00, 0x00}},
  };
  automation::ByteArray data = automation::ByteArray::WithBounds(0, 3);
  for (const Row& row : rows) {
    device().Reset();
    if (row.write) {
      WriteDeviceMemory(talvex_, 7, row.retries, row.address, row.count, data);
    } else {
      ReadDeviceMemory(talvex_, 7, row.retries, row.address, row.count, data);
    }
    ASSERT_EQ(device().calls.size(), 1u);
    EXPECT_EQ(device().calls[0].handle, 7);
    EXPECT_EQ(device().calls[0].request, row.request) << "address " << row.address;
  }
}

TEST_F(MemioTest, ReadReplacesTheArrayByTheWholeBufferWhateverTheResult) {
  device().memory[0xF60] = 0xAA;
  device().memory[0xF6C] = 0xBB;
  device().memory[0xF6D] = 0xCC;  // just past the count: not read
  automation::ByteArray data{9, 9};
  const uint8_t count = 13;
  EXPECT_GT(ReadDeviceMemory(talvex_, 1, 3, 0xF60, count, data), 0);
  EXPECT_EQ(count, 13);
  ASSERT_EQ(data.lower(), 0);
  ASSERT_EQ(data.upper(), 19);
  EXPECT_EQ(data[0], 0xAA);
  EXPECT_EQ(data[12], 0xBB);
  for (int i = 13; i <= 19; ++i) EXPECT_EQ(data[i], 0) << i;

  device().FailNextCall(TALVEX_ERR_TIMEOUT);
  automation::ByteArray failed{1, 2, 3};
  EXPECT_EQ(ReadDeviceMemory(talvex_, 1, 3, 0xF60, count, failed), TALVEX_ERR_TIMEOUT);
  EXPECT_EQ(failed, automation::ByteArray::WithBounds(0, 19));
}

TEST_F(MemioTest, WriteHandsOverACopyAndTheResultUnchanged) {
  automation::ByteArray data{0x44, 0xEA, 0x43, 0x99};
  EXPECT_EQ(WriteDeviceMemory(talvex_, 1, 3, 0xF70, 3, data), 1);
  EXPECT_EQ(device().calls.back().data, (std::vector<uint8_t>{0x44, 0xEA, 0x43}));
  EXPECT_EQ(device().memory[0xF73], 0);  // the fourth element is not written
  device().FailNextCall(TALVEX_ERR_DAMAGED);
  EXPECT_EQ(WriteDeviceMemory(talvex_, 1, 3, 0xF70, 3, data), TALVEX_ERR_DAMAGED);
}

TEST_F(MemioTest, WriteTakesItsBytesFromElement0WhateverTheLowerBound) {
  automation::ByteArray data =
      automation::ByteArray::FromVector({0xE1, 0xE2, 0x44, 0xEA, 0x43}, -2);
  EXPECT_EQ(WriteDeviceMemory(talvex_, 1, 3, 0xF70, 3, data), 1);
  EXPECT_EQ(device().calls.back().data, (std::vector<uint8_t>{0x44, 0xEA, 0x43}));
}

TEST_F(MemioTest, WriteRaisesASubscriptErrorBeforeTalvexForAnArrayWithoutTheBytes) {
  const automation::ByteArray arrays[] = {
      automation::ByteArray(),                  // empty
      automation::ByteArray::WithBounds(1, 5),  // no element 0
      automation::ByteArray{1, 2},              // fewer than the count
  };
  for (const auto& data : arrays) {
    try {
      WriteDeviceMemory(talvex_, 1, 3, 0xF6F, 3, data);
      ADD_FAILURE() << "no error";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number, automation::kErrSubscriptOutOfRange);
    }
  }
  EXPECT_TRUE(device().calls.empty());
}

}  // namespace
}  // namespace vireo
