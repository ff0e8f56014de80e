// A library that must never be loaded: placed under the name of one of tessel's libraries in the
// folder tessel is started from, it marks its loading with a file "trap-loaded" beside itself.
#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

__attribute__((constructor)) void MarkLoaded() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&MarkLoaded), &info) == 0 || !info.dli_fname) return;
  const std::string path = info.dli_fname;
  std::ofstream(path.substr(0, path.rfind('/') + 1) + "trap-loaded") << path << "\n";
}

}  // namespace
