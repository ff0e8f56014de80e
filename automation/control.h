// control.h: the control framework: a control, its events, and the site that hosts it.
//
// The host's framework creates a control, gives it a site, and sends its events: Initialize,
// then InitProperties for a newly placed control or ReadProperties for one loaded from saved
// properties, Resize whenever the host sizes it, and WriteProperties whenever the host saves.
// The framework keeps, for every control, its enabled state and its extent in twips. A control
// reports errors from its events as values; none throws across the library boundary.
// Controls live on their host's thread; nothing here is locked.
#ifndef AUTOMATION_CONTROL_H_
#define AUTOMATION_CONTROL_H_

#include <cstdint>
#include <string_view>

#include "automation/dispatch.h"
#include "automation/expected.h"
#include "automation/property_bag.h"

namespace automation {

class ControlSite {
 public:
  virtual ~ControlSite() = default;
  // The property-change notification: the host must save `name` with its window.
  virtual void OnPropertyChanged(std::string_view name) = 0;
};

class Control : public Dispatch {
 public:
  // `application_title` names the component; it is the source of the errors it raises.
  explicit Control(std::string_view application_title) : application_title_(application_title) {}

  std::string_view application_title() const { return application_title_; }
  // The framework's state of the control.
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }
  int32_t width_twips() const { return width_twips_; }
  int32_t height_twips() const { return height_twips_; }
  void set_site(ControlSite* site) { site_ = site; }

  // The host asks for a new size: the extent changes, then Resize runs.
  Expected<void> RequestSize(int32_t width_twips, int32_t height_twips) noexcept {
    width_twips_ = width_twips;
    height_twips_ = height_twips;
    return OnResize();
  }

  // The events.
  virtual Expected<void> OnInitialize() noexcept { return {}; }
  virtual Expected<void> OnResize() noexcept { return {}; }
  virtual Expected<void> OnInitProperties() noexcept { return {}; }
  virtual Expected<void> OnReadProperties(const PropertyBag& bag) noexcept = 0;
  virtual Expected<void> OnWriteProperties(PropertyBag& bag) noexcept = 0;

 protected:
  // The control's own changes to its extent; they send no Resize.
  void set_height_twips(int32_t twips) { height_twips_ = twips; }
  void set_width_twips(int32_t twips) { width_twips_ = twips; }
  void NotifyPropertyChanged(std::string_view name) {
    if (site_) site_->OnPropertyChanged(name);
  }

 private:
  std::string_view application_title_;
  ControlSite* site_ = nullptr;
  bool enabled_ = true;
  int32_t width_twips_ = 0;
  int32_t height_twips_ = 0;
};

}  // namespace automation

#endif  // AUTOMATION_CONTROL_H_
