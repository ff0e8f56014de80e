// The function table of _CANComm. Each member hands its arguments, as the component takes
// them, to the component's own Invoke, the one that IDispatch::Invoke ends in: no member has a
// second implementation. Scalars passed by reference go by value, since no member changes them;
// a null pointer for an optional one leaves it out, so that it takes its default. An error is
// the HRESULT of its number (as a script sees it) with the thread's error information.
#include <windows.h>
#include <oleauto.h>

#include <array>
#include <cstddef>
#include <cstring>

#include "automation/com_error_win32.h"
#include "automation/com_records_win32.h"
#include "vireo/com_control_win32.h"

namespace vireo {
namespace {

using automation::CallRecords;
using automation::ComCANmsg;
using automation::InvokeKind;
using automation::ReturnedMessage;
using automation::Variant;
namespace dispid = zantCAN::dispid;

// Raise names this interface as the source of an error, and InterfaceSupportsErrorInfo accepts the
// same one, so a caller that asks first will go on to fetch the error information.
const IID& kIid = reinterpret_cast<const IID&>(zantCAN::kIID__CANComm);

// GetMsg and PutMsg reinterpret the caller's ::zantCANmsg as ComCANmsg, so a difference in size or
// in the place of CANData would make them read and write the wrong bytes. The control record
// passes as a bare pointer, so its size must agree too.
static_assert(sizeof(::zantCANmsg) == sizeof(ComCANmsg));
static_assert(offsetof(::zantCANmsg, CANData) == offsetof(ComCANmsg, CANData));
static_assert(sizeof(::zantCANControl) == sizeof(zantCAN::zantCANControl));

// An enumeration's value as it is: CommPort, for one, keeps any 32-bit value, which the
// enumeration's constants do not cover.
template <class E>
int32_t ValueOf(const E& value) {
  // The copy below fills `out` exactly; a type of another size would leave bytes unset or read
  // past the value.
  static_assert(sizeof(E) == sizeof(int32_t));
  int32_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

// A null pointer becomes a Missing variant instead of shortening the list, so later arguments keep
// their positions: SetFilter with a null CANExtended still has CANFilterAddr third.
template <class E>
Variant Optional(const E* value) {
  return value ? Variant::Int32(ValueOf(*value)) : Variant::Missing();
}

// Preferred over the template for a VARIANT_BOOL, which is two bytes wide and would fail the
// assertion in ValueOf.
Variant Optional(const VARIANT_BOOL* value) {
  return value ? Variant::Bool(*value != VARIANT_FALSE) : Variant::Missing();
}

// The error as the thread's error information; its HRESULT.
HRESULT Raise(const automation::Error& error) {
  return automation::RaiseError(error, kIid, nullptr);
}

// `*out` from a member's result, which has the member's declared type: the conversion holds.
template <class T, class Converted>
HRESULT Store(HRESULT called, const Converted& converted, T* out) {
  // The call's own error comes first: the result was converted before Store was entered, and after
  // a failed call that conversion means nothing. `*out` stays unwritten on both failing paths.
  if (FAILED(called)) return called;
  if (!converted) return E_UNEXPECTED;
  *out = static_cast<T>(converted.value());
  return S_OK;
}

}  // namespace

// The members' one way to the component. `args` are in declared order, unlike the reversed ones of
// DISPPARAMS, and `result` is null where the member returns nothing.
HRESULT ComControl::Forward(DISPID id, InvokeKind kind, std::span<Variant> args, Variant* result) {
  // A host that used neither InitNew nor Load gets the control initialised at its first call; if
  // that fails, the component is not invoked.
  if (const HRESULT placed = EnsurePlaced(); FAILED(placed)) return placed;
  automation::Error error;
  return control_->Invoke(id, kind, args, result, &error) ? S_OK : Raise(error);
}

HRESULT ComControl::InterfaceSupportsErrorInfo(REFIID iid) { return iid == kIid ? S_OK : S_FALSE; }

HRESULT ComControl::get_Enabled(VARIANT_BOOL* Enabled) {
  // Tested before Forward, so that a call with nowhere to put its result does not reach the
  // component; the other members with a result do likewise.
  if (!Enabled) return E_POINTER;
  Variant value;
  const HRESULT called = Forward(dispid::Enabled, InvokeKind::kPropertyGet, {}, &value);
  return Store(called, value.ToBool(), Enabled);
}

HRESULT ComControl::put_Enabled(VARIANT_BOOL New_Enabled) {
  // VARIANT_TRUE is -1, but a C caller may pass 1; the comparison makes both the same true.
  std::array args{Variant::Bool(New_Enabled != VARIANT_FALSE)};
  return Forward(dispid::Enabled, InvokeKind::kPropertyPut, args, nullptr);
}

HRESULT ComControl::get_BitRate(LONG* BitRate) {
  if (!BitRate) return E_POINTER;
  Variant value;
  const HRESULT called = Forward(dispid::BitRate, InvokeKind::kPropertyGet, {}, &value);
  return Store(called, value.ToInt32(), BitRate);
}

HRESULT ComControl::put_BitRate(LONG New_BitRate) {
  std::array args{Variant::Int32(New_BitRate)};
  return Forward(dispid::BitRate, InvokeKind::kPropertyPut, args, nullptr);
}

HRESULT ComControl::get_CommPort(zantSerialPort* CommPort) {
  if (!CommPort) return E_POINTER;
  Variant value;
  const HRESULT called = Forward(dispid::CommPort, InvokeKind::kPropertyGet, {}, &value);
  // Store would cast straight to the enumeration, which C++ does not define for values outside its
  // range, so the number lands in an int32_t and its bytes are copied. On failure `*CommPort` is
  // left alone.
  int32_t port = 0;
  const HRESULT stored = Store(called, value.ToInt32(), &port);
  if (SUCCEEDED(stored)) std::memcpy(CommPort, &port, sizeof port);  // see ValueOf
  return stored;
}

HRESULT ComControl::put_CommPort(zantSerialPort New_CommPort) {
  std::array args{Variant::Int32(ValueOf(New_CommPort))};
  return Forward(dispid::CommPort, InvokeKind::kPropertyPut, args, nullptr);
}

HRESULT ComControl::get_MaxTimeOut(LONG* MaxTimeOut) {
  if (!MaxTimeOut) return E_POINTER;
  Variant value;
  const HRESULT called = Forward(dispid::MaxTimeOut, InvokeKind::kPropertyGet, {}, &value);
  return Store(called, value.ToInt32(), MaxTimeOut);
}

HRESULT ComControl::put_MaxTimeOut(LONG New_MaxTimeOut) {
  std::array args{Variant::Int32(New_MaxTimeOut)};
  return Forward(dispid::MaxTimeOut, InvokeKind::kPropertyPut, args, nullptr);
}

HRESULT ComControl::get_MaxRetrys(short* MaxRetrys) {
  if (!MaxRetrys) return E_POINTER;
  Variant value;
  const HRESULT called = Forward(dispid::MaxRetrys, InvokeKind::kPropertyGet, {}, &value);
  return Store(called, value.ToInt16(), MaxRetrys);
}

HRESULT ComControl::put_MaxRetrys(short New_MaxRetrys) {
  std::array args{Variant::Int16(New_MaxRetrys)};
  return Forward(dispid::MaxRetrys, InvokeKind::kPropertyPut, args, nullptr);
}

HRESULT ComControl::SetFilter(LONG* CANFilter, VARIANT_BOOL* CANExtended,
                              zantCANFilters* CANFilterAddr) {
  // CANFilter comes by reference but is required, so null is an error, while the two after it may
  // be null.
  if (!CANFilter) return E_POINTER;
  std::array args{Variant::Int32(*CANFilter), Optional(CANExtended), Optional(CANFilterAddr)};
  return Forward(dispid::SetFilter, InvokeKind::kMethod, args, nullptr);
}

HRESULT ComControl::SetMask(LONG* CANMask, VARIANT_BOOL* CANExtended, zantCANMasks* CANMaskAddr) {
  if (!CANMask) return E_POINTER;
  std::array args{Variant::Int32(*CANMask), Optional(CANExtended), Optional(CANMaskAddr)};
  return Forward(dispid::SetMask, InvokeKind::kMethod, args, nullptr);
}

HRESULT ComControl::GetMsg(zantCANRxBuf* CANRxBuf, ::zantCANmsg* GetMsg) {
  if (!GetMsg) return E_POINTER;
  std::array args{Optional(CANRxBuf)};
  Variant value;
  if (const HRESULT called = Forward(dispid::GetMsg, InvokeKind::kMethod, args, &value);
      FAILED(called)) {
    return called;
  }
  // A result that is no record, or a record of another type, gives E_UNEXPECTED. ReturnedMessage
  // clears `*GetMsg` without freeing what it held, so the caller passes a record that owns no
  // array.
  const automation::RecordRef* record = value.record();
  return record && ReturnedMessage(*record, reinterpret_cast<ComCANmsg*>(GetMsg)) ? S_OK
                                                                                  : E_UNEXPECTED;
}

HRESULT ComControl::PutMsg(::zantCANmsg* CANPacket, zantCANTxBuf* CANTxBuf, short* PutMsg) {
  if (!CANPacket || !PutMsg) return E_POINTER;
  // Holds the copy of the message that the argument points to, so it has to outlive both Forward
  // and GiveBack.
  CallRecords records;
  std::array args{records.TakeMessage(reinterpret_cast<ComCANmsg*>(CANPacket)), Optional(CANTxBuf)};
  Variant value;
  const HRESULT called = Forward(dispid::PutMsg, InvokeKind::kMethod, args, &value);
  // As through IDispatch, the caller sees what the call changed, error or not.
  records.GiveBack();
  return Store(called, value.ToInt16(), PutMsg);
}

HRESULT ComControl::SetBitRate(::zantCANControl* CANControl) {
  if (!CANControl) return E_POINTER;
  // The argument points at the caller's own record, so whatever the component changes in it is
  // there at once and no GiveBack follows. Init does the same.
  std::array args{CallRecords::TakeControl(CANControl)};
  return Forward(dispid::SetBitRate, InvokeKind::kMethod, args, nullptr);
}

HRESULT ComControl::Init(::zantCANControl* CANControl) {
  if (!CANControl) return E_POINTER;
  std::array args{CallRecords::TakeControl(CANControl)};
  return Forward(dispid::Init, InvokeKind::kMethod, args, nullptr);
}

HRESULT ComControl::IsGetMsgRdy(zantCANRxBuf* CANRxBuf, VARIANT_BOOL* IsGetMsgRdy) {
  if (!IsGetMsgRdy) return E_POINTER;
  std::array args{Optional(CANRxBuf)};
  Variant value;
  const HRESULT called = Forward(dispid::IsGetMsgRdy, InvokeKind::kMethod, args, &value);
  return Store(called, value.ToBool(), IsGetMsgRdy);
}

HRESULT ComControl::IsPutMsgRdy(zantCANTxBuf* CANTxBuf, VARIANT_BOOL* IsPutMsgRdy) {
  if (!IsPutMsgRdy) return E_POINTER;
  std::array args{Optional(CANTxBuf)};
  Variant value;
  const HRESULT called = Forward(dispid::IsPutMsgRdy, InvokeKind::kMethod, args, &value);
  return Store(called, value.ToBool(), IsPutMsgRdy);
}

// With no result, only success or the error comes back, as in GoOffBus, OpenComm and CloseComm.
HRESULT ComControl::GoOnBus() { return Forward(dispid::GoOnBus, InvokeKind::kMethod, {}, nullptr); }

HRESULT ComControl::GoOffBus() {
  return Forward(dispid::GoOffBus, InvokeKind::kMethod, {}, nullptr);
}

HRESULT ComControl::GetStat(BYTE* GetStat) {
  if (!GetStat) return E_POINTER;
  Variant value;
  const HRESULT called = Forward(dispid::GetStat, InvokeKind::kMethod, {}, &value);
  return Store(called, value.ToByte(), GetStat);
}

HRESULT ComControl::OpenComm() {
  return Forward(dispid::OpenComm, InvokeKind::kMethod, {}, nullptr);
}

HRESULT ComControl::CloseComm() {
  return Forward(dispid::CloseComm, InvokeKind::kMethod, {}, nullptr);
}

}  // namespace vireo
