// What a host's framework does with a control once the platform's loader has made it.
#include "automation/class_loader.h"

namespace automation {
namespace {

// CreateControl reads and SaveControl writes under these same two names, so a changed spelling
// would leave the sizes in earlier saved descriptions unread.
inline constexpr const char* kExtentX = "_ExtentX";
inline constexpr const char* kExtentY = "_ExtentY";

}  // namespace

// The site is set before OnInitialize so that the control has it from its first event on. Each
// early error return also destroys the control, which `created` owns.
Expected<std::unique_ptr<Control>> CreateControl(const Guid& clsid, const std::string& host_folder,
                                                 ControlSite* site, const PropertyBag* saved) {
  Expected<std::unique_ptr<Control>> created = CreateInstance(clsid, host_folder);
  if (!created) return created;
  Control& control = *created.value();
  control.set_site(site);
  if (auto r = control.OnInitialize(); !r) return r.error();
  if (!saved) {
    if (auto r = control.OnInitProperties(); !r) return r.error();
    return created;
  }
  if (auto r = control.OnReadProperties(*saved); !r) return r.error();
  // The control's own size goes in as the fallback for a missing entry. Both conversions are
  // checked before RequestSize, so a bad height never leaves only the width applied.
  const Expected<int32_t> width =
      saved->Read(kExtentX, Variant::Int32(control.width_twips())).ToInt32();
  const Expected<int32_t> height =
      saved->Read(kExtentY, Variant::Int32(control.height_twips())).ToInt32();
  if (!width) return width.error();
  if (!height) return height.error();
  if (auto r = control.RequestSize(width.value(), height.value()); !r) return r.error();
  return created;
}

Expected<PropertyBag> SaveControl(Control& control) {
  PropertyBag bag;
  if (auto r = control.OnWriteProperties(bag); !r) return r.error();
  bag.Write(kExtentX, Variant::Int32(control.width_twips()), Variant());
  bag.Write(kExtentY, Variant::Int32(control.height_twips()), Variant());
  return bag;
}

}  // namespace automation
