// com_records_win32.h: records between COM and the automation layer, for both sides of a call:
// a component's COM control takes them, a host's COM client passes them.
//
// COM passes a record as VT_RECORD: the record laid out as its type library describes it, with
// its record information. A ComRecordType matches a record's layout (record_layout.h) to that
// description field by field, by name. A record whose fields lie where COM has them passes as it
// is; any other (a byte array is a SAFEARRAY in COM, with its lower bound) is copied for the call
// and the callee's changes (a resized array) go back into the caller's record after it, whether
// the call succeeded or not. A record a method returns is a new VT_RECORD made through the
// record information, or fills the caller's record of a function-table call.
// Wine's RecordClear and RecordDestroy (and so VariantClear of a record) take a SAFEARRAY field
// for the array itself, where Windows frees the array it points to: nothing here calls them, and
// each SAFEARRAY is destroyed by hand.
#ifndef AUTOMATION_COM_RECORDS_WIN32_H_
#define AUTOMATION_COM_RECORDS_WIN32_H_

#include <oaidl.h>
#include <windows.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "automation/record_layout.h"
#include "automation/variant.h"

namespace automation {

// One record type: the layer's layout and COM's.
class ComRecordType {
 public:
  // From `type`, the type library's description of layout.type; null when it lacks a field of
  // the layout or has it of another size.
  static std::unique_ptr<ComRecordType> Make(const RecordLayout& layout, ITypeInfo* type);
  ~ComRecordType();
  ComRecordType(const ComRecordType&) = delete;
  ComRecordType& operator=(const ComRecordType&) = delete;

  const RecordLayout& layout() const { return layout_; }
  IRecordInfo* info() const { return info_; }
  // The record passes as it is: every field where COM has it, and nothing else.
  bool plain() const { return plain_; }

  size_t com_size() const { return com_size_; }
  // A record in COM's layout, its fields zero, its arrays none.
  std::unique_ptr<std::byte[]> NewCom() const;
  // `record`'s fields into `com`, replacing the arrays it holds.
  void ToCom(const void* record, void* com) const;
  void FromCom(const void* com, void* record) const;
  void DestroyArrays(void* com) const;

 private:
  ComRecordType(const RecordLayout& layout, IRecordInfo* info) : layout_(layout), info_(info) {}

  const RecordLayout& layout_;
  IRecordInfo* info_;
  size_t com_size_ = 0;
  std::vector<size_t> com_offsets_;  // of layout_.fields, in order
  bool plain_ = false;
};

// The record types of one type library, each made at its first use; the library's own
// reference is taken.
class ComRecordTypes {
 public:
  explicit ComRecordTypes(ITypeLib* library) : library_(library) {}
  ~ComRecordTypes();
  ComRecordTypes(const ComRecordTypes&) = delete;
  ComRecordTypes& operator=(const ComRecordTypes&) = delete;

  // Null when the library (or no library) describes no such record.
  const ComRecordType* For(const RecordLayout& layout);

 private:
  struct Made {
    Guid type;
    std::unique_ptr<ComRecordType> made;  // null: looked for and not found
  };
  ITypeLib* library_;
  std::vector<Made> made_;
};

// The type of the record `in` holds (by value, by reference or through a variant by
// reference); false when it holds none.
bool RecordTypeOf(const VARIANT& in, Guid* type);

// The callee's side: the records of one call received.
class CallRecords {
 public:
  // `in`, a record of `type`, as the component takes it; false when `in` holds no record.
  bool Take(const VARIANT& in, const ComRecordType& type, Variant* out);
  // The caller's record in COM's layout, as a function-table call passes it.
  Variant TakeCom(void* caller, const ComRecordType& type);
  // The component's changes back into the callers' records.
  void GiveBack();

 private:
  struct Copy {
    void* caller;
    const ComRecordType& type;
    std::shared_ptr<void> copy;
  };
  std::deque<Copy> copies_;
};

// The callee's side: a record the component returned, as a new VT_RECORD.
bool ReturnedRecord(const RecordRef& record, const ComRecordType& type, VARIANT* out);
// The callee's side: a record the component returned, into `out` (COM's layout), whose fields
// hold nothing yet.
bool ReturnedInto(const RecordRef& record, const ComRecordType& type, void* out);

// The caller's side: the records of one call made, passed by reference (VT_RECORD | VT_BYREF)
// with their record information from `types`, which outlives this object.
class PassedRecords {
 public:
  explicit PassedRecords(ComRecordTypes& types) : types_(types) {}
  PassedRecords(const PassedRecords&) = delete;
  PassedRecords& operator=(const PassedRecords&) = delete;
  ~PassedRecords();

  // `record` as COM passes it; false when it has no layout or the type library does not
  // describe it.
  bool Pass(const RecordRef& record, VARIANT* out);
  // The callee's changes back into the caller's records.
  void TakeBack();

 private:
  struct Copy {
    void* caller;
    const ComRecordType& type;
    std::unique_ptr<std::byte[]> com;
  };
  ComRecordTypes& types_;
  std::deque<Copy> copies_;
};

// The caller's side: the record of `type` a method returned (`in`, VT_RECORD), as a record the
// Variant owns. Takes the record's data and frees it, but for the record's own few bytes, which
// only RecordDestroy could free (see above); false when `in` holds no record of that type.
bool ResultRecord(VARIANT* in, const ComRecordType& type, Variant* out);

}  // namespace automation

#endif  // AUTOMATION_COM_RECORDS_WIN32_H_
