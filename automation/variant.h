// variant.h: the automation layer's dynamically typed value.
//
// A Variant holds one value of the types hosts and components exchange, or refers to the
// caller's own storage of that type (by reference), so that a callee can see and change what
// the caller passed. Records are always held by reference to the host's record, or own the
// record a method returns. Conversions follow the classic automation rules: a number out of the
// target's range gives Overflow (6), text that is no number gives Type mismatch (13), a number
// with a fraction rounds half to even.
#ifndef AUTOMATION_VARIANT_H_
#define AUTOMATION_VARIANT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "automation/byte_array.h"
#include "automation/expected.h"
#include "automation/guid.h"
#include "automation/record_layout.h"

namespace automation {

enum class VarType : uint8_t {
  kEmpty,
  kMissing,  // an optional argument that was not given
  kBool,     // 16 bits: True is -1, False is 0
  kByte,
  kInt16,
  kInt32,
  kSingle,
  kString,
  kByteArray,
  kRecord,
};

// A record: its type identifier and the record itself. `owner` keeps a record that a method
// returned alive; it is empty when the record is the caller's own. `layout`, when the record has
// one, lets the record pass where memory is not shared as it is (record_layout.h).
struct RecordRef {
  Guid type;
  void* data = nullptr;
  std::shared_ptr<void> owner;
  const RecordLayout* layout = nullptr;

  // The caller's own record.
  static RecordRef Of(const RecordLayout& layout, void* record) {
    return RecordRef{layout.type, record, nullptr, &layout};
  }
  template <class R>
  static RecordRef Own(const RecordLayout& layout, R record) {
    auto owned = std::make_shared<R>(std::move(record));
    return RecordRef{layout.type, owned.get(), owned, &layout};
  }
  bool operator==(const RecordRef& other) const { return type == other.type && data == other.data; }
};

inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

class Variant {
 public:
  Variant() = default;  // empty

  static Variant Missing();
  static Variant Bool(bool value);
  static Variant Byte(uint8_t value);
  static Variant Int16(int16_t value);
  static Variant Int32(int32_t value);
  static Variant Single(float value);
  static Variant String(std::string value);
  static Variant Bytes(ByteArray value);
  static Variant Record(RecordRef record);

  // By reference: the Variant reads and writes the caller's storage, which must outlive it.
  static Variant RefBool(int16_t* target);
  static Variant RefByte(uint8_t* target);
  static Variant RefInt16(int16_t* target);
  static Variant RefInt32(int32_t* target);
  static Variant RefSingle(float* target);
  static Variant RefString(std::string* target);
  static Variant RefBytes(ByteArray* target);

  VarType type() const { return type_; }
  bool is_ref() const { return std::holds_alternative<void*>(value_); }
  bool is_missing() const { return type_ == VarType::kMissing; }

  // Conversions to each scalar type; a boolean comes back as -1 or 0.
  Expected<int16_t> ToBool() const;
  Expected<uint8_t> ToByte() const;
  Expected<int16_t> ToInt16() const;
  Expected<int32_t> ToInt32() const;
  Expected<float> ToSingle() const;
  Expected<std::string> ToString() const;
  // The value converted to `type` (a scalar type), held by value.
  Expected<Variant> ConvertTo(VarType type) const;

  // The byte array held or referred to; nullptr for any other type.
  ByteArray* bytes();
  const ByteArray* bytes() const;
  // The record held; nullptr for any other type.
  const RecordRef* record() const;

  // Stores `value`, converted to this Variant's type, into the referenced storage.
  Expected<void> Assign(const Variant& value);

  // Same type and value (after dereferencing); records compare by identity.
  bool operator==(const Variant& other) const;

 private:
  using Storage =
      std::variant<std::monostate, int32_t, float, std::string, ByteArray, RecordRef, void*>;
  Variant(VarType type, Storage value) : type_(type), value_(std::move(value)) {}

  // The value behind a reference, as a Variant held by value.
  Variant Deref() const;
  // The value as a double, for the numeric conversions; text is parsed.
  Expected<double> ToNumber() const;

  VarType type_ = VarType::kEmpty;
  Storage value_;
};

}  // namespace automation

#endif  // AUTOMATION_VARIANT_H_
