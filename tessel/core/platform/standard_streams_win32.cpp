#include <fcntl.h>
#include <io.h>

#include "tessel/core/platform/standard_streams.h"

namespace tessel {

void OpenNullOnClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened < 0) continue;
    // Unlike POSIX, Windows need not give the lowest free number: put it where it belongs.
    if (opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
  }
}

const char* StandardStreamWithoutReader() { return ""; }

}  // namespace tessel
