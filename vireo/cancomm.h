// cancomm.h: the CANComm control: the interface device's CAN module, reached through TALVEX.
//
// The control owns its five properties and the link handle PortHandle. Its methods raise errors
// (automation::Error, source "Vireo") that the member table hands to the caller; none is
// caught inside. An open link is closed only by CloseComm, never when the control goes away.
// Apartment-threaded: every call comes from the host's window thread.
#ifndef VIREO_CANCOMM_H_
#define VIREO_CANCOMM_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "automation/control.h"
#include "vireo/include/zantcan.h"
#include "vireo/talvex_binding.h"

namespace vireo {

class CANComm : public automation::Control {
 public:
  // The control's fixed size, both ways, in twips.
  static constexpr int32_t kSizeTwips = 570;
  // The property bag's entries, in the order WriteProperties writes and ReadProperties reads.
  static constexpr std::array<std::string_view, 5> kPropertyNames = {
      "Enabled", "BitRate", "CommPort", "MaxTimeOut", "MaxRetrys"};

  explicit CANComm(Talvex& talvex);
  ~CANComm() override;

  bool Invoke(automation::DispId id, automation::InvokeKind kind,
              std::span<automation::Variant> args, automation::Variant* result,
              automation::Error* error) noexcept override;

  automation::Expected<void> OnInitialize() noexcept override;
  automation::Expected<void> OnResize() noexcept override;
  automation::Expected<void> OnInitProperties() noexcept override;
  automation::Expected<void> OnReadProperties(const automation::PropertyBag& bag) noexcept override;
  automation::Expected<void> OnWriteProperties(automation::PropertyBag& bag) noexcept override;

  // Properties.
  int16_t Enabled() const { return enabled() ? automation::kTrue : automation::kFalse; }
  void PutEnabled(int16_t New_Enabled);
  int32_t BitRate() const { return BitRate_; }
  void PutBitRate(int32_t New_BitRate);
  int32_t CommPort() const { return CommPort_; }
  void PutCommPort(int32_t New_CommPort);
  int32_t MaxTimeOut() const { return MaxTimeOut_; }
  void PutMaxTimeOut(int32_t New_MaxTimeOut);
  int16_t MaxRetrys() const { return MaxRetrys_; }
  void PutMaxRetrys(int16_t New_MaxRetrys);
  int32_t PortHandle() const { return PortHandle_; }

  // The link.
  void OpenComm();
  void CloseComm();

  // Controller configuration.
  void SetBitRate(const zantCAN::zantCANControl& CANControl);
  void Init(const zantCAN::zantCANControl& CANControl);
  void GoOnBus();
  void GoOffBus();
  uint8_t GetStat();

  // Acceptance filters and masks.
  void SetFilter(int32_t CANFilter, int16_t CANExtended, int32_t CANFilterAddr);
  void SetMask(int32_t CANMask, int16_t CANExtended, int32_t CANMaskAddr);

  // Messages. PutMsg resizes CANPacket.CANData to indexes 0 to 8, also when it then fails.
  int16_t PutMsg(zantCAN::zantCANmsg& CANPacket, int32_t CANTxBuf);
  zantCAN::zantCANmsg GetMsg(int32_t CANRxBuf);
  int16_t IsPutMsgRdy(int32_t CANTxBuf);
  int16_t IsGetMsgRdy(int32_t CANRxBuf);

  // Controls alive in this process, for the library's can-unload-now answer.
  static int LiveCount();

 private:
  // Device access through MEMIO with PortHandle and MaxRetrys; a failed transfer raises 5002.
  automation::ByteArray ReadRegisters(int16_t address, uint8_t count);
  void WriteRegisters(int16_t address, uint8_t count, const automation::ByteArray& data);
  void WriteRegister(int16_t address, uint8_t value);
  // Error 5002 for the transfer's `result`, with the device, rate and time-out as its reason.
  automation::Error CommunicationFailure(int32_t result) const;
  // Packs the identifier and writes its four register bytes at `address`.
  void WriteIdentifier(int32_t id, int16_t extended, int32_t address);

  Talvex& talvex_;
  int16_t MaxRetrys_ = 0;
  int32_t MaxTimeOut_ = 0;
  int32_t PortHandle_ = 0;
  int32_t BitRate_ = 0;
  int32_t CommPort_ = 0;  // zantSerialPort; any 32-bit value is kept
};

}  // namespace vireo

#endif  // VIREO_CANCOMM_H_
