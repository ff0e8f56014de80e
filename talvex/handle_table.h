// handle_table.h: the open links of this process by handle.
//
// Handles are 1, 2, 3, ... in the order asked for and never given out twice in a process, so a
// stale handle can never reach a newer link. Thread-safe. A link found stays alive for its
// user even when another thread removes it meanwhile.
#ifndef TALVEX_HANDLE_TABLE_H_
#define TALVEX_HANDLE_TABLE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "talvex/memory_link.h"

namespace talvex {

class HandleTable {
 public:
  // A handle not given out before, or 0 when all positive values have been used.
  int32_t NewHandle();
  void Insert(int32_t handle, std::shared_ptr<MemoryLink> link);
  std::shared_ptr<MemoryLink> Find(int32_t handle);
  // The removed link, or nullptr when the handle was not open.
  std::shared_ptr<MemoryLink> Remove(int32_t handle);

 private:
  std::mutex mutex_;
  int32_t last_handle_ = 0;
  std::map<int32_t, std::shared_ptr<MemoryLink>> links_;
};

}  // namespace talvex

#endif  // TALVEX_HANDLE_TABLE_H_
