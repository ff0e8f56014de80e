#include "vireo/cancomm.h"

#include <atomic>
#include <cerrno>
#include <string>

#include "talvex/talvex.h"
#include "vireo/errors.h"
#include "vireo/link_failure.h"
#include "vireo/memio.h"
#include "vireo/open_failure.h"

namespace vireo {
namespace {

using automation::Expected;
using automation::Variant;

std::atomic<int> live_controls{0};

// Property bag entries and their defaults.
constexpr std::string_view kEntryEnabled = CANComm::kPropertyNames[0];
constexpr std::string_view kEntryBitRate = CANComm::kPropertyNames[1];
constexpr std::string_view kEntryCommPort = CANComm::kPropertyNames[2];
constexpr std::string_view kEntryMaxTimeOut = CANComm::kPropertyNames[3];
constexpr std::string_view kEntryMaxRetrys = CANComm::kPropertyNames[4];
constexpr int32_t kDefaultBitRate = 57600;
constexpr int32_t kDefaultCommPort = zantCAN::zant_COM2;
constexpr int16_t kDefaultMaxTimeOut = 1000;
constexpr int16_t kDefaultMaxRetrys = 3;

}  // namespace

CANComm::CANComm(Talvex& talvex) : automation::Control(kAppTitle), talvex_(talvex) {
  ++live_controls;
}

CANComm::~CANComm() { --live_controls; }

int CANComm::LiveCount() { return live_controls.load(); }

Expected<void> CANComm::OnInitialize() noexcept {
  set_height_twips(kSizeTwips);
  set_width_twips(kSizeTwips);
  return {};
}

Expected<void> CANComm::OnResize() noexcept { return OnInitialize(); }

Expected<void> CANComm::OnInitProperties() noexcept {
  MaxRetrys_ = kDefaultMaxRetrys;
  BitRate_ = kDefaultBitRate;
  CommPort_ = kDefaultCommPort;
  PortHandle_ = -1;
  MaxTimeOut_ = kDefaultMaxTimeOut;
  return {};
}

Expected<void> CANComm::OnReadProperties(const automation::PropertyBag& bag) noexcept {
  // Straight into the fields: a load is no change to notify.
  const Expected<int16_t> enabled = bag.Read(kEntryEnabled, Variant::Bool(true)).ToBool();
  if (!enabled) return enabled.error();
  set_enabled(enabled.value() != 0);
  const Expected<int32_t> bit_rate =
      bag.Read(kEntryBitRate, Variant::Int32(kDefaultBitRate)).ToInt32();
  if (!bit_rate) return bit_rate.error();
  BitRate_ = bit_rate.value();
  const Expected<int32_t> port =
      bag.Read(kEntryCommPort, Variant::Int32(kDefaultCommPort)).ToInt32();
  if (!port) return port.error();
  CommPort_ = port.value();
  const Expected<int32_t> time_out =
      bag.Read(kEntryMaxTimeOut, Variant::Int16(kDefaultMaxTimeOut)).ToInt32();
  if (!time_out) return time_out.error();
  MaxTimeOut_ = time_out.value();
  const Expected<int16_t> retries =
      bag.Read(kEntryMaxRetrys, Variant::Int16(kDefaultMaxRetrys)).ToInt16();
  if (!retries) return retries.error();
  MaxRetrys_ = retries.value();
  return {};
}

Expected<void> CANComm::OnWriteProperties(automation::PropertyBag& bag) noexcept {
  bag.Write(kEntryEnabled, Variant::Bool(enabled()), Variant::Bool(true));
  bag.Write(kEntryBitRate, Variant::Int32(BitRate_), Variant::Int32(kDefaultBitRate));
  bag.Write(kEntryCommPort, Variant::Int32(CommPort_), Variant::Int32(kDefaultCommPort));
  bag.Write(kEntryMaxTimeOut, Variant::Int32(MaxTimeOut_), Variant::Int16(kDefaultMaxTimeOut));
  bag.Write(kEntryMaxRetrys, Variant::Int16(MaxRetrys_), Variant::Int16(kDefaultMaxRetrys));
  return {};
}

void CANComm::PutEnabled(int16_t New_Enabled) {
  set_enabled(New_Enabled != 0);
  NotifyPropertyChanged(kEntryEnabled);
}

void CANComm::PutBitRate(int32_t New_BitRate) {
  BitRate_ = New_BitRate;
  NotifyPropertyChanged(kEntryBitRate);
}

void CANComm::PutCommPort(int32_t New_CommPort) {
  CommPort_ = New_CommPort;
  NotifyPropertyChanged(kEntryCommPort);
}

void CANComm::PutMaxTimeOut(int32_t New_MaxTimeOut) {
  MaxTimeOut_ = New_MaxTimeOut;
  NotifyPropertyChanged(kEntryMaxTimeOut);
}

void CANComm::PutMaxRetrys(int16_t New_MaxRetrys) {
  MaxRetrys_ = New_MaxRetrys;
  NotifyPropertyChanged(kEntryMaxRetrys);
}

void CANComm::OpenComm() {
  // Whatever OpenNexo answers is kept; an earlier open handle is simply overwritten.
  const std::string port_name = "COM" + std::to_string(CommPort_);
  PortHandle_ = talvex_.OpenNexo(port_name, BitRate_, MaxTimeOut_);
  if (PortHandle_ <= 0) {
    const int system_error = errno;
    automation::Error error = VireoError(kErrFailedToOpenPort);
    error.reason = OpenFailureReason(port_name, BitRate_, MaxTimeOut_, PortHandle_, system_error);
    // A port another program holds is told apart, so that a host can try again later.
    error.cause = PortHandle_ == TALVEX_ERR_OPEN_FAILED && system_error == EBUSY
                      ? TALVEX_ERR_PORT_BUSY
                      : PortHandle_;
    throw error;
  }
}

void CANComm::CloseComm() {
  const int16_t result = talvex_.CloseNexo(PortHandle_);
  if (result > 0) return;
  automation::Error error = VireoError(kErrPortNotOpen);
  error.reason = CloseFailureReason("COM" + std::to_string(CommPort_), result);
  error.cause = result;
  throw error;
}

automation::ByteArray CANComm::ReadRegisters(int16_t address, uint8_t count) {
  automation::ByteArray data;
  const int16_t result = ReadDeviceMemory(talvex_, PortHandle_, MaxRetrys_, address, count, data);
  if (result <= 0) throw CommunicationFailure(result);
  return data;
}

void CANComm::WriteRegisters(int16_t address, uint8_t count, const automation::ByteArray& data) {
  const int16_t result = WriteDeviceMemory(talvex_, PortHandle_, MaxRetrys_, address, count, data);
  if (result <= 0) throw CommunicationFailure(result);
}

automation::Error CANComm::CommunicationFailure(int32_t result) const {
  automation::Error error = VireoError(kErrCommunicationFailure);
  error.reason =
      LinkFailureReason("COM" + std::to_string(CommPort_), BitRate_, MaxTimeOut_, result);
  error.cause = result;
  return error;
}

void CANComm::WriteRegister(int16_t address, uint8_t value) {
  WriteRegisters(address, 1, automation::ByteArray{value});
}

}  // namespace vireo
