// cancomm.h: the CANComm control: the interface device's CAN module, reached through TALVEX.
//
// The control owns its five properties and the link handle PortHandle. Its methods raise errors
// (automation::Error, source "Vireo") that the member table hands to the caller; none is
// caught inside. An open link is closed only by CloseComm, never when the control goes away.
// Apartment-threaded: every call comes from the host's window thread.
#ifndef VIREO_CANCOMM_H_
#define VIREO_CANCOMM_H_

#include <cstdint>

#include "automation/control.h"
#include "vireo/include/zantcan.h"
#include "vireo/talvex_binding.h"

namespace vireo {

class CANComm : public automation::Control {
 public:
  // The control's fixed size, both ways, in twips.
  static constexpr int32_t kSizeTwips = 570;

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
  void SetEnabled(int16_t New_Enabled);
  int32_t BitRate() const { return BitRate_; }
  void SetBitRate(int32_t New_BitRate);
  int32_t CommPort() const { return CommPort_; }
  void SetCommPort(int32_t New_CommPort);
  int32_t MaxTimeOut() const { return MaxTimeOut_; }
  void SetMaxTimeOut(int32_t New_MaxTimeOut);
  int16_t MaxRetrys() const { return MaxRetrys_; }
  void SetMaxRetrys(int16_t New_MaxRetrys);
  int32_t PortHandle() const { return PortHandle_; }

  // The link.
  void OpenComm();
  void CloseComm();

  // Controls alive in this process, for the library's can-unload-now answer.
  static int LiveCount();

 private:
  Talvex& talvex_;
  int16_t MaxRetrys_ = 0;
  int32_t MaxTimeOut_ = 0;
  int32_t PortHandle_ = 0;
  int32_t BitRate_ = 0;
  int32_t CommPort_ = 0;  // zantSerialPort; any 32-bit value is kept
};

}  // namespace vireo

#endif  // VIREO_CANCOMM_H_
