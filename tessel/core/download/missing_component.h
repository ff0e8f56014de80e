// missing_component.h: what the windows hold in place of CANComm1 when it could not be made.
#ifndef TESSEL_CORE_DOWNLOAD_MISSING_COMPONENT_H_
#define TESSEL_CORE_DOWNLOAD_MISSING_COMPONENT_H_

#include <span>
#include <utility>

#include "automation/dispatch.h"
#include "automation/error.h"

namespace tessel {

// Nothing runs that calls it; a call would end in the error that made it missing.
class MissingComponent : public automation::Dispatch {
 public:
  explicit MissingComponent(automation::Error error) : error_(std::move(error)) {}

  bool Invoke(automation::DispId, automation::InvokeKind, std::span<automation::Variant>,
              automation::Variant*, automation::Error* error) noexcept override {
    if (error) *error = error_;
    return false;
  }

 private:
  automation::Error error_;
};

}  // namespace tessel

#endif  // TESSEL_CORE_DOWNLOAD_MISSING_COMPONENT_H_
