// class_loader.h: creating a control by its class identifier, as a host's framework does.
//
// On POSIX (class_loader_posix.cpp) the class is looked up in the registry folder first, then
// among the shared libraries in the host program's own folder. Libraries are opened by absolute
// path only, so nothing is ever loaded from the current folder, and stay loaded for the life of
// the process. On Windows (class_loader_win32.cpp) COM creates the registered class on the
// calling thread, which it initialises, and the control is held through its COM interfaces
// (com_client_win32.h); the host's folder plays no part there.
#ifndef AUTOMATION_CLASS_LOADER_H_
#define AUTOMATION_CLASS_LOADER_H_

#include <memory>
#include <string>

#include "automation/control.h"
#include "automation/expected.h"
#include "automation/guid.h"
#include "automation/property_bag.h"

namespace automation {

// A new instance of `clsid`, before any event. When no library provides the class (or it is not
// registered), the error's reason says where it was looked for.
Expected<std::unique_ptr<Control>> CreateInstance(const Guid& clsid,
                                                  const std::string& host_folder);

// A control as the host's window holds it: created, given its site, then Initialize and either
// InitProperties (no saved description: a newly placed control) or ReadProperties with the
// saved description, whose "_ExtentX" and "_ExtentY" entries give its size in twips.
Expected<std::unique_ptr<Control>> CreateControl(const Guid& clsid, const std::string& host_folder,
                                                 ControlSite* site, const PropertyBag* saved);

// The control's description as the host saves it: WriteProperties, then its size.
Expected<PropertyBag> SaveControl(Control& control);

}  // namespace automation

#endif  // AUTOMATION_CLASS_LOADER_H_
