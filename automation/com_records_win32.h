// com_records_win32.h: the records of zantCAN between COM and the automation layer, for both
// sides of a call: the component's COM control takes them, a host's COM client passes them.
//
// COM passes a record as VT_RECORD: the record laid out as the type library describes it, with
// its record information. zantCANControl is laid out alike on both sides and passes as it is;
// zantCANmsg holds its data as a SAFEARRAY (with its lower bound) in COM and as a ByteArray
// here, so each side works on a copy for the call and the callee's changes (PutMsg resizes the
// data) go back into the caller's record after it. A record a method returns (GetMsg) is a new
// VT_RECORD made through the type library's record information, or fills the caller's record
// of a function-table call.
// Wine's RecordClear and RecordDestroy (and so VariantClear of a record) take a SAFEARRAY field
// for the array itself, where Windows frees the array it points to: nothing here calls them, and
// each SAFEARRAY is destroyed by hand.
#ifndef AUTOMATION_COM_RECORDS_WIN32_H_
#define AUTOMATION_COM_RECORDS_WIN32_H_

#include <oaidl.h>
#include <windows.h>

#include <deque>

#include "automation/variant.h"
#include "vireo/include/zantcan.h"

namespace automation {

// zantCANmsg as COM holds it.
struct ComCANmsg {
  LONG CANId;
  SHORT CANExtnd;
  SHORT CANRTR;
  BYTE CANDatLen;
  SAFEARRAY* CANData;
};

// The callee's side: the records of one call received.
class CallRecords {
 public:
  // `in` (a record of zantCAN, by value or through a variant by reference) as the component
  // takes it; false when `in` is no such record.
  bool Take(const VARIANT& in, Variant* out);
  // The caller's own records, as a function-table call passes them.
  Variant TakeMessage(ComCANmsg* caller);
  static Variant TakeControl(void* caller);
  // The component's changes back into the callers' records.
  void GiveBack();

 private:
  struct Message {
    ComCANmsg* caller;
    zantCAN::zantCANmsg copy;
  };
  std::deque<Message> messages_;
};

// The callee's side: a record the component returned, as a new VT_RECORD; `library` holds its
// type.
bool ReturnedRecord(const RecordRef& record, ITypeLib* library, VARIANT* out);
// The callee's side: a zantCANmsg the component returned, into `out`, whose fields hold nothing
// yet.
bool ReturnedMessage(const RecordRef& record, ComCANmsg* out);

// The caller's side: the record information of zantCAN's records from the registered type
// library, looked up once for the life of this object (each look-up reads the registry).
class RecordInfos {
 public:
  RecordInfos() = default;
  RecordInfos(const RecordInfos&) = delete;
  RecordInfos& operator=(const RecordInfos&) = delete;
  ~RecordInfos();

  // Null for another type, or when the type library is not registered.
  IRecordInfo* For(const Guid& type);

 private:
  IRecordInfo* message_ = nullptr;
  IRecordInfo* control_ = nullptr;
};

// The caller's side: the records of one call made, passed by reference (VT_RECORD | VT_BYREF)
// with their record information from `infos`, which outlives this object.
class PassedRecords {
 public:
  explicit PassedRecords(RecordInfos& infos) : infos_(infos) {}
  PassedRecords(const PassedRecords&) = delete;
  PassedRecords& operator=(const PassedRecords&) = delete;
  ~PassedRecords();

  // `record` (a record of zantCAN) as COM passes it; false for another type, or when the type
  // library is not registered.
  bool Pass(const RecordRef& record, VARIANT* out);
  // The callee's changes back into the caller's records.
  void TakeBack();

 private:
  struct Message {
    zantCAN::zantCANmsg* caller;
    ComCANmsg copy;
  };
  RecordInfos& infos_;
  std::deque<Message> messages_;
};

// The caller's side: the record a method returned (`in`, VT_RECORD), as a record the Variant
// owns. Takes the record's data and frees it, but for the record's own few bytes, which only
// RecordDestroy could free (see above); false when `in` is no record of zantCAN.
bool ResultRecord(VARIANT* in, Variant* out);

}  // namespace automation

#endif  // AUTOMATION_COM_RECORDS_WIN32_H_
