/*
 * Implements Variant as a type tag beside a storage slot that holds either the value or an untyped
 * pointer to the caller's variable. Reads go through Deref, which copies the target into a Variant
 * held by value, so the conversions handle only values. Numeric conversions pass through one
 * double from ToNumber and are then rounded and range-checked for their target. Assign runs the
 * other way: it converts to its own type first and then writes through the pointer. Errors travel
 * back as Expected results.
 */
#include "automation/variant.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace automation {
namespace {

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return i == a.size() && b[i] == '\0';
}

// Decimal text with optional sign, fraction and exponent, or &H / &O followed by digits.
Expected<double> ParseNumber(const std::string& raw) {
  const std::string text = Trim(raw);
  // A bare "&H" is too short for this branch and is refused further down, since '&' is no digit.
  if (text.size() > 2 && text[0] == '&' &&
      (text[1] == 'H' || text[1] == 'h' || text[1] == 'O' || text[1] == 'o')) {
    const int base = (text[1] == 'H' || text[1] == 'h') ? 16 : 8;
    // Digits only: strtoull alone would also take a sign, blanks and a 0x prefix.
    for (size_t i = 2; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (base == 16 ? !std::isxdigit(c) : (c < '0' || c > '7')) return TypeMismatch();
    }
    // strtoull sets errno on overflow but never clears it, so an old ERANGE would otherwise look
    // like a failure here.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str() + 2, nullptr, base);
    if (errno == ERANGE || value > 0xFFFFFFFFull) return Overflow();
    // Hexadecimal literals up to 16 bits are Integers and above that Longs, both signed.
    if (value <= 0xFFFF) return static_cast<double>(static_cast<int16_t>(value));
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(value)));
  }
  if (text.empty()) return TypeMismatch();
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  // Set by a digit on either side of the point, so "5." and ".5" pass while "." and "-" do not.
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  }
  if (!digits) return TypeMismatch();
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent needs at least one digit: "1e" and "1e+" are refused, not read as 1.
    if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
      return TypeMismatch();
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  }
  // Anything left over, as in "12abc", makes the whole text no number.
  if (i != text.size()) return TypeMismatch();
  // The scan above has let through decimal forms only, so strtod never sees the "inf", "nan" or 0x
  // spellings it would accept. Text such as "1e999" comes back infinite and is an overflow.
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return Overflow();
  return value;
}

// Rounds half to even, then checks the target's range.
template <class Int>
Expected<Int> ToInteger(const Expected<double>& number) {
  if (!number) return number.error();
  // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range
  // check, so for a Byte 255.4 fits as 255 while 255.5 becomes 256 and overflows.
  const double rounded = std::nearbyint(number.value());
  // Written as a negated "in range" so that a NaN, for which both comparisons are false, is
  // refused before the cast.
  if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<Int>::max()))) {
    return Overflow();
  }
  return static_cast<Int>(rounded);
}

}  // namespace

Variant Variant::Missing() { return Variant(VarType::kMissing, std::monostate{}); }
// Bool, Byte, Int16 and Int32 share the int32_t slot; only the type tag tells them apart.
Variant Variant::Bool(bool value) { return Variant(VarType::kBool, value ? kTrue : kFalse); }
Variant Variant::Byte(uint8_t value) { return Variant(VarType::kByte, int32_t{value}); }
Variant Variant::Int16(int16_t value) { return Variant(VarType::kInt16, int32_t{value}); }
Variant Variant::Int32(int32_t value) { return Variant(VarType::kInt32, value); }
Variant Variant::Single(float value) { return Variant(VarType::kSingle, value); }
Variant Variant::String(std::string value) { return Variant(VarType::kString, std::move(value)); }
Variant Variant::Bytes(ByteArray value) { return Variant(VarType::kByteArray, std::move(value)); }
Variant Variant::Record(RecordRef record) { return Variant(VarType::kRecord, std::move(record)); }

