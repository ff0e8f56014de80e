/*
 * Implements the library layer on dlopen and its companions, and reads the program's own path from
 * /proc.
 */
#include <dlfcn.h>

#include <filesystem>

#include "automation/shared_library.h"

namespace automation {

bool HasLibraryExtension(const std::string& path) {
  return std::filesystem::path(path).extension() == ".so";
}

void* OpenLibrary(const std::string& path, std::string* why) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
  // keeps the library's symbols from resolving those of libraries loaded later.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror clears its message once read, so it is called once and kept.
    const char* message = dlerror();
    *why = message ? message : path;
  }
  return library;
}

void* LibraryEntry(void* library, const char* name) {
  dlerror();
  return dlsym(library, name);
}

void CloseLibrary(void* library) { dlclose(library); }

std::string FileHolding(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

std::string RunningProgramFile() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

}  // namespace automation
