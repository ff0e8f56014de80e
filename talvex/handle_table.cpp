/*
 * Keeps open links by handle under one mutex; NewHandle only reserves a number, so Find gives
 * nullptr for it until Insert stores a link.
 */
#include "talvex/handle_table.h"

#include <limits>

namespace talvex {

int32_t HandleTable::NewHandle() {
  std::lock_guard lock(mutex_);
  // Tested before the increment, which would overflow; the counter stays at the maximum, so later
  // calls return 0 too.
  if (last_handle_ == std::numeric_limits<int32_t>::max()) return 0;
  return ++last_handle_;
}

void HandleTable::Insert(int32_t handle, std::shared_ptr<MemoryLink> link) {
  std::lock_guard lock(mutex_);
  links_[handle] = std::move(link);
}

std::shared_ptr<MemoryLink> HandleTable::Find(int32_t handle) {
  std::lock_guard lock(mutex_);
  auto found = links_.find(handle);
  return found == links_.end() ? nullptr : found->second;
}

std::shared_ptr<MemoryLink> HandleTable::Remove(int32_t handle) {
  std::lock_guard lock(mutex_);
  auto found = links_.find(handle);
  if (found == links_.end()) return nullptr;
  // Moved out before the erase, so the table's reference passes to the caller and is not released
  // under the lock.
  std::shared_ptr<MemoryLink> link = std::move(found->second);
  links_.erase(found);
  return link;
}

}  // namespace talvex
