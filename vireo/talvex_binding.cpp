#include "vireo/talvex_binding.h"

#include <cerrno>
#include <filesystem>

#include "automation/error.h"
#include "automation/shared_library.h"

namespace vireo {
namespace {

using OpenFn = int32_t (*)(const char*, int32_t, int32_t);
using CloseFn = int16_t (*)(int32_t);
using ReadFn = int16_t (*)(int32_t, const DeviceRequest*, uint8_t*);
using WriteFn = int16_t (*)(int32_t, const DeviceRequest*, const uint8_t*);

#ifdef _WIN32
constexpr const char* kLibraryName = "TALVEX.DLL";
constexpr const char* kSystemSearch = "the program's folder, the system's folders and PATH";
#else
constexpr const char* kLibraryName = "libtalvex.so";
constexpr const char* kSystemSearch = "LD_LIBRARY_PATH and the system's library folders";
#endif

// The folder of the component library itself.
std::string OwnFolder() {
  const std::string file = automation::FileHolding(reinterpret_cast<const void*>(&OwnFolder));
  return file.empty() ? file : std::filesystem::path(file).parent_path().string();
}

bool IsBareName(const std::string& library_name) {
  return !std::filesystem::path(library_name).has_parent_path();
}

// Where the loader looked for `library_name`, for the user who must put it there.
std::string SearchedFor(const std::string& library_name) {
  if (!IsBareName(library_name)) return library_name + " was looked for there";
  return library_name + " was looked for beside the component, in " + OwnFolder() + ", then in " +
         kSystemSearch;
}

}  // namespace

Talvex::Talvex(std::string library_name) : library_name_(std::move(library_name)) {}

Talvex& Talvex::Process() {
  static Talvex talvex(kLibraryName);
  return talvex;
}

void* Talvex::Library() {
  if (!library_) {
    std::string why;
    library_ = automation::OpenLibrary(library_name_, &why);
    // A sanitizer runtime that intercepts dlopen hides the component's run path $ORIGIN from
    // the search, and Windows searches the host program's folder, not the component's; the
    // copy beside the component is then opened by its full path.
    if (!library_ && IsBareName(library_name_)) {
      const auto beside = std::filesystem::path(OwnFolder()) / library_name_;
      library_ = automation::OpenLibrary(beside.string(), &why);
    }
    if (!library_) {
      automation::Error error = automation::PlatformError(
          automation::kErrFileNotFoundDll, "Error in loading library " + library_name_ + ": " + why);
      error.reason = SearchedFor(library_name_);
      throw error;
    }
  }
  return library_;
}

void* Talvex::Entry(void*& slot, const char* name) {
  if (!slot) {
    slot = automation::LibraryEntry(Library(), name);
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
