// dispatch_proxy.h: a host's handle on a Dispatch object, raising errors as exceptions.
//
// Header-only on purpose: the Error is thrown in the host's own code, after Invoke has
// returned, so no exception crosses a library boundary.
#ifndef AUTOMATION_DISPATCH_PROXY_H_
#define AUTOMATION_DISPATCH_PROXY_H_

#include <utility>
#include <vector>

#include "automation/dispatch.h"

namespace automation {

class DispatchProxy {
 public:
  explicit DispatchProxy(Dispatch& target) : target_(target) {}

  Variant Call(DispId id, std::vector<Variant> args = {}) {
    return Invoke(id, InvokeKind::kMethod, args);
  }
  Variant Get(DispId id) {
    std::vector<Variant> none;
    return Invoke(id, InvokeKind::kPropertyGet, none);
  }
  void Put(DispId id, Variant value) {
    std::vector<Variant> args{std::move(value)};
    Invoke(id, InvokeKind::kPropertyPut, args);
  }

 private:
  Variant Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args) {
    Variant result;
    Error error;
    if (!target_.Invoke(id, kind, args, &result, &error)) throw error;
    return result;
  }

  Dispatch& target_;
};

}  // namespace automation

#endif  // AUTOMATION_DISPATCH_PROXY_H_
