// member_table.h: a component's members as a table, and Invoke driven by it.
//
// A component lists each member with its identifier, its parameters (type, and a default for
// an optional one) and the code that runs it; MemberTable::Invoke finds the member, binds the
// arguments to the declared types (conversion errors reach the caller before the member runs),
// and runs it. Member code reports errors by throwing Error; Invoke is compiled into the
// component, so the exception is caught there and never crosses a library boundary.
#ifndef AUTOMATION_MEMBER_TABLE_H_
#define AUTOMATION_MEMBER_TABLE_H_

#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/variant.h"

namespace automation {

struct ParamSpec {
  std::string_view name;
  VarType type;                          // a scalar type, kByteArray or kRecord
  Guid record_type{};                    // for kRecord
  std::optional<Variant> default_value;  // set for an optional parameter
};

// Arguments after binding: scalars converted to their declared type and held by value; byte
// arrays and records refer to the caller's own.
class BoundArgs {
 public:
  explicit BoundArgs(std::vector<Variant> values) : values_(std::move(values)) {}

  int16_t Bool(size_t i) const { return values_[i].ToBool().value(); }
  uint8_t Byte(size_t i) const { return values_[i].ToByte().value(); }
  int16_t Int16(size_t i) const { return values_[i].ToInt16().value(); }
  int32_t Int32(size_t i) const { return values_[i].ToInt32().value(); }
  ByteArray& Bytes(size_t i) { return *values_[i].bytes(); }
  template <class R>
  R& Record(size_t i) {
    return *static_cast<R*>(values_[i].record()->data);
  }

 private:
  std::vector<Variant> values_;
};

// Binds `args` to `params`: fills left-out optional arguments with their defaults and checks
// count, types and record identifiers.
Expected<BoundArgs> BindArguments(std::span<const ParamSpec> params, std::span<Variant> args);


template <class T>
struct Member {
  std::string_view name;
  DispId id;
  // A method has `method` and `params`; a property has `get` and `put`, and `put` receives the
  // new value converted to `put_type`.
  std::vector<ParamSpec> params = {};
  Variant (*method)(T&, BoundArgs&) = nullptr;
  Variant (*get)(const T&) = nullptr;
  void (*put)(T&, const Variant&) = nullptr;
  VarType put_type = VarType::kEmpty;

  static Member Property(std::string_view name, DispId id, VarType type, Variant (*get)(const T&),
                         void (*put)(T&, const Variant&)) {
    return Member{.name = name, .id = id, .get = get, .put = put, .put_type = type};
  }
  static Member Method(std::string_view name, DispId id, std::vector<ParamSpec> params,
                       Variant (*run)(T&, BoundArgs&)) {
    return Member{.name = name, .id = id, .params = std::move(params), .method = run};
  }
};

template <class T>
class MemberTable {
 public:
  explicit MemberTable(std::vector<Member<T>> members) : members_(std::move(members)) {}

  std::span<const Member<T>> members() const { return members_; }

  bool Invoke(T& self, DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
              Error* error) const noexcept {
    try {
      Variant value = Run(self, id, kind, args);
      if (result) *result = std::move(value);
      return true;
    } catch (const Error& e) {
      *error = e;
    } catch (const std::bad_alloc&) {
      *error = PlatformError(7, "Out of memory");
    }
    return false;
  }

 private:
  Variant Run(T& self, DispId id, InvokeKind kind, std::span<Variant> args) const {
    for (const Member<T>& m : members_) {
      if (m.id != id) continue;
      switch (kind) {
        case InvokeKind::kMethod:
          if (!m.method) break;
          {
            Expected<BoundArgs> bound = BindArguments(m.params, args);
            return m.method(self, bound.ValueOrThrow());
          }
        case InvokeKind::kPropertyGet:
          if (!m.get) break;
          if (!args.empty()) throw WrongNumberOfArguments();
          return m.get(self);
        case InvokeKind::kPropertyPut:
          if (!m.put) break;
          if (args.size() != 1) throw WrongNumberOfArguments();
          m.put(self, args[0].ConvertTo(m.put_type).ValueOrThrow());
          return Variant();
      }
      throw MemberNotFound();
    }
    throw MemberNotFound();
  }

  std::vector<Member<T>> members_;
};

}  // namespace automation

#endif  // AUTOMATION_MEMBER_TABLE_H_
