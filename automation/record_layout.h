// record_layout.h: how a record is laid out in C++, for passing it where its memory is not
// shared as it is (a control in another component model, on Windows: com_records_win32.h).
//
// A layout gives the record's fields in order, each by the name its type library gives it, with
// its offset in the C++ struct and its kind, and makes new records of the type. In process the
// layer passes records as they are and needs no layout. A host declares the layouts of records
// it may get back from a method (a record a method returns is made there), once, before it calls
// the method; a layout lives for the life of the process.
#ifndef AUTOMATION_RECORD_LAYOUT_H_
#define AUTOMATION_RECORD_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "automation/guid.h"

namespace automation {

enum class FieldKind : uint8_t {
  kBool,  // 16 bits: True is -1
  kInt16,
  kInt32,
  kByte,
  kByteArray,  // automation::ByteArray
};

struct RecordField {
  const char* name;
  size_t offset;
  FieldKind kind;
};

struct RecordLayout {
  Guid type;
  size_t size;  // sizeof the record
  std::span<const RecordField> fields;
  std::shared_ptr<void> (*make)();  // a new record, each field as the struct initialises it
};

template <class R>
std::shared_ptr<void> MakeRecord() {
  return std::make_shared<R>();
}

// The layouts of records a host gets back from methods; a later one for a type replaces the
// earlier. Null for a type never declared.
void DeclareRecordLayouts(std::span<const RecordLayout* const> layouts);
const RecordLayout* DeclaredRecordLayout(const Guid& type);

}  // namespace automation

#endif  // AUTOMATION_RECORD_LAYOUT_H_
