#include "vireo/talvex_binding.h"

#include <dlfcn.h>

#include <cerrno>

#include "automation/error.h"

namespace vireo {
namespace {

using OpenFn = int32_t (*)(const char*, int32_t, int32_t);
using CloseFn = int16_t (*)(int32_t);
using ReadFn = int16_t (*)(int32_t, const DeviceRequest*, uint8_t*);
using WriteFn = int16_t (*)(int32_t, const DeviceRequest*, const uint8_t*);

std::string LastDlError() {
  const char* message = dlerror();
  return message ? message : "unknown reason";
}

// The folder of the component library itself.
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&OwnFolder), &info) == 0 || !info.dli_fname) return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where dlopen looked for `library_name`, for the user who must put it there.
std::string SearchedFor(const std::string& library_name) {
  if (library_name.find('/') != std::string::npos) return library_name + " was looked for there";
  return library_name + " was looked for beside the component, in " + OwnFolder() +
         ", then in LD_LIBRARY_PATH and the system's library folders";
}

}  // namespace

Talvex::Talvex(std::string library_name) : library_name_(std::move(library_name)) {}

Talvex& Talvex::Process() {
  static Talvex talvex("libtalvex.so");
  return talvex;
}

void* Talvex::Library() {
  if (!library_) {
    library_ = dlopen(library_name_.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A sanitizer runtime that intercepts dlopen hides the component's run path $ORIGIN from
    // the search; the copy beside the component is then opened by its full path.
    if (!library_ && library_name_.find('/') == std::string::npos) {
      const std::string beside = OwnFolder() + "/" + library_name_;
      library_ = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!library_) {
      automation::Error error = automation::PlatformError(
          automation::kErrFileNotFoundDll,
          "Error in loading library " + library_name_ + ": " + LastDlError());
      error.reason = SearchedFor(library_name_);
      throw error;
    }
  }
  return library_;
}

void* Talvex::Entry(void*& slot, const char* name) {
  if (!slot) {
    dlerror();
    slot = dlsym(Library(), name);
    if (!slot) {
      throw automation::PlatformError(
          automation::kErrEntryPointNotFound,
          std::string("Can't find entry point ") + name + " in " + library_name_);
    }
  }
  return slot;
}

int32_t Talvex::OpenNexo(const std::string& port_name, int32_t bit_rate, int32_t time_out) {
  const auto open = reinterpret_cast<OpenFn>(Entry(open_, "OpenNexo"));
  errno = 0;  // what the library leaves here is its own, not the look-up's
  return open(port_name.c_str(), bit_rate, time_out);
}

int16_t Talvex::CloseNexo(int32_t handle) {
  return reinterpret_cast<CloseFn>(Entry(close_, "CloseNexo"))(handle);
}

int16_t Talvex::ReadNexo(int32_t handle, const DeviceRequest* request, uint8_t* buffer) {
  return reinterpret_cast<ReadFn>(Entry(read_, "ReadNexo"))(handle, request, buffer);
}

int16_t Talvex::WriteNexo(int32_t handle, const DeviceRequest* request, const uint8_t* data) {
  return reinterpret_cast<WriteFn>(Entry(write_, "WriteNexo"))(handle, request, data);
}

}  // namespace vireo
