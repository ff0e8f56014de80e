// CANComm: bit timing, I/O control and the bus mode, each one or two register writes.
#include "vireo/cancomm.h"
#include "vireo/registers.h"

namespace vireo {

// Every boolean counts when non-zero, and every other field is cut to its bit field, so that no
// value of the record raises an error.
void CANComm::SetBitRate(const zantCAN::zantCANControl& CANControl) {
  automation::ByteArray timing = automation::ByteArray::WithBounds(0, 3);
  timing[0] = static_cast<uint8_t>((CANControl.zant_SJW & 3) * 64 + (CANControl.zant_BRP & 63));
  timing[1] = static_cast<uint8_t>((CANControl.zant_SEG1PH & 7) * 8 + (CANControl.zant_PRSEG & 7));
  if (CANControl.zant_SEG2PHTS != 0) timing[1] += 128;
  if (CANControl.zant_SAM != 0) timing[1] += 64;
  timing[2] = static_cast<uint8_t>(CANControl.zant_SEG2PH & 7);
  if (CANControl.zant_WAKFIL != 0) timing[2] += 64;
  WriteRegisters(kBitTimingRegister1, 3, timing);
}

void CANComm::Init(const zantCAN::zantCANControl& CANControl) {
  uint8_t io = 0;
  if (CANControl.zant_CANCAP != 0) io += 0x10;
  if (CANControl.zant_ENDRHI != 0) io += 0x20;
  WriteRegister(kIoControlRegister, io);  // on failure the port direction stays as it was
  WriteRegister(kPortDirectionRegister, kPortDirection);
}

void CANComm::GoOnBus() { WriteRegister(kCanControlRegister, kModeOnBus); }

void CANComm::GoOffBus() {
  WriteRegister(kCanControlRegister, kModeOffBusFirst);
  WriteRegister(kCanControlRegister, kModeOffBusSecond);
}

uint8_t CANComm::GetStat() { return ReadRegisters(kStatusRegister, 1)[0]; }

}  // namespace vireo
