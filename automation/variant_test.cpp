#include "automation/variant.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace automation {
namespace {

// Expected outcome of one conversion: a value, or an error number.
template <class T>
struct Case {
  Variant input;
  std::optional<T> value;
  int32_t error = 0;
};

template <class T>
void Check(const Case<T>& c, const Expected<T>& got, int row) {
  if (c.value) {
    ASSERT_TRUE(got.ok()) << "row " << row << ": " << got.error().description;
    EXPECT_EQ(got.value(), *c.value) << "row " << row;
  } else {
    ASSERT_FALSE(got.ok()) << "row " << row;
    EXPECT_EQ(got.error().number, c.error) << "row " << row;
  }
}

TEST(VariantTest, ToInt16) {
  const Case<int16_t> cases[] = {
      {Variant(), 0},
      {Variant::Bool(true), -1},
      {Variant::Byte(255), 255},
      {Variant::Int32(32767), 32767},
      {Variant::Int32(-32768), -32768},
      {Variant::Int32(32768), std::nullopt, kErrOverflow},
      {Variant::Int32(-32769), std::nullopt, kErrOverflow},
      {Variant::Single(2.5f), 2},  // half to even
      {Variant::Single(3.5f), 4},
      {Variant::Single(-2.5f), -2},
      {Variant::Single(32767.5f), std::nullopt, kErrOverflow},
      {Variant::String(" 42 "), 42},
      {Variant::String("-7"), -7},
      {Variant::String("&HFF"), 255},
      {Variant::String("&HFFFF"), -1},
      {Variant::String("&O17"), 15},
      {Variant::String("&H0x10"), std::nullopt, kErrTypeMismatch},  // digits only after &H
      {Variant::String("&H-1"), std::nullopt, kErrTypeMismatch},
      {Variant::String("&O8"), std::nullopt, kErrTypeMismatch},
      {Variant::String("1e3"), 1000},
      {Variant::String("40000"), std::nullopt, kErrOverflow},
      {Variant::String("12abc"), std::nullopt, kErrTypeMismatch},
      {Variant::String(""), std::nullopt, kErrTypeMismatch},
      {Variant::String("True"), std::nullopt, kErrTypeMismatch},
      {Variant::Bytes(ByteArray{1, 2}), std::nullopt, kErrTypeMismatch},
      {Variant::Missing(), std::nullopt, kErrArgumentNotOptional},
  };
  int row = 0;
  for (const auto& c : cases) Check(c, c.input.ToInt16(), row++);
}

TEST(VariantTest, ToByteAndInt32) {
  const Case<uint8_t> bytes[] = {
      {Variant::Int16(0), 0},
      {Variant::Int16(255), 255},
      {Variant::Int16(256), std::nullopt, kErrOverflow},
      {Variant::Int16(-1), std::nullopt, kErrOverflow},
      {Variant::Bool(true), std::nullopt, kErrOverflow},
  };
  int row = 0;
  for (const auto& c : bytes) Check(c, c.input.ToByte(), row++);
  const Case<int32_t> longs[] = {
      {Variant::Int16(-5), -5},
      {Variant::String("2147483647"), 2147483647},
      {Variant::String("2147483648"), std::nullopt, kErrOverflow},
      {Variant::String("&H80000000"), INT32_MIN},
      {Variant::Single(1e10f), std::nullopt, kErrOverflow},
  };
  row = 0;
  for (const auto& c : longs) Check(c, c.input.ToInt32(), row++);
}

TEST(VariantTest, ToSingleOverflowsOnlyWhereRoundingReachesInfinity) {
  constexpr float kMax = std::numeric_limits<float>::max();
  const Case<float> cases[] = {
      {Variant::String("0.1"), 0.1f},
      {Variant::String("3.4028234e+38"), kMax},
      {Variant::String("3.4028235e+38"), kMax},  // the shortest text of kMax, above it
      {Variant::String("-3.4028235e+38"), -kMax},
      {Variant::String("3.4028236e+38"), std::nullopt, kErrOverflow},
      {Variant::String("1e39"), std::nullopt, kErrOverflow},
      {Variant::String("1e-46"), 0.0f},
  };
  int row = 0;
  for (const auto& c : cases) Check(c, c.input.ToSingle(), row++);
}

TEST(VariantTest, ToBoolIsMinusOneForAnyNonZero) {
  const Case<int16_t> cases[] = {
      {Variant::Int16(2), kTrue},       {Variant::Int16(-5), kTrue},
      {Variant::Int16(0), kFalse},      {Variant::Single(0.25f), kTrue},
      {Variant::String("true"), kTrue}, {Variant::String(" False "), kFalse},
      {Variant::String("1"), kTrue},    {Variant::String("yes"), std::nullopt, kErrTypeMismatch},
  };
  int row = 0;
  for (const auto& c : cases) Check(c, c.input.ToBool(), row++);
}

TEST(VariantTest, ToString) {
  const Case<std::string> cases[] = {
      {Variant::Bool(true), "True"},
      {Variant::Bool(false), "False"},
      {Variant::Int32(-12), "-12"},
      {Variant::Single(0.5f), "0.5"},
      {Variant(), ""},
      {Variant::Bytes(ByteArray{}), std::nullopt, kErrTypeMismatch},
  };
  int row = 0;
  for (const auto& c : cases) Check(c, c.input.ToString(), row++);
}

TEST(VariantTest, ReferenceReadsAndWritesTheCallersStorage) {
  int16_t caller = 7;
  Variant ref = Variant::RefInt16(&caller);
  EXPECT_TRUE(ref.is_ref());
  EXPECT_EQ(ref.ToInt32().value(), 7);
  caller = 9;
  EXPECT_EQ(ref.ToInt32().value(), 9);

  ASSERT_TRUE(ref.Assign(Variant::String("300")).ok());
  EXPECT_EQ(caller, 300);
  const Expected<void> overflow = ref.Assign(Variant::Int32(70000));
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error().number, kErrOverflow);
  EXPECT_EQ(caller, 300);  // a failed conversion leaves the caller's value alone

  ByteArray array{1, 2, 3};
  Variant bytes = Variant::RefBytes(&array);
  bytes.bytes()->RedimPreserve(4);
  EXPECT_EQ(array.upper(), 4);
  EXPECT_EQ(array[2], 3);
  EXPECT_EQ(array[4], 0);
}

TEST(VariantTest, EqualityIsByTypeAndValue) {
  int32_t stored = 5;
  EXPECT_EQ(Variant::RefInt32(&stored), Variant::Int32(5));
  EXPECT_NE(Variant::Int16(5), Variant::Int32(5));
  EXPECT_NE(Variant::String("a"), Variant::String("b"));
}

}  // namespace
}  // namespace automation
