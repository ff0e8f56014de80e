/*
 * Keeps one process-wide list of record layouts, guarded by a mutex, which declaring fills and
 * looking up searches by type. Only pointers are stored, so a layout must outlive every later
 * lookup.
 */
#include "automation/record_layout.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace automation {
namespace {

struct Declared {
  std::mutex mutex;
  std::vector<const RecordLayout*> layouts;  // a few
};

Declared& Layouts() {
  static Declared declared;
  return declared;
}

}  // namespace

void DeclareRecordLayouts(std::span<const RecordLayout* const> layouts) {
  Declared& declared = Layouts();
  std::lock_guard lock(declared.mutex);
  for (const RecordLayout* layout : layouts) {
    // Dropping the earlier layout first keeps at most one per type, so the lookup can stop at its
    // first match.
    std::erase_if(declared.layouts, [&](const RecordLayout* l) { return l->type == layout->type; });
    declared.layouts.push_back(layout);
  }
}

const RecordLayout* DeclaredRecordLayout(const Guid& type) {
  Declared& declared = Layouts();
  std::lock_guard lock(declared.mutex);
  const auto found = std::ranges::find_if(declared.layouts,
                                          [&](const RecordLayout* l) { return l->type == type; });
  return found == declared.layouts.end() ? nullptr : *found;
}

}  // namespace automation
