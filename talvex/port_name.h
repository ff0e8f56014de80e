// port_name.h: from a port name such as "COM2" to the device path to open.
//
// "COMn" (n a decimal number without leading zeros) resolves to the value of the environment
// variable TALVEX_COMn when it is set and not empty, otherwise to /dev/ttyS(n-1) (on Windows to
// the system's own port \\.\COMn). Every other
// name, COM0 without TALVEX_COM0 included, is refused: names are never handed to a shell, used as
// a pattern or taken as a path.
#ifndef TALVEX_PORT_NAME_H_
#define TALVEX_PORT_NAME_H_

#include <optional>
#include <string>

namespace talvex {

std::optional<std::string> ResolvePortName(const char* port_name);

}  // namespace talvex

#endif  // TALVEX_PORT_NAME_H_
