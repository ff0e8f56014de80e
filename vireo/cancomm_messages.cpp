// CANComm: acceptance filters and masks, and single messages through the module's buffers.
#include "vireo/can_id.h"
#include "vireo/cancomm.h"
#include "vireo/errors.h"
#include "vireo/registers.h"

namespace vireo {
namespace {

// A buffer or filter address as the 16-bit register address it must be.
int16_t RegisterAddress(int64_t address) {
  // Anything outside -32768 to 32767 is refused, not wrapped: 32768 would otherwise turn into
  // register -32768.
  if (address < INT16_MIN || address > INT16_MAX) throw automation::Overflow();
  return static_cast<int16_t>(address);
}

constexpr int32_t kMaxDataLength = 8;
constexpr int32_t kDataArrayUpper = 8;  // a record's CANData has indexes 0 to 8

}  // namespace

// Filters and masks share the identifier encoding of messages, so a record with only its id and
// frame kind set is packed and four bytes go out.
void CANComm::WriteIdentifier(int32_t id, int16_t extended, int32_t address) {
  zantCAN::zantCANmsg record;
  record.CANId = id;
  record.CANExtnd = extended;
  const automation::ByteArray packed = PackCANId(record);
  WriteRegisters(RegisterAddress(address), 4, packed);
}

void CANComm::SetFilter(int32_t CANFilter, int16_t CANExtended, int32_t CANFilterAddr) {
  WriteIdentifier(CANFilter, CANExtended, CANFilterAddr);
}

void CANComm::SetMask(int32_t CANMask, int16_t CANExtended, int32_t CANMaskAddr) {
  WriteIdentifier(CANMask, CANExtended, CANMaskAddr);
}

int16_t CANComm::PutMsg(zantCAN::zantCANmsg& CANPacket, int32_t CANTxBuf) {
  // The caller's array becomes exactly indexes 0 to 8 first, whatever follows.
  automation::ByteArray data = automation::ByteArray::WithBounds(0, kDataArrayUpper);
  // Copies by index, not by position: data with indexes 1 and 2 leaves element 0 at zero, and
  // indexes above 8 are dropped.
  for (int32_t i = 0; i <= kDataArrayUpper; ++i) {
    if (CANPacket.CANData.HasIndex(i)) data[i] = CANPacket.CANData[i];
  }
  // Stored before the length check, so the caller's record holds the resized array even when the
  // call is refused.
  CANPacket.CANData = std::move(data);
  if (CANPacket.CANDatLen > kMaxDataLength) throw VireoError(kErrDataLengthTooLong);
  // The sum is made in 64 bits so that the largest CANTxBuf cannot overflow. Both addresses are
  // checked before the first write, so a bad one leaves the device untouched.
  const int16_t image_address = RegisterAddress(int64_t{CANTxBuf} + 1);
  const int16_t control_address = RegisterAddress(CANTxBuf);

  automation::ByteArray image = PackCANId(CANPacket);
  image.RedimPreserve(kImageSize - 1);
  image[kImageLengthByte] = CANPacket.CANDatLen;
  if (CANPacket.CANRTR != 0) {
    image[kImageLengthByte] += kRemoteFlag;  // a remote frame carries no data bytes
  } else {
    for (int32_t i = 0; i < CANPacket.CANDatLen; ++i) {
      image[kImageDataByte + i] = CANPacket.CANData[i];
    }
  }
  // Sends the identifier, the length byte and as many bytes as the length says, for a remote frame
  // too, whose data bytes stay zero.
  WriteRegisters(image_address, static_cast<uint8_t>(CANPacket.CANDatLen + kImageDataByte), image);
  // Must come last: if the image write throws, no half-written message is sent.
  WriteRegister(control_address, kTransmitPending);  // requests transmission
  return 0;
}

zantCAN::zantCANmsg CANComm::GetMsg(int32_t CANRxBuf) {
  const int16_t image_address = RegisterAddress(int64_t{CANRxBuf} + 1);
  const int16_t control_address = RegisterAddress(CANRxBuf);
  const automation::ByteArray image = ReadRegisters(image_address, kImageSize);
  zantCAN::zantCANmsg record = UnpackCANId(image);
  record.CANData = automation::ByteArray::WithBounds(0, kDataArrayUpper);
  for (int32_t i = 0; i < kMaxDataLength; ++i) record.CANData[i] = image[kImageDataByte + i];
  // Only masked, not limited to 8: a length byte of 0x0F gives 15.
  record.CANDatLen = image[kImageLengthByte] & kLengthMask;
  record.CANRTR = (image[kImageLengthByte] & kRemoteFlag) ? automation::kTrue : automation::kFalse;
  WriteRegister(control_address, 0);  // releases the buffer; no record if this fails
  return record;
}

int16_t CANComm::IsPutMsgRdy(int32_t CANTxBuf) {
  const uint8_t control = ReadRegisters(RegisterAddress(CANTxBuf), 1)[0];
  // Only the pending bit counts; the buffer is ready when it is clear, whatever the other bits
  // hold.
  return (control & kTransmitPending) ? automation::kFalse : automation::kTrue;
}

int16_t CANComm::IsGetMsgRdy(int32_t CANRxBuf) {
  const uint8_t control = ReadRegisters(RegisterAddress(CANRxBuf), 1)[0];
  return (control & kReceiveFull) ? automation::kTrue : automation::kFalse;
}

}  // namespace vireo