// The storage keeps a bare void*, so the tag given here is the sole record of what the pointer
// points to. Deref and Assign cast by it, and a wrong pairing would read or write the wrong width.
Variant Variant::RefBool(int16_t* target) { return Variant(VarType::kBool, target); }
Variant Variant::RefByte(uint8_t* target) { return Variant(VarType::kByte, target); }
Variant Variant::RefInt16(int16_t* target) { return Variant(VarType::kInt16, target); }
Variant Variant::RefInt32(int32_t* target) { return Variant(VarType::kInt32, target); }
Variant Variant::RefSingle(float* target) { return Variant(VarType::kSingle, target); }
Variant Variant::RefString(std::string* target) { return Variant(VarType::kString, target); }
Variant Variant::RefBytes(ByteArray* target) { return Variant(VarType::kByteArray, target); }

Variant Variant::Deref() const {
  if (!is_ref()) return *this;
  void* p = std::get<void*>(value_);
  switch (type_) {
    case VarType::kBool:
      // Keeps the caller's 16 bits as they are, where Bool() would turn any true value into -1.
      return Variant(type_, int32_t{*static_cast<int16_t*>(p)});
    case VarType::kByte:
      return Byte(*static_cast<uint8_t*>(p));
    case VarType::kInt16:
      return Int16(*static_cast<int16_t*>(p));
    case VarType::kInt32:
      return Int32(*static_cast<int32_t*>(p));
    case VarType::kSingle:
      return Single(*static_cast<float*>(p));
    case VarType::kString:
      return String(*static_cast<std::string*>(p));
    case VarType::kByteArray:
      return Bytes(*static_cast<ByteArray*>(p));
    default:
      return Variant();
  }
}

Expected<double> Variant::ToNumber() const {
  if (is_ref()) return Deref().ToNumber();
  switch (type_) {
    case VarType::kEmpty:
      // An empty Variant counts as 0 here and as an empty string in ToString, while a missing
      // argument is an error in both.
      return 0.0;
    case VarType::kMissing:
      return ArgumentNotOptional();
    case VarType::kBool:
    case VarType::kByte:
    case VarType::kInt16:
    case VarType::kInt32:
      return static_cast<double>(std::get<int32_t>(value_));
    case VarType::kSingle:
      return static_cast<double>(std::get<float>(value_));
    case VarType::kString:
      return ParseNumber(std::get<std::string>(value_));
    case VarType::kByteArray:
    case VarType::kRecord:
      break;
  }
  return TypeMismatch();
}

Expected<int16_t> Variant::ToBool() const {
  if (is_ref()) return Deref().ToBool();
  if (type_ == VarType::kString) {
    // The words are tried before the number, so " true " and "-1" both give True, and other text
    // fails as ToNumber decides.
    const std::string text = Trim(std::get<std::string>(value_));
    if (EqualsIgnoringCase(text, "True")) return kTrue;
    if (EqualsIgnoringCase(text, "False")) return kFalse;
  }
  const Expected<double> number = ToNumber();
  if (!number) return number.error();
  // No rounding takes place, so 0.4 is True although ToInt16 would make it 0.
  return number.value() != 0 ? kTrue : kFalse;
}

Expected<uint8_t> Variant::ToByte() const { return ToInteger<uint8_t>(ToNumber()); }
Expected<int16_t> Variant::ToInt16() const { return ToInteger<int16_t>(ToNumber()); }
Expected<int32_t> Variant::ToInt32() const { return ToInteger<int32_t>(ToNumber()); }

Expected<float> Variant::ToSingle() const {
  const Expected<double> number = ToNumber();
  if (!number) return number.error();
  // A value just above the largest Single still rounds to it; only from halfway to the next
  // power of two on does it round to infinity.
  constexpr double kSingleOverflow = 0x1.ffffffp127;
  // The test is made on the double, before the cast could give infinity. A NaN fails the
  // comparison and passes through.
  if (std::fabs(number.value()) >= kSingleOverflow) return Overflow();
  return static_cast<float>(number.value());
}

Expected<std::string> Variant::ToString() const {
  if (is_ref()) return Deref().ToString();
  switch (type_) {
    case VarType::kEmpty:
      return std::string();
    case VarType::kMissing:
      return ArgumentNotOptional();
    case VarType::kBool:
      return std::string(std::get<int32_t>(value_) != 0 ? "True" : "False");
    case VarType::kByte:
    case VarType::kInt16:
    case VarType::kInt32:
      return std::to_string(std::get<int32_t>(value_));
    case VarType::kSingle: {
      char text[32];
      // Seven digits show 0.1f as 0.1, but cannot tell every Single apart: the next one above 1
      // prints as 1.
      std::snprintf(text, sizeof text, "%.7g", static_cast<double>(std::get<float>(value_)));
      return std::string(text);
    }
    case VarType::kString:
      return std::get<std::string>(value_);
    case VarType::kByteArray:
    case VarType::kRecord:
      break;
  }
  return TypeMismatch();
}

