// expected.h: a value or the Error that prevented it.
//
// The automation layer's interface returns these instead of throwing, so that no C++ exception
// ever crosses a library boundary.
#ifndef AUTOMATION_EXPECTED_H_
#define AUTOMATION_EXPECTED_H_

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "automation/error.h"

namespace automation {

template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

  // Inside one binary: the value, or the error thrown as a C++ exception.
  T& ValueOrThrow() & {
    if (!ok()) throw error();
    return value();
  }
  T ValueOrThrow() && {
    if (!ok()) throw error();
    return std::move(*this).value();
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(!ok());
    return *error_;
  }

  void ThrowIfError() const {
    if (error_) throw *error_;
  }

 private:
  std::optional<Error> error_;
};

}  // namespace automation

#endif  // AUTOMATION_EXPECTED_H_
