// cancomm_proxy.h: CANComm1 as the download program calls it: every member by its dispatch
// identifier, errors raised again as automation::Error with number, source and description.
#ifndef TESSEL_CORE_DOWNLOAD_CANCOMM_PROXY_H_
#define TESSEL_CORE_DOWNLOAD_CANCOMM_PROXY_H_

#include <cstdint>

#include "automation/dispatch_proxy.h"
#include "vireo/include/zantcan.h"

namespace tessel {

class CANCommProxy {
 public:
  explicit CANCommProxy(automation::Dispatch& control) : proxy_(control) {}

  int32_t CommPort() { return proxy_.Get(zantCAN::dispid::CommPort).ToInt32().ValueOrThrow(); }
  void SetCommPort(int32_t port) {
    proxy_.Put(zantCAN::dispid::CommPort, automation::Variant::Int32(port));
  }
  int32_t BitRate() { return proxy_.Get(zantCAN::dispid::BitRate).ToInt32().ValueOrThrow(); }
  void SetBitRate(int32_t rate) {
    proxy_.Put(zantCAN::dispid::BitRate, automation::Variant::Int32(rate));
  }

  void OpenComm() { proxy_.Call(zantCAN::dispid::OpenComm); }
  void CloseComm() { proxy_.Call(zantCAN::dispid::CloseComm); }
  // The mask and filter 0 with their defaults, passed as 16-bit values.
  void SetMask(int16_t mask) {
    proxy_.Call(zantCAN::dispid::SetMask, {automation::Variant::Int16(mask)});
  }
  void SetFilter(int16_t filter) {
    proxy_.Call(zantCAN::dispid::SetFilter, {automation::Variant::Int16(filter)});
  }
  // A mask or filter by its address, extended.
  void SetMaskAt(int32_t mask, int32_t address) {
    proxy_.Call(zantCAN::dispid::SetMask, {automation::Variant::Int32(mask),
                                           automation::Variant::Bool(true),
                                           automation::Variant::Int32(address)});
  }
  void SetFilterAt(int32_t filter, int32_t address) {
    proxy_.Call(zantCAN::dispid::SetFilter, {automation::Variant::Int32(filter),
                                             automation::Variant::Bool(true),
                                             automation::Variant::Int32(address)});
  }
  void SetBitRate(zantCAN::zantCANControl& timing) {
    CallWithRecord(zantCAN::dispid::SetBitRate, RecordOf(timing));
  }
  void Init(zantCAN::zantCANControl& timing) {
    CallWithRecord(zantCAN::dispid::Init, RecordOf(timing));
  }
  void GoOnBus() { proxy_.Call(zantCAN::dispid::GoOnBus); }
  void GoOffBus() { proxy_.Call(zantCAN::dispid::GoOffBus); }
  uint8_t GetStat() { return proxy_.Call(zantCAN::dispid::GetStat).ToByte().ValueOrThrow(); }
  // Transmit buffer 0, the default.
  int16_t IsPutMsgRdy() {
    return proxy_.Call(zantCAN::dispid::IsPutMsgRdy).ToBool().ValueOrThrow();
  }
  int16_t IsGetMsgRdy(int32_t buffer) {
    return proxy_.Call(zantCAN::dispid::IsGetMsgRdy, {automation::Variant::Int32(buffer)})
        .ToBool()
        .ValueOrThrow();
  }
  zantCAN::zantCANmsg GetMsg(int32_t buffer) {
    const automation::Variant message =
        proxy_.Call(zantCAN::dispid::GetMsg, {automation::Variant::Int32(buffer)});
    return *static_cast<const zantCAN::zantCANmsg*>(message.record()->data);
  }
  void PutMsg(zantCAN::zantCANmsg& message) {
    CallWithRecord(zantCAN::dispid::PutMsg, RecordOf(message));
  }

 private:
  static automation::Variant RecordOf(zantCAN::zantCANControl& r) {
    return automation::Variant::Record(
        automation::RecordRef::Of(zantCAN::kLayout_zantCANControl, &r));
  }
  static automation::Variant RecordOf(zantCAN::zantCANmsg& r) {
    return automation::Variant::Record(automation::RecordRef::Of(zantCAN::kLayout_zantCANmsg, &r));
  }
  void CallWithRecord(automation::DispId id, automation::Variant record) {
    proxy_.Call(id, {std::move(record)});
  }

  automation::DispatchProxy proxy_;
};

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_CANCOMM_PROXY_H_
