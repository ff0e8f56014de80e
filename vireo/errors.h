// errors.h: the errors the component raises, with the source "Vireo".
#ifndef VIREO_ERRORS_H_
#define VIREO_ERRORS_H_

#include "automation/error.h"

namespace vireo {

// The component's application title, also the source of every error it raises.
inline constexpr const char* kAppTitle = "Vireo";

enum VireoErrorNumber : int32_t {
  kErrFailedToOpenPort = 5000,
  kErrPortNotOpen = 5001,
  kErrCommunicationFailure = 5002,
  kErrDataLengthTooLong = 5003,
};

// The error with its exact description.
automation::Error VireoError(VireoErrorNumber number);

}  // namespace vireo

#endif  // VIREO_ERRORS_H_
