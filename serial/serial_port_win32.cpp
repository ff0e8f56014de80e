#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "serial/deadline.h"
#include "serial/serial_port.h"

// The driver's time-outs stay zero but for the interval time-out, the gap a read is given
// (0 when none): a read waits for all the bytes it asks for, or until they pause that long. A read
// asks for what the driver holds (ClearCommError) or what the caller expects, whichever is more, so
// that the bytes of one answer take one read however they arrive, and it is bounded by our own
// deadline (a wait on its event, then CancelIo, which hands over what it had moved). The
// driver's modes that would bound a read themselves misbehave under Wine: a read that is to
// return at once (ReadIntervalTimeout MAXDWORD) stays pending while nothing has come, one that
// is to return with its first byte (MAXDWORD, MAXDWORD, a constant) never completes, and a
// read that its total time-out ends gives ERROR_TIMEOUT where Windows gives success with no
// bytes. WaitCommEvent(EV_RXCHAR) is no quicker wait either: under Wine it ends milliseconds
// after the byte came. Our own deadline and counts behave alike on both.
//
// Every call into the port costs round trips to the Wine server, so none is made twice: the
// system resets an overlapped call's event itself, and an event tagged in its low bit keeps a
// call that completes at once from reporting to a completion port (Wine asks its server for
// that even when the port has none).

namespace serial {

struct SerialPort::Events {
  ~Events() {
    for (HANDLE event : {read, write, interrupt}) {
      if (event) CloseHandle(event);
    }
  }
  // Manual reset, as overlapped calls and a lasting interrupt need.
  HANDLE read = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE write = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE interrupt = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

namespace {

constexpr DWORD kChunk = 512;

// `event` for an OVERLAPPED: signalled on completion, and no completion port told.
HANDLE EventOnly(HANDLE event) {
  return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
}

// The one place where a Win32 error from opening becomes our error.
OpenError OpenErrorFromLastError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return OpenError::kBusy;
    default:
      return OpenError::kNotAvailable;
  }
}

// The C library's counterpart of a Win32 reason, for callers that read errno as on POSIX.
int ErrnoFromLastError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return ENOTTY;  // a device that is no serial port
    default:
      return EIO;
  }
}

// One name per port for the lock, however the path spells it: "COM7" and "\\.\com7" alike.
std::string LockName(const std::string& path) {
  std::string port = path.starts_with("\\\\.\\") ? path.substr(4) : path;
  std::transform(port.begin(), port.end(), port.begin(), [](unsigned char c) {
    return c == '\\' ? '_' : static_cast<char>(std::toupper(c));
  });
  return "Local\\talvex-port-" + port;
}

// The line as the link needs it, starting from the port's own settings.
bool SetLine(HANDLE port, DCB dcb, int32_t bit_rate) {
  dcb.BaudRate = static_cast<DWORD>(bit_rate);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  // The modem lines are held up and never looked at.
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  return SetCommState(port, &dcb) != 0;
}

// A failed Open gives the port and its lock back and leaves GetLastError(), and errno in its
// own words, telling why.
void CloseKeepingLastError(HANDLE port, HANDLE lock) {
  const DWORD reason = GetLastError();
  if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
  if (lock) CloseHandle(lock);
  SetLastError(reason);
  errno = ErrnoFromLastError(reason);
}

// How long a cancelled call may take to end before it is cancelled again.
constexpr DWORD kCancelAgainMs = 10;

// Ends the overlapped call of this thread on `port` and waits until the driver has let go of
// its buffer (`done`, the call's event, is then set); the bytes it moved before that. Wine
// loses a cancel that crosses the call's own progress (a read that has taken some of its bytes
// then waits on for the rest), so the cancel is made again until the call has ended.
DWORD CancelAndCollect(HANDLE port, OVERLAPPED* call, HANDLE done) {
  do {
    CancelIo(port);
  } while (WaitForSingleObject(done, kCancelAgainMs) == WAIT_TIMEOUT);
  DWORD moved = 0;
  GetOverlappedResult(port, call, &moved, TRUE);  // at once when the call has ended
  return moved;
}

}  // namespace

