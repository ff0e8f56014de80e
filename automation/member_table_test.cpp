/*
 * Tests member calls from the host's side down to the member's code. A small Sample object
 * forwards Invoke to its MemberTable, which binds the arguments and runs a lambda on that object.
 * Some tests go through DispatchProxy, which turns a failed call into a thrown Error; the table of
 * failures calls Invoke directly and looks at the Error it fills.
 */
#include "automation/member_table.h"

#include <gtest/gtest.h>

#include "automation/dispatch_proxy.h"

namespace automation {
namespace {

const Guid kPointType{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
const Guid kOtherType{0x99999999, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

struct Point {
  int32_t x = 0;
  ByteArray tags;
};

// A small object with one of each kind of member.
class Sample : public Dispatch {
 public:
  int32_t scale = 1;
  int32_t last_offset = 0;

  bool Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
              Error* error) noexcept override {
    return Table().Invoke(*this, id, kind, args, result, error);
  }

 private:
  using M = Member<Sample>;
  static const MemberTable<Sample>& Table() {
    // Built on the first call and shared by every Sample, so the lambdas capture nothing and get
    // the object as a parameter.
    static const MemberTable<Sample> table({
        M::Property(
            "Scale", 1, VarType::kInt32, [](const Sample& s) { return Variant::Int32(s.scale); },
            [](Sample& s, const Variant& v) { s.scale = v.ToInt32().value(); }),
        // Move(point, optional offset = 10): x += offset * scale, tags grow by one; returns x.
        M::Method("Move", 2,
                  {{"point", VarType::kRecord, kPointType, std::nullopt},
                   {"offset", VarType::kInt16, {}, Variant::Int16(10)}},
                  [](Sample& s, BoundArgs& a) {
                    // A reference to the caller's own Point, not a copy, which is how the changes
                    // below reach the test.
                    Point& p = a.Record<Point>(0);
                    s.last_offset = a.Int16(1);
                    p.x += s.last_offset * s.scale;
                    p.tags.RedimPreserve(p.tags.upper() + 1);
                    return Variant::Int32(p.x);
                  }),
        M::Method("Fail", 3, {},
                  [](Sample&, BoundArgs&) -> Variant {
                    // MemberTable::Invoke catches this and copies it to the caller's Error; only
                    // the proxy throws it again.
                    throw Error{5002, "Sample", "Communication failure"};
                  }),
    });
    return table;
  }
};

TEST(MemberTableTest, RecordsAreSeenAndChangedByTheCallee) {
  Sample sample;
  DispatchProxy proxy(sample);
  Point point{5, ByteArray{1}};
  // The offset is left off, so its default applies: x = 5 + 10 * 1 = 15.
  const Variant result = proxy.Call(2, {Variant::Record({kPointType, &point, nullptr})});
  EXPECT_EQ(result, Variant::Int32(15));
  EXPECT_EQ(point.x, 15);
  EXPECT_EQ(point.tags.size(), 2);
}

TEST(MemberTableTest, OptionalArgumentsTakeTheirDefaultsAndOthersAreConverted) {
  Sample sample;
  DispatchProxy proxy(sample);
  Point point;
  const Variant record = Variant::Record({kPointType, &point, nullptr});
  // An explicit Missing must act like an argument left off the end, giving the default 10.
  proxy.Call(2, {record, Variant::Missing()});
  EXPECT_EQ(sample.last_offset, 10);
  // Text is converted to the declared Int16 before the member runs, so the lambda sees -3.
  proxy.Call(2, {record, Variant::String("-3")});
  EXPECT_EQ(sample.last_offset, -3);
  proxy.Put(1, Variant::Int16(4));  // a 16-bit value into a 32-bit property
  EXPECT_EQ(proxy.Get(1), Variant::Int32(4));
}

TEST(MemberTableTest, ErrorsReachTheCallerWithNumberSourceAndDescription) {
  Sample sample;
  Point point;
  const Variant record = Variant::Record({kPointType, &point, nullptr});
  struct Row {
    DispId id;
    InvokeKind kind;
    std::vector<Variant> args;
    int32_t number;
  };
  // Each row fails at a different check: a required argument absent, one argument too many, 40000
  // above the Int16 limit of 32767, a record with another identifier, a number where a record
  // belongs, a kind of call the member lacks, text that is no number, an unknown identifier, and
  // an error raised by the member itself.
  const Row rows[] = {
      {2, InvokeKind::kMethod, {}, kErrArgumentNotOptional},
      {2,
       InvokeKind::kMethod,
       {record, Variant::Int16(1), Variant::Int16(2)},
       kErrWrongNumberOfArguments},
      {2, InvokeKind::kMethod, {record, Variant::Int32(40000)}, kErrOverflow},
      {2, InvokeKind::kMethod, {Variant::Record({kOtherType, &point, nullptr})}, kErrTypeMismatch},
      {2, InvokeKind::kMethod, {Variant::Int32(1)}, kErrTypeMismatch},
      {2, InvokeKind::kPropertyGet, {}, kErrObjectDoesNotSupport},
      {1, InvokeKind::kMethod, {}, kErrObjectDoesNotSupport},
      {1, InvokeKind::kPropertyPut, {Variant::String("x")}, kErrTypeMismatch},
      {77, InvokeKind::kMethod, {}, kErrObjectDoesNotSupport},
      {3, InvokeKind::kMethod, {}, 5002},
  };
  for (const Row& row : rows) {
    // Invoke takes a span of modifiable Variants, so the const row is copied first. The copied
    // record still refers to the one `point`, which lets the check after the loop cover every row.
    std::vector<Variant> args = row.args;
    Error error;
    EXPECT_FALSE(sample.Invoke(row.id, row.kind, args, nullptr, &error)) << row.id;
    EXPECT_EQ(error.number, row.number) << row.id;
  }
  EXPECT_EQ(point.x, 0);  // nothing ran when binding failed

  DispatchProxy proxy(sample);
  try {
    proxy.Call(3);
    FAIL() << "no error";
  } catch (const Error& e) {
    // Error's equality compares all its fields, so this also requires an empty reason.
    EXPECT_EQ(e, (Error{5002, "Sample", "Communication failure"}));
  }
}

}  // namespace
}  // namespace automation