namespace {

// The converted value held by a new Variant, or the conversion's error.
template <class T, class Make>
Expected<Variant> Held(Expected<T> converted, Make make) {
  if (!converted) return converted.error();
  return make(std::move(converted).value());
}

}  // namespace

Expected<Variant> Variant::ConvertTo(VarType type) const {
  switch (type) {
    case VarType::kBool:
      // ToBool gives -1 or 0, while the factory takes a bool, hence the small adapter.
      return Held(ToBool(), [](int16_t v) { return Bool(v != 0); });
    case VarType::kByte:
      return Held(ToByte(), Byte);
    case VarType::kInt16:
      return Held(ToInt16(), Int16);
    case VarType::kInt32:
      return Held(ToInt32(), Int32);
    case VarType::kSingle:
      return Held(ToSingle(), Single);
    case VarType::kString:
      return Held(ToString(), String);
    case VarType::kByteArray:
      // Copies the array, even one held by reference, so the result doesn't share the caller's
      // bytes. No other type converts to a byte array.
      if (const ByteArray* a = bytes()) return Bytes(*a);
      return TypeMismatch();
    case VarType::kEmpty:
      // Every value converts to empty, a missing one included; the value is simply dropped.
      return Variant();
    case VarType::kMissing:
    case VarType::kRecord:
      break;
  }
  return TypeMismatch();
}

ByteArray* Variant::bytes() {
  if (type_ != VarType::kByteArray) return nullptr;
  if (is_ref()) return static_cast<ByteArray*>(std::get<void*>(value_));
  return &std::get<ByteArray>(value_);
}

// The cast only lets both overloads share one body, which changes nothing; the result is const
// again for the caller.
const ByteArray* Variant::bytes() const { return const_cast<Variant*>(this)->bytes(); }

const RecordRef* Variant::record() const {
  // Needs no reference case, since no factory makes a by-reference Variant tagged as a record.
  return type_ == VarType::kRecord ? &std::get<RecordRef>(value_) : nullptr;
}

Expected<void> Variant::Assign(const Variant& value) {
  // Converting first means a failure leaves the target untouched. The result is a separate value,
  // so assigning from a Variant that refers to the same storage also works.
  Expected<Variant> converted = value.ConvertTo(type_);
  if (!converted) return converted.error();
  // A Variant held by value is replaced whole, yet keeps its type, because the conversion was made
  // to that type. An empty one therefore stays empty whatever is assigned.
  if (!is_ref()) {
    *this = std::move(converted).value();
    return {};
  }
  void* p = std::get<void*>(value_);
  const Variant& v = converted.value();
  // The converted value has this same type and is held by value, so each std::get below names the
  // slot its factory filled.
  switch (type_) {
    case VarType::kBool:
    case VarType::kInt16:
      *static_cast<int16_t*>(p) = static_cast<int16_t>(std::get<int32_t>(v.value_));
      break;
    case VarType::kByte:
      *static_cast<uint8_t*>(p) = static_cast<uint8_t>(std::get<int32_t>(v.value_));
      break;
    case VarType::kInt32:
      *static_cast<int32_t*>(p) = std::get<int32_t>(v.value_);
      break;
    case VarType::kSingle:
      *static_cast<float*>(p) = std::get<float>(v.value_);
      break;
    case VarType::kString:
      *static_cast<std::string*>(p) = std::get<std::string>(v.value_);
      break;
    case VarType::kByteArray:
      *static_cast<ByteArray*>(p) = std::get<ByteArray>(v.value_);
      break;
    default:
      return TypeMismatch();
  }
  return {};
}

bool Variant::operator==(const Variant& other) const {
  // No conversion is tried: Int16 1000 and Int32 1000 are unequal here.
  if (type_ != other.type_) return false;
  // Without this step two references would compare by address, and a reference would never equal a
  // plain value.
  const Variant a = Deref(), b = other.Deref();
  return a.value_ == b.value_;
}

}  // namespace automation
