// talvex_binding.h: the TALVEX module: the serial boot library, bound at run time by name.
//
// The library is opened (dlopen, LoadLibrary) at the first call of any function, and each function is
// looked up at its own first call. A found entry is remembered and called directly from then
// on; a failed load or look-up is not, so the next call tries again. A missing library raises
// error 48 and a missing function error 453, each naming what is missing; error 48's reason
// says where the library was looked for. OpenNexo starts with errno 0, so that after it errno
// holds only what the library left there. Nothing is unloaded.
// Used from the component's one thread; not locked.
#ifndef VIREO_TALVEX_BINDING_H_
#define VIREO_TALVEX_BINDING_H_

#include <cstdint>
#include <string>

#include "talvex/talvex.h"

namespace vireo {

class Talvex {
 public:
  // `library_name` is handed to the loader as it is: a bare name is searched for beside the
  // component (its run path is $ORIGIN) and as the system searches.
  explicit Talvex(std::string library_name);
  Talvex(const Talvex&) = delete;
  Talvex& operator=(const Talvex&) = delete;

  // The binding of the process, to "libtalvex.so" (on Windows "TALVEX.DLL").
  static Talvex& Process();

  // Each throws automation::Error when the library or the function cannot be found.
  int32_t OpenNexo(const std::string& port_name, int32_t bit_rate, int32_t time_out);
  int16_t CloseNexo(int32_t handle);
  int16_t ReadNexo(int32_t handle, const DeviceRequest* request, uint8_t* buffer);
  int16_t WriteNexo(int32_t handle, const DeviceRequest* request, const uint8_t* data);

 private:
  void* Library();
  void* Entry(void*& slot, const char* name);

  std::string library_name_;
  void* library_ = nullptr;
  void* open_ = nullptr;
  void* close_ = nullptr;
  void* read_ = nullptr;
  void* write_ = nullptr;
};

}  // namespace vireo

#endif  // VIREO_TALVEX_BINDING_H_
