// error.h: an automation error, as raised by a component or by the platform.
//
// Errors travel as values across library boundaries (never as C++ exceptions); inside one
// binary code may throw an Error and catch it at the boundary. The platform's own errors keep
// their classic numbers and words.
#ifndef AUTOMATION_ERROR_H_
#define AUTOMATION_ERROR_H_

#include <cstdint>
#include <string>
#include <utility>

namespace automation {

struct Error {
  int32_t number = 0;
  std::string source;
  std::string description;
  // Why, as far as the raiser can tell, in words for the user (the device path and the
  // system's reason, where a library was looked for); empty when it has nothing to add. Never
  // part of the description, which stays the error's fixed text.
  std::string reason = {};
  // A number of the raiser's own that tells its causes apart for a host that must act on them
  // (the component gives the serial boot library's result); 0 when it gives none.
  int32_t cause = 0;

  bool operator==(const Error&) const = default;
};

// Source of the errors the platform itself raises.
inline constexpr const char* kPlatformSource = "automation";

// Classic platform error numbers.
enum PlatformErrorNumber : int32_t {
  kErrOverflow = 6,
  kErrSubscriptOutOfRange = 9,
  kErrDivisionByZero = 11,
  kErrTypeMismatch = 13,
  kErrFileNotFound = 53,
  kErrFileNotFoundDll = 48,  // "Error in loading DLL": the library could not be loaded
  kErrObjectDoesNotSupport = 438,
  kErrArgumentNotOptional = 449,
  kErrWrongNumberOfArguments = 450,
  kErrEntryPointNotFound = 453,
  kErrCannotCreateObject = 429,
};

inline Error PlatformError(int32_t number, std::string description) {
  return Error{number, kPlatformSource, std::move(description)};
}
inline Error Overflow() { return PlatformError(kErrOverflow, "Overflow"); }
inline Error SubscriptOutOfRange() {
  return PlatformError(kErrSubscriptOutOfRange, "Subscript out of range");
}
inline Error DivisionByZero() { return PlatformError(kErrDivisionByZero, "Division by zero"); }
inline Error TypeMismatch() { return PlatformError(kErrTypeMismatch, "Type mismatch"); }
inline Error MemberNotFound() {
  return PlatformError(kErrObjectDoesNotSupport, "Object doesn't support this property or method");
}
inline Error WrongNumberOfArguments() {
  return PlatformError(kErrWrongNumberOfArguments,
                       "Wrong number of arguments or invalid property assignment");
}
inline Error ArgumentNotOptional() {
  return PlatformError(kErrArgumentNotOptional, "Argument not optional");
}
// The class `clsid_text` (its registry form) made no object, for the reason `why`.
inline Error CannotCreateObject(const std::string& clsid_text, const std::string& why) {
  return PlatformError(kErrCannotCreateObject, "Cannot create object " + clsid_text + ": " + why);
}

}  // namespace automation

#endif  // AUTOMATION_ERROR_H_