SerialPort::SerialPort(void* handle, void* lock, std::unique_ptr<Events> events)
    : handle_(handle), lock_(lock), events_(std::move(events)) {}

namespace {

// "COM10" and above open only in the device namespace; "COM7" there too, alike.
std::string DevicePath(const std::string& path) {
  const bool bare_port = path.size() > 3 && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE,
                                                           path.c_str(), 3, "COM", 3) == CSTR_EQUAL;
  return bare_port && path.find('\\') == std::string::npos ? "\\\\.\\" + path : path;
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& given_path, int32_t bit_rate,
                                             OpenError* error) {
  const std::string path = DevicePath(given_path);
  // Windows opens a port for one handle only; Wine lets a second open through, so a named
  // lock held for the life of the port keeps the rule on both.
  HANDLE lock = CreateMutexA(nullptr, FALSE, LockName(path).c_str());
  if (!lock) {
    *error = OpenError::kNotAvailable;
    CloseKeepingLastError(INVALID_HANDLE_VALUE, nullptr);
    return nullptr;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    SetLastError(ERROR_ACCESS_DENIED);  // what Windows says of a port in use
    *error = OpenError::kBusy;
    CloseKeepingLastError(INVALID_HANDLE_VALUE, lock);
    return nullptr;
  }
  HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    *error = OpenErrorFromLastError(GetLastError());
    CloseKeepingLastError(port, lock);
    return nullptr;
  }
  // Only a serial port has a line to set.
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb)) {
    *error = OpenError::kNotAvailable;
    SetLastError(ERROR_NOT_SUPPORTED);
    CloseKeepingLastError(port, lock);
    return nullptr;
  }
  if (!SetLine(port, dcb, bit_rate)) {
    *error = OpenError::kBadBitRate;
    CloseKeepingLastError(port, lock);
    return nullptr;
  }
  // Writes wait for our deadline alone.
  COMMTIMEOUTS timeouts{};
  auto events = std::make_unique<Events>();
  if (!SetCommTimeouts(port, &timeouts) || !events->read || !events->write || !events->interrupt) {
    *error = OpenError::kNotAvailable;
    CloseKeepingLastError(port, lock);
    return nullptr;
  }
  PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  *error = OpenError::kNone;
  return std::unique_ptr<SerialPort>(new SerialPort(port, lock, std::move(events)));
}

SerialPort::~SerialPort() {
  // Every call still in flight on the port, of any thread, ends before the handle goes.
  CancelIoEx(handle_, nullptr);
  PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  CloseHandle(handle_);
  CloseHandle(lock_);
}

void SerialPort::Interrupt() {
  interrupted_.store(true);
  SetEvent(events_->interrupt);
}

IoStatus SerialPort::ReadChunk(uint8_t* chunk, uint32_t size, int timeout_ms, uint32_t* got) {
  *got = 0;
  if (interrupted_.load()) return IoStatus::kLost;
  OVERLAPPED call{};
  call.hEvent = EventOnly(events_->read);
  DWORD moved = 0;
  if (ReadFile(handle_, chunk, size, &moved, &call)) {
    *got = moved;
    return IoStatus::kOk;
  }
  if (GetLastError() != ERROR_IO_PENDING) return IoStatus::kLost;
  const HANDLE waits[2] = {events_->read, events_->interrupt};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(timeout_ms));
  if (woke != WAIT_OBJECT_0) {
    // Bytes that came before the wait ended are still taken.
    *got = CancelAndCollect(handle_, &call, events_->read);
    if (woke == WAIT_OBJECT_0 + 1) return IoStatus::kLost;
    return *got > 0 ? IoStatus::kOk : IoStatus::kTimeout;
  }
  if (!GetOverlappedResult(handle_, &call, &moved, FALSE)) return IoStatus::kLost;
  *got = moved;
  return IoStatus::kOk;
}

