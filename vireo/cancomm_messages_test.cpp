// Filters, masks and messages through dispatch: the registers written and read, and the
// number of device requests, which is part of each method's contract.
#include <gtest/gtest.h>

#include "talvex/talvex.h"
#include "vireo/testing/component_folder.h"

namespace vireo {
namespace {

using automation::ByteArray;
using automation::Variant;
using testing::ByRef;
using testing::TalvexFunction;
using zantCAN::zantCANmsg;
namespace dispid = zantCAN::dispid;

constexpr auto kWrite = TalvexFunction::kWrite;
constexpr auto kRead = TalvexFunction::kRead;

// Drives the control through its dispatch proxy and compares the device requests this causes. The
// helpers build a message record and take one back out of a Variant.
class MessagesTest : public testing::PlacedControl {
 protected:
  zantCANmsg Message(int32_t id, int16_t extended, int16_t rtr, uint8_t length, ByteArray data) {
    zantCANmsg m;
    m.CANId = id;
    m.CANExtnd = extended;
    m.CANRTR = rtr;
    m.CANDatLen = length;
    m.CANData = std::move(data);
    return m;
  }
  // Returns a copy, because the record is reached through the local Variant, which is gone once
  // the helper returns.
  zantCANmsg GetMsg(std::vector<Variant> args = {}) {
    const Variant result = proxy().Call(dispid::GetMsg, std::move(args));
    EXPECT_EQ(result.record()->type, zantCAN::kRECID_zantCANmsg);
    return *static_cast<const zantCANmsg*>(result.record()->data);
  }
};

// The four bytes follow the identifier's kind. A standard id is shifted left by 5 over the first
// two bytes, so 0x123 becomes 0x2460. With the flag left out the id is taken as extended, which is
// why a plain 0 is written with 0x08 in its second byte.
TEST_F(MessagesTest, FilterAndMaskWriteFourBytesAtTheirAddress) {
  // As the download program calls them: a 16-bit 0 and every optional left out.
  proxy().Call(dispid::SetMask, {Variant::Int16(0)});
  proxy().Call(dispid::SetFilter, {Variant::Int16(0)});
  proxy().Call(dispid::SetFilter,
               {Variant::Int32(0x123), Variant::Bool(false), Variant::Int32(zantCAN::zant_Filt5)});
  // Extended: bits 28 to 21 give 0xC6; bits 20 to 18 (0xC0), the extended mark 0x08 and bits 17
  // and 16 (0x02) give 0xCA; the low sixteen bits follow as 0xF1 0x10.
  proxy().Call(dispid::SetMask, {Variant::Int32(0x18DAF110), Variant::Int16(1),
                                 Variant::Int32(zantCAN::zant_Mask1)});
  proxy().Call(dispid::SetFilter,
               {Variant::Int32(0x7FF), Variant::Bool(false), Variant::Int32(32767)});
  EXPECT_EQ(Accesses(), (std::vector<Access>{{kWrite, 3864, {0x00, 0x08, 0x00, 0x00}},
                                             {kWrite, 3840, {0x00, 0x08, 0x00, 0x00}},
                                             {kWrite, 3860, {0x24, 0x60, 0x00, 0x00}},
                                             {kWrite, 3868, {0xC6, 0xCA, 0xF1, 0x10}},
                                             {kWrite, 32767, {0xFF, 0xE0, 0x00, 0x00}}}));
}

TEST_F(MessagesTest, AddressesBeyondSixteenBitsOverflowBeforeAnyAccess) {
  // Lives outside the table because the PutMsg row refers to it by reference.
  zantCANmsg m = Message(1, 0, 0, 0, {});
  const std::pair<automation::DispId, std::vector<Variant>> calls[] = {
      {dispid::SetFilter, {Variant::Int32(0), Variant::Missing(), Variant::Int32(32768)}},
      {dispid::SetMask, {Variant::Int32(0), Variant::Missing(), Variant::Int32(-32769)}},
      {dispid::PutMsg, {ByRef(m), Variant::Int32(32767)}},  // its address + 1 does not fit
      {dispid::GetMsg, {Variant::Int32(32767)}},
      {dispid::IsPutMsgRdy, {Variant::Int32(40000)}},
      {dispid::IsGetMsgRdy, {Variant::Int32(-40000)}},
  };
  for (const auto& [id, args] : calls) {
    EXPECT_EQ(ErrorOf(id, args).number, automation::kErrOverflow) << id;
  }
  // Checked once after the loop: a request from any of the six calls would still be in the list.
  EXPECT_TRUE(device().calls.empty());
}

TEST_F(MessagesTest, PutMsgWritesTheImageThenRequestsTransmission) {
  struct Row {
    zantCANmsg message;
    std::vector<uint8_t> image;
  };
  // The fifth byte is the length, plus 0x40 for a remote frame: 2 becomes 0x42, and the 9s are not
  // sent, only two zeros. With length 0 the image ends after five bytes. Three data bytes with
  // length 8 are filled up with zeros.
  const Row rows[] = {
      {Message(0x123, 0, 0, 8, {1, 2, 3, 4, 5, 6, 7, 8}),
       {0x24, 0x60, 0x00, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}},
      {Message(0x123, 0, 0, 0, {9, 9}), {0x24, 0x60, 0x00, 0x00, 0x00}},
      {Message(0x18DAF110, -1, -1, 2, {9, 9}), {0xC6, 0xCA, 0xF1, 0x10, 0x42, 0, 0}},
      {Message(5, -1, 0, 8, {0xA, 0xB, 0xC}),
       {0x00, 0x08, 0x00, 0x05, 0x08, 0xA, 0xB, 0xC, 0, 0, 0, 0, 0}},
  };
  // Each row is copied because PutMsg replaces the data array of the record it is given, and the
  // table is const.
  for (Row row : rows) {
    device().calls.clear();
    EXPECT_EQ(proxy().Call(dispid::PutMsg, {ByRef(row.message)}), Variant::Int16(0));
    // With no buffer named, the control register is 3904 (0xF40) and the image starts one above
    // it. Comparing the whole list also proves the order and that nothing else was requested.
    EXPECT_EQ(Accesses(), (std::vector<Access>{{kWrite, 3905, row.image}, {kWrite, 3904, {0x08}}}));
  }
}

TEST_F(MessagesTest, PutMsgResizesTheCallersDataFirst) {
  // Twelve bytes are cut to indexes 0 to 8, so the 9 stays in the caller's array although a frame
  // carries at most eight.
  zantCANmsg twelve = Message(1, 0, 0, 8, ByteArray::WithBounds(0, 11));
  for (int i = 0; i < 12; ++i) twelve.CANData[i] = static_cast<uint8_t>(i + 1);
  proxy().Call(dispid::PutMsg, {ByRef(twelve), Variant::Int32(zantCAN::zant_TXB2)});
  EXPECT_EQ(twelve.CANData, (ByteArray{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(Accesses().back(), (Access{kWrite, 0xF20, {0x08}}));

  device().calls.clear();
  // Length 9 is refused, yet the one-byte array has already grown to nine elements, and the device
  // has seen nothing.
  zantCANmsg too_long = Message(1, 0, 0, 9, {7});
  EXPECT_EQ(ErrorOf(dispid::PutMsg, {ByRef(too_long)}),
            (automation::Error{5003, "Vireo", "CAN data length must not be greater than 8."}));
  EXPECT_EQ(too_long.CANData, (ByteArray{7, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(device().calls.empty());
}

TEST_F(MessagesTest, PutMsgWhoseImageWriteFailsRequestsNoTransmission) {
  zantCANmsg m = Message(1, 0, 0, 1, {1});
  // The image is the first request, so this failure hits it and the control register must stay at
  // 0.
  device().FailNextCall(TALVEX_ERR_TIMEOUT);
  EXPECT_EQ(ErrorOf(dispid::PutMsg, {ByRef(m)}).number, 5002);
  EXPECT_EQ(device().calls.size(), 1u);
  EXPECT_EQ(device().memory[0xF40], 0);
}

TEST_F(MessagesTest, GetMsgDecodesTheBufferAndReleasesIt) {
  struct Row {
    std::vector<uint8_t> image;
    int32_t id;
    int16_t extended, rtr;
    uint8_t length;
  };
  // 0x48 is the remote flag plus length 8. 0x0F is handed on as 15, with no upper limit. 0xFF 0xEB
  // 0xFF 0xFF has all 29 identifier bits set, with 0x08 marking it as extended.
  const Row rows[] = {
      {{0x24, 0x60, 0, 0, 0x48, 1, 2, 3, 4, 5, 6, 7, 8}, 0x123, 0, -1, 8},
      {{0xC6, 0xCA, 0xF1, 0x10, 0x0F, 1, 2, 3, 4, 5, 6, 7, 8}, 0x18DAF110, -1, 0, 15},
      {{0xFF, 0xEB, 0xFF, 0xFF, 0x02, 1, 2, 3, 4, 5, 6, 7, 8}, 0x1FFFFFFF, -1, 0, 2},
  };
  for (const Row& row : rows) {
    device().calls.clear();
    // Starts as full, so the 0 found at the end can only come from the release.
    device().memory[0xF50] = 0x80;
    std::copy(row.image.begin(), row.image.end(), device().memory.begin() + 0xF51);
    const zantCANmsg m = GetMsg({Variant::Int32(zantCAN::zant_RXB1)});
    EXPECT_EQ(m.CANId, row.id);
    EXPECT_EQ(m.CANExtnd, row.extended);
    EXPECT_EQ(m.CANRTR, row.rtr);
    EXPECT_EQ(m.CANDatLen, row.length);
    EXPECT_EQ(m.CANData, (ByteArray{1, 2, 3, 4, 5, 6, 7, 8, 0}));  // all eight, whatever the length
    // For a read, the byte list holds the number of registers asked for: 13 covers identifier,
    // length and eight data bytes in a single request.
    EXPECT_EQ(Accesses(), (std::vector<Access>{{kRead, 0xF51, {13}}, {kWrite, 0xF50, {0}}}));
    EXPECT_EQ(device().memory[0xF50], 0);
  }
}

TEST_F(MessagesTest, GetMsgFailures) {
  device().memory[0xF60] = 0x80;
  device().FailNextCall(TALVEX_ERR_DAMAGED);  // the read
  EXPECT_EQ(ErrorOf(dispid::GetMsg).number, 5002);
  EXPECT_EQ(device().calls.size(), 1u);  // no release

  device().calls.clear();
  // Index 1 is the second request counted from the cleared list, so the read succeeds and only the
  // release fails. The caller then gets the error and no record.
  device().scripted_results[1] = TALVEX_ERR_TIMEOUT;  // the release
  EXPECT_EQ(ErrorOf(dispid::GetMsg).number, 5002);
  EXPECT_EQ(device().calls.size(), 2u);
  EXPECT_EQ(device().memory[0xF60], 0x80);  // still holding the message
}

TEST_F(MessagesTest, ReadinessIsOneReadOfTheControlRegisterAndMinusOneForTrue) {
  struct Row {
    automation::DispId id;
    uint8_t control;
    bool ready;
  };
  // 0xF7 has every bit but 0x08 set and 0x7F every bit but 0x80, which shows that each method
  // looks at its one bit only.
  const Row rows[] = {
      {dispid::IsPutMsgRdy, 0x08, false}, {dispid::IsPutMsgRdy, 0x00, true},
      {dispid::IsPutMsgRdy, 0xF7, true},  {dispid::IsGetMsgRdy, 0x80, true},
      {dispid::IsGetMsgRdy, 0xFF, true},  {dispid::IsGetMsgRdy, 0x7F, false},
  };
  for (const Row& row : rows) {
    device().calls.clear();
    // The calls pass no argument, so the value has to be placed at each method's default buffer.
    const int32_t buffer =
        row.id == dispid::IsPutMsgRdy ? int32_t{zantCAN::zant_TXB0} : int32_t{zantCAN::zant_RXB0};
    device().memory[buffer] = row.control;
    const Variant ready = proxy().Call(row.id);
    EXPECT_EQ(ready, Variant::Bool(row.ready));
    EXPECT_EQ(ready.ToInt16().value(), row.ready ? -1 : 0);
    EXPECT_EQ(Accesses(), (std::vector<Access>{{kRead, buffer, {1}}}));
  }
  // A failed read raises an error; it must not pass for either answer.
  device().FailNextCall(TALVEX_ERR_PORT_LOST);
  EXPECT_EQ(ErrorOf(dispid::IsPutMsgRdy).number, 5002);
}

}  // namespace
}  // namespace vireo
