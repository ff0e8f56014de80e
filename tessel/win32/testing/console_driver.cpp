// console_driver: raises a console control event in the console of a running program, as the
// console's own keys would, for the test of stop requests under Wine (tests/windows).
//
//   console_driver.exe break PROGRAM.exe
// attaches to the console of the process running PROGRAM.exe and raises Ctrl+Break in it.
// Exit status 0 when the event was raised; 77 with the reason on standard error when the
// system refused to raise it (Wine 8 raises only Ctrl+C); 1 for any other fault.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kRefused = 77;

[[noreturn]] void End(int status, const std::string& why) {
  std::fprintf(stderr, "console_driver: %s\n", why.c_str());
  std::exit(status);
}

// The id of a process running `name`, 0 when none does.
DWORD ProcessNamed(const char* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (_stricmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

// The event reaches every process of the console, this one too: it must not end here.
BOOL WINAPI Survive(DWORD) { return TRUE; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "break") != 0) End(1, "usage: break PROGRAM.exe");
  const DWORD process = ProcessNamed(argv[2]);
  if (process == 0) End(1, std::string("no process runs ") + argv[2]);
  FreeConsole();
  if (!AttachConsole(process)) {
    End(1, "AttachConsole failed with error " + std::to_string(GetLastError()));
  }
  SetConsoleCtrlHandler(Survive, TRUE);
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    End(kRefused,
        "the console raised no Ctrl+Break: GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT) "
        "failed with error " +
            std::to_string(GetLastError()));
  }
  return 0;
}
