// What the Win32 serial calls that serial_port_win32.cpp makes cost each, between two COM ports
// joined as by a null-modem cable (COM7 here, COM8 there), and how soon a wait for bytes ends
// once they have been written at the other port. Under Wine every call into a port or an event
// is one or more round trips to the Wine server; docs/performance.md has the figures. Run with
//
//   build/windows/wine.sh --boot
//   build/windows/wine.sh --null-modem com7 com8 build/windows/bench/bench_wine_serial_calls.exe
//
// Medians in microseconds of kCalls calls each (kTrips for the waits).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kCalls = 2000;
constexpr int kTrips = 300;

double NowUs() {
  static const double ticks_per_us = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart / 1e6;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart / ticks_per_us;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

HANDLE OpenPort(const char* path) {
  HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) return port;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  GetCommState(port, &dcb);
  dcb.BaudRate = 115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  SetCommState(port, &dcb);
  COMMTIMEOUTS none{};
  SetCommTimeouts(port, &none);
  return port;
}

HANDLE Tagged(HANDLE event) {
  return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
}

// One overlapped call on `port` with `event`, waited for to its end; the bytes it moved.
DWORD Finish(HANDLE port, OVERLAPPED& call, BOOL started) {
  DWORD moved = 0;
  if (!started && GetLastError() == ERROR_IO_PENDING)
    GetOverlappedResult(port, &call, &moved, TRUE);
  else if (started)
    GetOverlappedResult(port, &call, &moved, FALSE);
  return moved;
}

DWORD Write(HANDLE port, HANDLE event, const void* bytes, DWORD size) {
  OVERLAPPED call{};
  call.hEvent = event;
  return Finish(port, call, WriteFile(port, bytes, size, nullptr, &call));
}

DWORD Read(HANDLE port, HANDLE event, void* bytes, DWORD size) {
  OVERLAPPED call{};
  call.hEvent = event;
  return Finish(port, call, ReadFile(port, bytes, size, nullptr, &call));
}

DWORD Queued(HANDLE port) {
  DWORD errors = 0;
  COMSTAT status{};
  ClearCommError(port, &errors, &status);
  return status.cbInQue;
}

void Drain(HANDLE port, HANDLE event) {
  Sleep(50);
  std::vector<char> bytes(4096);
  while (DWORD queued = Queued(port))
    Read(port, event, bytes.data(), std::min<DWORD>(queued, 4096));
}

void Cost(const char* what, const std::function<void()>& call) {
  std::vector<double> times;
  for (int i = 0; i < kCalls; ++i) {
    const double start = NowUs();
    call();
    times.push_back(NowUs() - start);
  }
  std::printf("%-58s %8.1f\n", what, Median(times));
}

// From the write of `size` bytes at `there` to the end of `wait` for them at `here`.
void Trip(const char* what, HANDLE here, HANDLE there, HANDLE event, DWORD size,
          const std::function<void()>& wait) {
  const char bytes[16] = {};
  std::vector<double> times;
  for (int i = 0; i < kTrips; ++i) {
    const double start = NowUs();
    Write(there, event, bytes, size);
    wait();
    times.push_back(NowUs() - start);
    Drain(here, event);
  }
  std::printf("%-58s %8.1f\n", what, Median(times));
}

}  // namespace

int main() {
  HANDLE here = OpenPort("\\\\.\\COM7");
  HANDLE there = OpenPort("\\\\.\\COM8");
  if (here == INVALID_HANDLE_VALUE || there == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "COM7 and COM8 must be joined (wine.sh --null-modem com7 com8)\n");
    return 1;
  }
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE set = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  std::printf("%-58s %8s\n", "call", "us");
  Cost("ClearCommError", [&] { Queued(here); });
  Cost("ResetEvent", [&] { ResetEvent(event); });
  Cost("WaitForSingleObject, event set", [&] { WaitForSingleObject(set, 0); });
  Cost("GetCommTimeouts", [&] {
    COMMTIMEOUTS timeouts;
    GetCommTimeouts(here, &timeouts);
  });
  const char request[9] = {};
  Cost("WriteFile, 9 bytes, completing at once", [&] { Write(there, event, request, 9); });
  Cost("WriteFile, 9 bytes, event tagged (no completion port told)",
       [&] { Write(there, Tagged(event), request, 9); });
  Drain(here, event);
  char byte;
  // Bytes there already, in rounds of what the driver holds.
  std::vector<double> times;
  const std::vector<char> burst(200);
  while (times.size() < kCalls) {
    Write(there, event, burst.data(), 200);
    while (Queued(here) < 200) Sleep(1);
    for (int i = 0; i < 200; ++i) {
      const double start = NowUs();
      Read(here, Tagged(event), &byte, 1);
      times.push_back(NowUs() - start);
    }
  }
  std::printf("%-58s %8.1f\n", "ReadFile, 1 byte that is there already", Median(times));
  Cost("ReadFile pending, CancelIo, GetOverlappedResult", [&] {
    OVERLAPPED call{};
    call.hEvent = Tagged(event);
    if (!ReadFile(here, &byte, 1, nullptr, &call)) CancelIo(here);
    DWORD moved;
    GetOverlappedResult(here, &call, &moved, TRUE);
  });
  std::printf("\n%-58s %8s\n", "from a write at the other port to the end of", "us");
  char bytes[16];
  Trip("a pending ReadFile of 1 byte", here, there, event, 1,
       [&] { Read(here, Tagged(event), bytes, 1); });
  Trip("a pending ReadFile of all 9 bytes written", here, there, event, 9,
       [&] { Read(here, Tagged(event), bytes, 9); });
  Trip("a ReadFile of 1 byte, then of the rest (9 bytes written)", here, there, event, 9, [&] {
    DWORD got = Read(here, Tagged(event), bytes, 1);
    while (got < 9) got += Read(here, Tagged(event), bytes, 9 - got);
  });
  SetCommMask(here, EV_RXCHAR);
  Trip("WaitCommEvent(EV_RXCHAR), 1 byte written", here, there, event, 1, [&] {
    DWORD mask = 0;
    OVERLAPPED call{};
    call.hEvent = event;
    Finish(here, call, WaitCommEvent(here, &mask, &call));
  });
  return 0;
}
