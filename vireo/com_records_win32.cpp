/*
 * Carries the records of a call between the caller's COM memory and the component. On the way in,
 * Take recognises a record by its GUID; a message is copied into messages_, its SAFEARRAY becoming
 * a ByteArray, while a control record passes in place. GiveBack writes the message copies back, so
 * it must run after the call and while the callers' records still exist. On the way out,
 * ReturnedRecord and ReturnedMessage fill a COM record through the same ToCom.
 */
#include "vireo/com_records_win32.h"

#include <oleauto.h>

#include <algorithm>
#include <cstddef>

namespace vireo {
namespace {

// The component passes zantCANControl as COM lays it out.
static_assert(sizeof(zantCAN::zantCANControl) == 32);
// Size alone would not show two fields that had changed places.
static_assert(offsetof(zantCAN::zantCANControl, zant_SEG1PH) == 12);
static_assert(offsetof(zantCAN::zantCANControl, zant_SEG2PH) == 24);
static_assert(offsetof(zantCAN::zantCANControl, zant_CANCAP) == 30);

bool Is(IRecordInfo* info, const automation::Guid& type) {
  GUID guid{};
  return info && SUCCEEDED(info->GetGuid(&guid)) && guid == reinterpret_cast<const GUID&>(type);
}

// A null array, or one of several dimensions, reads as no bytes. The bounds are kept: 1 to 8 gives
// eight bytes starting at 1, which ToSafeArray restores.
automation::ByteArray FromSafeArray(SAFEARRAY* array) {
  if (!array || SafeArrayGetDim(array) != 1) return {};
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  automation::ByteArray bytes = automation::ByteArray::WithBounds(lower, upper);
  void* data = nullptr;
  if (bytes.size() > 0 && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    std::copy_n(static_cast<const uint8_t*>(data), bytes.size(), bytes.data());
    SafeArrayUnaccessData(array);
  }
  return bytes;
}

// A new SAFEARRAY of unsigned char with the bounds and bytes of `bytes`; null for none.
SAFEARRAY* ToSafeArray(const automation::ByteArray& bytes) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), bytes.lower()};
  SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
  void* data = nullptr;
  if (array && bytes.size() > 0 && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    std::copy_n(bytes.data(), bytes.size(), static_cast<uint8_t*>(data));
    SafeArrayUnaccessData(array);
  }
  return array;
}

void ToCom(const zantCAN::zantCANmsg& message, ComCANmsg* out) {
  out->CANId = message.CANId;
  out->CANExtnd = message.CANExtnd;
  out->CANRTR = message.CANRTR;
  out->CANDatLen = message.CANDatLen;
  // The record owns its old array, which goes before the replacement comes in, so `out->CANData`
  // must be null or a valid array on entry.
  if (out->CANData) SafeArrayDestroy(out->CANData);
  out->CANData = ToSafeArray(message.CANData);
}

}  // namespace

bool CallRecords::Take(const VARIANT& in, automation::Variant* out) {
  // Follows one variant reference without copying, so the record found is the caller's own.
  const VARIANT& v = V_VT(&in) == (VT_BYREF | VT_VARIANT) ? *V_VARIANTREF(&in) : in;
  if ((V_VT(&v) & ~VT_BYREF) != VT_RECORD || !V_RECORD(&v)) return false;
  IRecordInfo* info = V_RECORDINFO(&v);
  if (Is(info, zantCAN::kRECID_zantCANControl)) {
    *out = TakeControl(V_RECORD(&v));
    return true;
  }
  if (!Is(info, zantCAN::kRECID_zantCANmsg)) return false;
  *out = TakeMessage(static_cast<ComCANmsg*>(V_RECORD(&v)));
  return true;
}

automation::Variant CallRecords::TakeMessage(ComCANmsg* caller) {
  // A deque leaves its elements in place as it grows at the end, so the pointer to one message's
  // `copy` stays good when another is taken.
  messages_.push_back({caller,
                       {caller->CANId, caller->CANExtnd, caller->CANRTR, caller->CANDatLen,
                        FromSafeArray(caller->CANData)}});
  return automation::Variant::Record({zantCAN::kRECID_zantCANmsg, &messages_.back().copy, {}});
}

automation::Variant CallRecords::TakeControl(void* caller) {
  return automation::Variant::Record({zantCAN::kRECID_zantCANControl, caller, {}});
}

void CallRecords::GiveBack() {
  for (Message& m : messages_) ToCom(m.copy, m.caller);
}

bool ReturnedRecord(const automation::RecordRef& record, ITypeLib* library, VARIANT* out) {
  if (!(record.type == zantCAN::kRECID_zantCANmsg)) return false;
  ITypeInfo* type = nullptr;
  if (FAILED(library->GetTypeInfoOfGuid(reinterpret_cast<const GUID&>(record.type), &type))) {
    return false;
  }
  IRecordInfo* info = nullptr;
  const HRESULT found = GetRecordInfoFromTypeInfo(type, &info);
  type->Release();
  if (FAILED(found)) return false;
  auto* message = static_cast<ComCANmsg*>(info->RecordCreate());
  if (!message) {
    info->Release();
    return false;
  }
  ToCom(*static_cast<const zantCAN::zantCANmsg*>(record.data), message);
  // `out` is written only from here on: a false result leaves it untouched, and what it held
  // before is not freed.
  VariantInit(out);
  V_VT(out) = VT_RECORD;
  V_RECORD(out) = message;
  V_RECORDINFO(out) = info;  // the variant keeps the reference
  return true;
}

bool ReturnedMessage(const automation::RecordRef& record, ComCANmsg* out) {
  if (!(record.type == zantCAN::kRECID_zantCANmsg)) return false;
  *out = ComCANmsg{};
  ToCom(*static_cast<const zantCAN::zantCANmsg*>(record.data), out);
  return true;
}

}  // namespace vireo
