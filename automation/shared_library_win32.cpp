/*
 * Implements the library layer on the Windows loader, passing module handles around as plain
 * pointers. Both file lookups end in ModuleFile, and a failed load is put into words by
 * SystemMessage.
 */
#include <windows.h>

#include <filesystem>
#include <string>

#include "automation/shared_library.h"
#include "automation/system_message_win32.h"

namespace automation {
namespace {

std::string ModuleFile(HMODULE module) {
  char path[MAX_PATH * 4];
  const DWORD size = GetModuleFileNameA(module, path, sizeof path);
  // A result that fills the buffer means the path was cut short, so it counts as unknown rather
  // than giving a wrong file.
  return size == 0 || size == sizeof path ? std::string() : std::string(path, size);
}

}  // namespace

bool HasLibraryExtension(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  // The length is checked first because the comparison is told to read exactly four characters.
  return extension.size() == 4 && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE,
                                                 extension.c_str(), 4, ".dll", 4) == CSTR_EQUAL;
}

void* OpenLibrary(const std::string& path, std::string* why) {
  // A path names its folder as the first place for the library's own companions.
  const DWORD flags =
      std::filesystem::path(path).is_absolute() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
  HMODULE library = LoadLibraryExA(path.c_str(), nullptr, flags);
  if (!library) *why = path + ": " + SystemMessage(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* LibraryEntry(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string FileHolding(const void* address) {
  HMODULE module = nullptr;
  // The address is passed in place of a module name, and the reference count is left alone, so no
  // FreeLibrary is owed for this handle.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const char*>(address), &module)) {
    return {};
  }
  return ModuleFile(module);
}

// A null module stands for the program's own executable.
std::string RunningProgramFile() { return ModuleFile(nullptr); }

}  // namespace automation