IoStatus SerialPort::TakeQueued(std::vector<uint8_t>& out, int timeout_ms, bool* took_all) {
  if (interrupted_.load()) return IoStatus::kLost;
  uint8_t chunk[kChunk];
  DWORD errors = 0;
  COMSTAT queue{};
  if (!ClearCommError(handle_, &errors, &queue)) return IoStatus::kLost;
  const uint32_t size = std::min<uint32_t>(queue.cbInQue, kChunk);
  *took_all = queue.cbInQue <= kChunk;
  if (size == 0) return IoStatus::kTimeout;
  uint32_t got = 0;
  const IoStatus status = ReadChunk(chunk, size, timeout_ms, &got);
  out.insert(out.end(), chunk, chunk + got);
  return status;
}

IoStatus SerialPort::Write(std::span<const uint8_t> bytes, int timeout_ms) {
  const Deadline deadline(timeout_ms);
  while (!bytes.empty()) {
    if (interrupted_.load()) return IoStatus::kLost;
    OVERLAPPED call{};
    call.hEvent = EventOnly(events_->write);
    DWORD moved = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &moved, &call)) {
      if (GetLastError() != ERROR_IO_PENDING) return IoStatus::kLost;
      const HANDLE waits[2] = {events_->write, events_->interrupt};
      const DWORD woke =
          WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(deadline.RemainingMs()));
      if (woke != WAIT_OBJECT_0) {
        CancelAndCollect(handle_, &call, events_->write);
        return woke == WAIT_TIMEOUT ? IoStatus::kTimeout : IoStatus::kLost;
      }
      if (!GetOverlappedResult(handle_, &call, &moved, FALSE)) return IoStatus::kLost;
    }
    if (moved == 0) return deadline.Passed() ? IoStatus::kTimeout : IoStatus::kLost;
    bytes = bytes.subspan(moved);
  }
  return IoStatus::kOk;
}

IoStatus SerialPort::Read(std::vector<uint8_t>& out, int timeout_ms, size_t expected, int gap_ms) {
  if (interrupted_.load()) return IoStatus::kLost;
  const Deadline deadline(timeout_ms);
  // Set only when it changes: a link reads with one gap, so this costs one call a link.
  const uint32_t interval_ms = static_cast<uint32_t>(std::max(gap_ms, 0));
  if (interval_ms != interval_ms_) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = interval_ms;
    if (!SetCommTimeouts(handle_, &timeouts)) return IoStatus::kLost;
    interval_ms_ = interval_ms;
  }
  DWORD errors = 0;
  COMSTAT queue{};
  if (!ClearCommError(handle_, &errors, &queue)) return IoStatus::kLost;
  if (queue.cbInQue == 0 && timeout_ms == 0) return IoStatus::kTimeout;
  // A look takes what is there; a wait at least one byte, or its read would end at once.
  const size_t wanted = timeout_ms == 0 ? queue.cbInQue : std::max<size_t>(queue.cbInQue, expected);
  const uint32_t size = static_cast<uint32_t>(std::clamp<size_t>(wanted, 1, kChunk));
  uint8_t chunk[kChunk];
  uint32_t got = 0;
  IoStatus status = ReadChunk(chunk, size, deadline.RemainingMs(), &got);
  out.insert(out.end(), chunk, chunk + got);
  // What came while that read was taken, or did not fit in it; none more is no time-out. A
  // read that its deadline cut short took all there was.
  bool took_all = status != IoStatus::kOk || got < size;
  while (!took_all) {
    status = TakeQueued(out, deadline.RemainingMs(), &took_all);
    if (status == IoStatus::kTimeout) return IoStatus::kOk;
    if (status != IoStatus::kOk) return status;
  }
  return status;
}

IoStatus SerialPort::ReadAvailable(std::vector<uint8_t>& out, int timeout_ms) {
  return Read(out, timeout_ms);
}

}  // namespace serial
