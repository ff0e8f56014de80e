// property_bag.h: the named values a host saves a control's properties in.
//
// Read gives the stored value or, for a missing entry, the default the reader names. Write
// stores a value and leaves out an entry equal to its default, so a bag holds only what differs.
// Set stores a value as it is, for a host that fills a bag from a store of its own.
// A bag is saved to and loaded from a text file, one entry a line:
//   Name = Type Value       Type is Bool, Byte, Integer, Long, Single or String;
//                           a String value is in double quotes with \" and \\ escaped.
// Blank lines and lines beginning with '#' are ignored. Names are matched without regard to case.
#ifndef AUTOMATION_PROPERTY_BAG_H_
#define AUTOMATION_PROPERTY_BAG_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/expected.h"
#include "automation/variant.h"

namespace automation {

class PropertyBag {
 public:
  Variant Read(std::string_view name, const Variant& default_value) const;
  void Write(std::string_view name, const Variant& value, const Variant& default_value);
  void Set(std::string_view name, const Variant& value);

  bool Contains(std::string_view name) const;
  size_t size() const { return entries_.size(); }
  // The same entries in the same order: names exactly equal, values as Variant's == has them.
  bool operator==(const PropertyBag&) const = default;

  std::string ToText() const;
  static Expected<PropertyBag> FromText(std::string_view text);

  Expected<void> SaveToFile(const std::string& path) const;
  static Expected<PropertyBag> LoadFromFile(const std::string& path);

 private:
  const Variant* Find(std::string_view name) const;

  std::vector<std::pair<std::string, Variant>> entries_;  // in the order written
};

}  // namespace automation

#endif  // AUTOMATION_PROPERTY_BAG_H_
