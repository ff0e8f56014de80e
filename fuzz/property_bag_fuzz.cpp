// property_bag_fuzz: one input is the text of a property bag file, loaded by
// PropertyBag::FromText.
//
// Any text loads or gives an error, never a crash. A bag that loads, saved with ToText and
// loaded again, is the same bag: every entry keeps its name, its type and its exact value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "automation/property_bag.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const automation::Expected<automation::PropertyBag> loaded =
      automation::PropertyBag::FromText({reinterpret_cast<const char*>(data), size});
  if (!loaded) return 0;
  const std::string saved = loaded.value().ToText();
  const automation::Expected<automation::PropertyBag> reloaded =
      automation::PropertyBag::FromText(saved);
  FUZZ_CHECK(reloaded.ok());
  FUZZ_CHECK(reloaded.value() == loaded.value());
  FUZZ_CHECK(reloaded.value().ToText() == saved);
  return 0;
}
