/*
 * Sends records of two test layouts through simulated calls, playing caller and callee in one
 * process, and checks what each side sees. Reading holds an array and so has to be copied and
 * converted; Pair is laid out alike on both sides and is passed in place. COM's view is read
 * through its own record information, not through a C++ struct, so that a wrong offset would show.
 * The fixture loads the type library from the running executable before each test, and the last
 * test feeds it layouts that disagree with that library.
 */
#include "automation/com_records_win32.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <cstddef>
#include <initializer_list>
#include <optional>

#include "automation/com_variant_win32.h"

namespace automation {
namespace {

// Records of the test's own, as C++ holds them (testing/com_records_test.idl describes them).
const Guid kReadingType{
    0x5b0c3f02, 0x1c2d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};
const Guid kPairType{0x5b0c3f03, 0x1c2d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};
// Differs from the two above only in its first number; no record in the library has it.
const Guid kUnknownType{
    0x5b0c3f04, 0x1c2d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};

// The array moves the fields after it: COM holds a pointer where C++ holds a ByteArray.
struct Reading {
  int16_t count = 0;
  ByteArray data;
  int32_t value = 0;
};
// Names are matched against the type library's, while the offsets are those of the C++ struct.
constexpr RecordField kReadingFields[] = {
    {"Count", offsetof(Reading, count), FieldKind::kInt16},
    {"Data", offsetof(Reading, data), FieldKind::kByteArray},
    {"Value", offsetof(Reading, value), FieldKind::kInt32},
};
constexpr RecordLayout kReading{kReadingType, sizeof(Reading), kReadingFields, MakeRecord<Reading>};

struct Pair {
  int32_t first = 0;
  int16_t second = 0;  // boolean
};
// Offsets 0 and 4, with padding up to a size of 8. The boolean is COM's 16-bit one, where true is
// -1.
constexpr RecordField kPairFields[] = {
    {"First", offsetof(Pair, first), FieldKind::kInt32},
    {"Second", offsetof(Pair, second), FieldKind::kBool},
};
constexpr RecordLayout kPair{kPairType, sizeof(Pair), kPairFields, MakeRecord<Pair>};

// A field of a record in COM's layout, found through COM's own record information.
template <class T>
T& FieldOf(IRecordInfo* info, void* record, const wchar_t* name) {
  VARIANT field;
  VariantInit(&field);
  void* c_array = nullptr;
  // The variant comes back pointing into the record itself, so the result is live data, valid as
  // long as the record, and there is nothing to free. T must be the field's COM type. EXPECT,
  // since a fatal assertion can only stand in a function returning void.
  EXPECT_EQ(info->GetFieldNoCopy(record, name, &field, &c_array), S_OK);
  return *static_cast<T*>(V_BYREF(&field));
}

ByteArray BytesOf(IRecordInfo* info, void* record) {
  return FromSafeArray(FieldOf<SAFEARRAY*>(info, record, L"Data"));
}

// The program's own type library (testing/com_records_test.idl): Reading and Pair. (Wine's
// CreateTypeLib2 lays out no record: every field at 0, the size 0.)
void LoadRecordsLibrary(ITypeLib** library) {
  // Returns void and gives the library through a pointer so that it can use ASSERT; callers wrap
  // it in ASSERT_NO_FATAL_FAILURE to stop as well.
  wchar_t path[MAX_PATH * 4];
  const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  ASSERT_GT(size, 0u);
  // REGKIND_NONE leaves the registry alone, so the test needs no registration and leaves none
  // behind.
  ASSERT_EQ(LoadTypeLibEx(path, REGKIND_NONE, library), S_OK);
}

class ComRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ITypeLib* library = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadRecordsLibrary(&library));
    types_.emplace(library);
  }

  // Optional because the library it is built from is only there once SetUp has run.
  std::optional<ComRecordTypes> types_;
};

TEST_F(ComRecordsTest, ACopiedRecordTakesTheCalleesChangesBack) {
  const ComRecordType* type = types_->For(kReading);
  ASSERT_NE(type, nullptr);
  EXPECT_FALSE(type->plain());
  IRecordInfo* info = type->info();
  // Three bytes at indices 1 to 3, to see the lower bound carried over, and a value too large for
  // 16 bits, to catch a field read at the wrong width.
  Reading caller{7, ByteArray::FromVector({1, 2, 3}, 1), 70000};
  PassedRecords passed(*types_);
  VARIANT arg;
  ASSERT_TRUE(passed.Pass(RecordRef::Of(kReading, &caller), &arg));
  ASSERT_EQ(V_VT(&arg), VT_RECORD | VT_BYREF);
  void* com = V_RECORD(&arg);
  // Another address: the callee works on a converted copy.
  EXPECT_NE(com, &caller);
  EXPECT_EQ(FieldOf<SHORT>(info, com, L"Count"), 7);
  EXPECT_EQ(FieldOf<LONG>(info, com, L"Value"), 70000);
  EXPECT_EQ(BytesOf(info, com), caller.data);

  // The callee, through a variant by reference as a script passes it.
  VARIANT by_variant;
  VariantInit(&by_variant);
  V_VT(&by_variant) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&by_variant) = &arg;
  CallRecords received;
  Variant taken;
  ASSERT_TRUE(received.Take(by_variant, *type, &taken));
  auto& copy = *static_cast<Reading*>(taken.record()->data);
  EXPECT_EQ(copy.count, 7);
  EXPECT_EQ(copy.value, 70000);
  EXPECT_EQ(copy.data, caller.data);
  copy.value = -5;
  // Indices 0 to 8, so both the lower bound and the length change. The old bytes go, and only
  // index 4 is set afterwards, which gives the nine bytes of `resized`.
  copy.data.Redim(0, 8);
  copy.data[4] = 9;
  // The changes travel back in two steps: GiveBack updates the record in COM's layout, and
  // TakeBack below brings them from there into `caller`.
  received.GiveBack();
  EXPECT_EQ(FieldOf<LONG>(info, com, L"Value"), -5);
  const ByteArray resized = ByteArray::FromVector({0, 0, 0, 0, 9, 0, 0, 0, 0});
  EXPECT_EQ(BytesOf(info, com), resized);

  passed.TakeBack();
  EXPECT_EQ(caller.count, 7);
  EXPECT_EQ(caller.value, -5);
  EXPECT_EQ(caller.data, resized);
}

