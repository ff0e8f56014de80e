// com_records_win32.h: the records of zantCAN between COM and the component.
//
// COM passes a record as VT_RECORD: the caller's record, laid out as the type library
// describes it, with its record information. zantCANControl is laid out alike on both sides and
// passes as it is; zantCANmsg holds its data as a SAFEARRAY (with its lower bound), so the
// component works on a copy for the call and the copy's changes (PutMsg resizes the data) go
// back into the caller's record after it. A record the component returns (GetMsg) becomes a
// new VT_RECORD made through the type library's record information, or fills the caller's
// record of a function-table call.
#ifndef VIREO_COM_RECORDS_WIN32_H_
#define VIREO_COM_RECORDS_WIN32_H_

#include <windows.h>
#include <oaidl.h>

#include <deque>

#include "automation/variant.h"
#include "vireo/include/zantcan.h"

namespace vireo {

// zantCANmsg as COM holds it.
struct ComCANmsg {
  LONG CANId;
  SHORT CANExtnd;
  SHORT CANRTR;
  BYTE CANDatLen;
  SAFEARRAY* CANData;
};

// The records of one call.
class CallRecords {
 public:
  // `in` (a record of zantCAN, by value or through a variant by reference) as the component
  // takes it; false when `in` is no such record.
  bool Take(const VARIANT& in, automation::Variant* out);
  // The caller's own records, as a function-table call passes them.
  automation::Variant TakeMessage(ComCANmsg* caller);
  static automation::Variant TakeControl(void* caller);
  // The component's changes back into the callers' records.
  void GiveBack();

 private:
  struct Message {
    ComCANmsg* caller;
    zantCAN::zantCANmsg copy;
  };
  std::deque<Message> messages_;
};

// A record the component returned, as a new VT_RECORD; `library` holds its type.
bool ReturnedRecord(const automation::RecordRef& record, ITypeLib* library, VARIANT* out);
// A zantCANmsg the component returned, into `out`, whose fields hold nothing yet.
bool ReturnedMessage(const automation::RecordRef& record, ComCANmsg* out);

}  // namespace vireo

#endif  // VIREO_COM_RECORDS_WIN32_H_
