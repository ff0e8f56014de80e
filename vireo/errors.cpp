#include "vireo/errors.h"

namespace vireo {

automation::Error VireoError(VireoErrorNumber number) {
  const char* description = "";
  switch (number) {
    case kErrFailedToOpenPort:
      description = "Failed to open port";
      break;
    case kErrPortNotOpen:
      description = "Port not open or invalid handle";
      break;
    case kErrCommunicationFailure:
      description = "Communication failure";
      break;
    case kErrDataLengthTooLong:
      description = "CAN data length must not be greater than 8.";
      break;
  }
  return automation::Error{number, kAppTitle, description};
}

}  // namespace vireo
