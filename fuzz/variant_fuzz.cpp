// variant_fuzz: one input is one Variant, text or a number of any type (by value or by
// reference), put through every conversion.
//
// Properties: each To* agrees with ConvertTo to the same type and with Assign into storage of
// that type; a number that fits a narrower integer has the same value in every wider one; a
// boolean is -1 or 0; an integer's or a boolean's text reads back as the same value, a finite
// Single's as a Single.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "fuzz/fuzz_check.h"

namespace automation {
namespace {

// Storage that by-reference Variants point into; it outlives every Variant of one input.
struct Storage {
  int16_t boolean = 0;
  uint8_t byte = 0;
  int16_t int16 = 0;
  int32_t int32 = 0;
  float single = 0;
  std::string text;
  ByteArray bytes;
};

enum class Source : uint8_t {
  kEmpty,
  kMissing,
  kBool,
  kByte,
  kInt16,
  kInt32,
  kSingle,
  kString,
  kBytes,
  kMaxValue = kBytes,  // for FuzzedDataProvider::ConsumeEnum
};

Variant MakeSource(FuzzedDataProvider& input, Storage& storage) {
  const bool by_reference = input.ConsumeBool();
  switch (input.ConsumeEnum<Source>()) {
    case Source::kEmpty:
      return Variant();
    case Source::kMissing:
      return Variant::Missing();
    case Source::kBool:
      storage.boolean = input.ConsumeBool() ? kTrue : kFalse;
      return by_reference ? Variant::RefBool(&storage.boolean) : Variant::Bool(storage.boolean);
    case Source::kByte:
      storage.byte = input.ConsumeIntegral<uint8_t>();
      return by_reference ? Variant::RefByte(&storage.byte) : Variant::Byte(storage.byte);
    case Source::kInt16:
      storage.int16 = input.ConsumeIntegral<int16_t>();
      return by_reference ? Variant::RefInt16(&storage.int16) : Variant::Int16(storage.int16);
    case Source::kInt32:
      storage.int32 = input.ConsumeIntegral<int32_t>();
      return by_reference ? Variant::RefInt32(&storage.int32) : Variant::Int32(storage.int32);
    case Source::kSingle:
      // Any bit pattern, infinities and NaNs included.
      storage.single = std::bit_cast<float>(input.ConsumeIntegral<uint32_t>());
      return by_reference ? Variant::RefSingle(&storage.single) : Variant::Single(storage.single);
    case Source::kString:
      storage.text = input.ConsumeRemainingBytesAsString();
      return by_reference ? Variant::RefString(&storage.text) : Variant::String(storage.text);
    case Source::kBytes: {
      const std::string raw = input.ConsumeRemainingBytesAsString();
      storage.bytes = ByteArray::FromVector(std::vector<uint8_t>(raw.begin(), raw.end()));
      return by_reference ? Variant::RefBytes(&storage.bytes) : Variant::Bytes(storage.bytes);
    }
  }
  return Variant();
}

// Equal, a NaN counting as equal to a NaN.
bool Same(const Variant& a, const Variant& b) {
  if (a == b) return true;
  if (a.type() != VarType::kSingle || b.type() != VarType::kSingle) return false;
  return std::isnan(a.ToSingle().value()) && std::isnan(b.ToSingle().value());
}

// ConvertTo(type) and Assign into a by-reference Variant of `type` agree with `direct`, the
// result of the To* call of that type, made into a Variant by `make`.
template <class T, class Make>
void CheckConversion(const Variant& source, VarType type, const Expected<T>& direct, Make make,
                     Variant target) {
  const Expected<Variant> converted = source.ConvertTo(type);
  FUZZ_CHECK(converted.ok() == direct.ok());
  const Expected<void> assigned = target.Assign(source);
  FUZZ_CHECK(assigned.ok() == direct.ok());
  if (!direct) return;
  const Variant expected = make(direct.value());
  FUZZ_CHECK(converted.value().type() == type && !converted.value().is_ref());
  FUZZ_CHECK(Same(converted.value(), expected));
  FUZZ_CHECK(Same(target, expected));
}

void CheckAllConversions(const Variant& source) {
  Storage targets;
  const Expected<int16_t> boolean = source.ToBool();
  const Expected<uint8_t> byte = source.ToByte();
  const Expected<int16_t> int16 = source.ToInt16();
  const Expected<int32_t> int32 = source.ToInt32();
  const Expected<float> single = source.ToSingle();
  const Expected<std::string> text = source.ToString();

  CheckConversion(
      source, VarType::kBool, boolean, [](int16_t v) { return Variant::Bool(v != 0); },
      Variant::RefBool(&targets.boolean));
  CheckConversion(source, VarType::kByte, byte, Variant::Byte, Variant::RefByte(&targets.byte));
  CheckConversion(source, VarType::kInt16, int16, Variant::Int16,
                  Variant::RefInt16(&targets.int16));
  CheckConversion(source, VarType::kInt32, int32, Variant::Int32,
                  Variant::RefInt32(&targets.int32));
  CheckConversion(source, VarType::kSingle, single, Variant::Single,
                  Variant::RefSingle(&targets.single));
  CheckConversion(source, VarType::kString, text, Variant::String,
                  Variant::RefString(&targets.text));

  if (boolean) FUZZ_CHECK(boolean.value() == kTrue || boolean.value() == kFalse);
  if (byte) FUZZ_CHECK(int16 && int16.value() == byte.value());
  if (int16) FUZZ_CHECK(int32 && int32.value() == int16.value());
  if (int32) FUZZ_CHECK(single);
  // A number's text reads back: an integer exactly, a finite Single as a Single.
  const VarType type = source.type();
  if (type == VarType::kByte || type == VarType::kInt16 || type == VarType::kInt32) {
    const Expected<int32_t> reread = Variant::String(text.value()).ToInt32();
    FUZZ_CHECK(reread && reread.value() == int32.value());
  }
  if (type == VarType::kBool) {
    const Expected<int16_t> reread = Variant::String(text.value()).ToBool();
    FUZZ_CHECK(reread && reread.value() == boolean.value());
  }
  if (type == VarType::kSingle && single && std::isfinite(single.value())) {
    FUZZ_CHECK(Variant::String(text.value()).ToSingle().ok());
  }
}

}  // namespace
}  // namespace automation

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  automation::Storage storage;
  automation::CheckAllConversions(automation::MakeSource(input, storage));
  return 0;
}
