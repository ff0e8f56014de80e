/*
 * Carries zantCAN records through a COM call, on the receiving and on the calling side. A
 * zantCANControl crosses as a bare pointer, while a zantCANmsg is converted by ToCom or FromCom
 * into a copy kept in a deque next to a pointer to its original. Take or Pass comes before the
 * call and GiveBack or TakeBack after it, while the originals still exist, or the callee's changes
 * are lost. Returned messages go by their own functions, which hand ownership of the data to the
 * receiver.
 */
#include "automation/com_records_win32.h"

#include <oleauto.h>

#include <cstddef>

#include "automation/com_variant_win32.h"

namespace automation {
namespace {

// zantCANControl passes as COM lays it out.
static_assert(sizeof(zantCAN::zantCANControl) == 32);
// The size alone would not show a field that moved within the 32 bytes, so offsets are pinned too.
static_assert(offsetof(zantCAN::zantCANControl, zant_SEG1PH) == 12);
static_assert(offsetof(zantCAN::zantCANControl, zant_SEG2PH) == 24);
static_assert(offsetof(zantCAN::zantCANControl, zant_CANCAP) == 30);

bool Is(IRecordInfo* info, const Guid& type) {
  GUID guid{};
  return info && SUCCEEDED(info->GetGuid(&guid)) && guid == reinterpret_cast<const GUID&>(type);
}

// Replaces the data `out` holds, if any.
void ToCom(const zantCAN::zantCANmsg& message, ComCANmsg* out) {
  out->CANId = message.CANId;
  out->CANExtnd = message.CANExtnd;
  out->CANRTR = message.CANRTR;
  out->CANDatLen = message.CANDatLen;
  // The old array is freed here, so CANData must be null or a live array on entry: a fresh record
  // has to be zeroed first.
  if (out->CANData) SafeArrayDestroy(out->CANData);
  out->CANData = ToSafeArray(message.CANData);
}

// The bytes are copied; `message` still owns its array.
zantCAN::zantCANmsg FromCom(const ComCANmsg& message) {
  return {message.CANId, message.CANExtnd, message.CANRTR, message.CANDatLen,
          FromSafeArray(message.CANData)};
}

}  // namespace

bool CallRecords::Take(const VARIANT& in, Variant* out) {
  // A script's variable arrives as a reference to a variant, so one level is unwrapped before the
  // type is looked at.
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

Variant CallRecords::TakeMessage(ComCANmsg* caller) {
  // A deque, because its push_back leaves earlier elements where they are: the Variants already
  // handed out point at their copies.
  messages_.push_back({caller, FromCom(*caller)});
  return Variant::Record({zantCAN::kRECID_zantCANmsg, &messages_.back().copy, {}});
}

Variant CallRecords::TakeControl(void* caller) {
  return Variant::Record({zantCAN::kRECID_zantCANControl, caller, {}});
}

void CallRecords::GiveBack() {
  // A record passed twice in one call has two copies, and the later one wins.
  for (Message& m : messages_) ToCom(m.copy, m.caller);
}

bool ReturnedRecord(const RecordRef& record, ITypeLib* library, VARIANT* out) {
  if (!(record.type == zantCAN::kRECID_zantCANmsg)) return false;
  ITypeInfo* type = nullptr;
  if (FAILED(library->GetTypeInfoOfGuid(reinterpret_cast<const GUID&>(record.type), &type))) {
    return false;
  }
  IRecordInfo* info = nullptr;
  const HRESULT found = GetRecordInfoFromTypeInfo(type, &info);
  type->Release();
  if (FAILED(found)) return false;
  // ToCom reads CANData before it replaces it, and so relies on RecordCreate handing out an
  // initialised record.
  auto* message = static_cast<ComCANmsg*>(info->RecordCreate());
  if (!message) {
    info->Release();
    return false;
  }
  ToCom(*static_cast<const zantCAN::zantCANmsg*>(record.data), message);
  // `out` is first touched here, so a false answer leaves it as it was.
  VariantInit(out);
  V_VT(out) = VT_RECORD;
  V_RECORD(out) = message;
  V_RECORDINFO(out) = info;  // the variant keeps the reference
  return true;
}

bool ReturnedMessage(const RecordRef& record, ComCANmsg* out) {
  if (!(record.type == zantCAN::kRECID_zantCANmsg)) return false;
  *out = ComCANmsg{};
  ToCom(*static_cast<const zantCAN::zantCANmsg*>(record.data), out);
  return true;
}

RecordInfos::~RecordInfos() {
  for (IRecordInfo* info : {message_, control_}) {
    if (info) info->Release();
  }
}

IRecordInfo* RecordInfos::For(const Guid& type) {
  IRecordInfo** info = type == zantCAN::kRECID_zantCANmsg       ? &message_
                       : type == zantCAN::kRECID_zantCANControl ? &control_
                                                                : nullptr;
  // A look-up that failed leaves the slot null and is tried again next time. The pointer returned
  // is borrowed, with no reference added for the caller.
  if (info && !*info) {
    GetRecordInfoFromGuids(reinterpret_cast<const GUID&>(zantCAN::kLIBID_zantCAN),
                           zantCAN::kLibraryVersionMajor, zantCAN::kLibraryVersionMinor,
                           LOCALE_NEUTRAL, reinterpret_cast<const GUID&>(type), info);
  }
  return info ? *info : nullptr;
}

PassedRecords::~PassedRecords() {
  for (Message& m : messages_) {
    if (m.copy.CANData) SafeArrayDestroy(m.copy.CANData);
  }
}

bool PassedRecords::Pass(const RecordRef& record, VARIANT* out) {
  IRecordInfo* info = infos_.For(record.type);
  if (!info) return false;
  void* passed = record.data;
  if (record.type == zantCAN::kRECID_zantCANmsg) {
    auto* caller = static_cast<zantCAN::zantCANmsg*>(record.data);
    messages_.push_back({caller, ComCANmsg{}});
    ToCom(*caller, &messages_.back().copy);
    passed = &messages_.back().copy;
  }
  VariantInit(out);
  V_VT(out) = VT_RECORD | VT_BYREF;
  V_RECORD(out) = passed;
  // Borrowed as well: the variant holds no reference of its own and must not be used after
  // `infos_` ends.
  V_RECORDINFO(out) = info;
  return true;
}

void PassedRecords::TakeBack() {
  for (Message& m : messages_) *m.caller = FromCom(m.copy);
}

bool ResultRecord(VARIANT* in, Variant* out) {
  if (V_VT(in) != VT_RECORD || !V_RECORD(in) || !Is(V_RECORDINFO(in), zantCAN::kRECID_zantCANmsg)) {
    return false;
  }
  auto* message = static_cast<ComCANmsg*>(V_RECORD(in));
  *out = Variant::Record(RecordRef::Own(zantCAN::kRECID_zantCANmsg, FromCom(*message)));
  // The bytes are already copied into the Variant, so the array can go; the pointer is then
  // cleared so that nothing frees it twice.
  if (message->CANData) SafeArrayDestroy(message->CANData);
  message->CANData = nullptr;
  V_RECORDINFO(in)->Release();
  // VariantInit only forgets the record, where VariantClear would try to free it.
  VariantInit(in);
  return true;
}

}  // namespace automation
