// dispatch.h: calling an object's members by dispatch identifier.
//
// A host calls Invoke with the member's identifier, the kind of call and the arguments in the
// order the member declares them; optional arguments may be left off the end or passed as
// Variant::Missing(). Arguments passed by reference (Variant::Ref*, records) are seen and may
// be changed by the callee. Invoke never throws: on failure it returns false and fills `error`.
#ifndef AUTOMATION_DISPATCH_H_
#define AUTOMATION_DISPATCH_H_

#include <cstdint>
#include <span>

#include "automation/error.h"
#include "automation/variant.h"

namespace automation {

using DispId = int32_t;

enum class InvokeKind { kMethod, kPropertyGet, kPropertyPut };

class Dispatch {
 public:
  virtual ~Dispatch() = default;

  // `result` may be null when the caller wants no result.
  virtual bool Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
                      Error* error) noexcept = 0;
};

}  // namespace automation

#endif  // AUTOMATION_DISPATCH_H_
