// The four entry points of the component library; each hands over to the automation layer.
#include "automation/component_library.h"
#include "vireo/cancomm.h"

namespace {

class CANCommFactory final : public automation::ClassFactory {
 public:
  automation::Control* CreateInstance() noexcept override {
    return new (std::nothrow) vireo::CANComm(vireo::Talvex::Process());
  }
};

CANCommFactory factory;

const automation::ClassInfo kClasses[] = {
    {zantCAN::kCLSID_CANComm, zantCAN::kClassName, &factory},
};

}  // namespace

AUTOMATION_ENTRY int32_t AutomationRegisterServer() {
  return automation::RegisterClasses(kClasses,
                                     reinterpret_cast<const void*>(&AutomationRegisterServer));
}

AUTOMATION_ENTRY int32_t AutomationUnregisterServer() {
  return automation::UnregisterClasses(kClasses);
}

AUTOMATION_ENTRY int32_t AutomationGetClassObject(const automation::Guid* clsid,
                                                  automation::ClassFactory** factory) {
  return automation::GetClassObject(kClasses, clsid, factory);
}

AUTOMATION_ENTRY int32_t AutomationCanUnloadNow() {
  return automation::CanUnloadNow(vireo::CANComm::LiveCount());
}