TEST_F(ComRecordsTest, ARecordLaidOutAsComHasItPassesAsItIs) {
  const ComRecordType* type = types_->For(kPair);
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->plain());
  Pair caller{12, -1};
  PassedRecords passed(*types_);
  VARIANT arg;
  ASSERT_TRUE(passed.Pass(RecordRef::Of(kPair, &caller), &arg));
  // The same address on both sides, so the callee writes straight into the caller's record and
  // there is nothing to convert back.
  EXPECT_EQ(V_RECORD(&arg), &caller);
  CallRecords received;
  Variant taken;
  ASSERT_TRUE(received.Take(arg, *type, &taken));
  EXPECT_EQ(taken.record()->data, &caller);
  // A record of another type is not this one.
  EXPECT_FALSE(received.Take(arg, *types_->For(kReading), &taken));
}

TEST_F(ComRecordsTest, AReturnedRecordBecomesTheCallersOwn) {
  const ComRecordType* type = types_->For(kReading);
  ASSERT_NE(type, nullptr);
  VARIANT returned;
  ASSERT_TRUE(ReturnedRecord(
      RecordRef::Own(kReading, Reading{-2, ByteArray::FromVector({5}, 3), 9}), *type, &returned));
  ASSERT_EQ(V_VT(&returned), VT_RECORD);
  EXPECT_EQ(FieldOf<SHORT>(V_RECORDINFO(&returned), V_RECORD(&returned), L"Count"), -2);
  // The type is refused before the null result pointer is used, and `returned` has to stay whole
  // for the successful call that follows.
  EXPECT_FALSE(ResultRecord(&returned, *types_->For(kPair), nullptr));

  Variant result;
  ASSERT_TRUE(ResultRecord(&returned, *type, &result));
  // The record has been taken out of the variant, which is left with nothing to clear.
  EXPECT_EQ(V_VT(&returned), VT_EMPTY);
  ASSERT_NE(result.record(), nullptr);
  // An owner keeps the record alive with the Variant, unlike the borrowed records of a call's
  // arguments.
  EXPECT_NE(result.record()->owner, nullptr);
  const auto& record = *static_cast<const Reading*>(result.record()->data);
  EXPECT_EQ(record.count, -2);
  EXPECT_EQ(record.value, 9);
  EXPECT_EQ(record.data, ByteArray::FromVector({5}, 3));

  // Into the caller's own record in COM's layout, as the function table returns one.
  Pair into{1, 1};
  EXPECT_TRUE(ReturnedInto(RecordRef::Own(kPair, Pair{3, -1}), *types_->For(kPair), &into));
  EXPECT_EQ(into.first, 3);
  EXPECT_EQ(into.second, -1);
  // A Pair offered with Reading's type is refused.
  EXPECT_FALSE(ReturnedInto(RecordRef::Own(kPair, Pair{}), *type, &into));
}

TEST_F(ComRecordsTest, ALayoutTheTypeLibraryDoesNotDescribeIsRefused) {
  // Each layout below departs from the library in one respect: a misspelt name, 16 bits where COM
  // has 32, or an array in place of a number.
  constexpr RecordField kRenamed[] = {{"Frist", offsetof(Pair, first), FieldKind::kInt32},
                                      {"Second", offsetof(Pair, second), FieldKind::kBool}};
  constexpr RecordField kNarrower[] = {{"First", offsetof(Pair, first), FieldKind::kInt16},
                                       {"Second", offsetof(Pair, second), FieldKind::kBool}};
  constexpr RecordField kNoArray[] = {{"First", offsetof(Reading, data), FieldKind::kByteArray}};
  const struct {
    const char* what;
    RecordLayout layout;
  } rows[] = {
      {"a field of another name", {kPairType, sizeof(Pair), kRenamed, MakeRecord<Pair>}},
      {"a field of another size", {kPairType, sizeof(Pair), kNarrower, MakeRecord<Pair>}},
      {"an array where COM has a number",
       {kPairType, sizeof(Reading), kNoArray, MakeRecord<Reading>}},
      {"a type the library lacks", {kUnknownType, sizeof(Pair), kPairFields, MakeRecord<Pair>}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A library of its own, so that the row's layout is the first of its type there.
    ITypeLib* library = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadRecordsLibrary(&library));
    ComRecordTypes types(library);
    EXPECT_EQ(types.For(row.layout), nullptr);
  }
  Pair record;
  // A type id the library knows is not enough: without a layout there is nothing to convert by.
  PassedRecords passed(*types_);
  VARIANT arg;
  EXPECT_FALSE(passed.Pass({kPairType, &record, nullptr}, &arg));  // no layout
}

}  // namespace
}  // namespace automation
