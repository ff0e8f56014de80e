// The binding as a host meets it through the component: in its own test program, since a
// library once loaded stays loaded for the life of the process.
#include "vireo/talvex_binding.h"

#include <gtest/gtest.h>

#include "automation/dispatch_proxy.h"
#include "vireo/testing/component_folder.h"

namespace vireo {
namespace {

TEST(TalvexBindingTest, MissingLibraryRaisesThePlatformErrorAndIsTriedAgain) {
  testing::ComponentFolder folder(testing::ComponentFolder::Talvex::kNone);
  auto control = folder.Create();
  ASSERT_TRUE(control);
  automation::DispatchProxy proxy(*control);
  try {
    proxy.Call(zantCAN::dispid::OpenComm);
    FAIL() << "no error";
  } catch (const automation::Error& e) {
    EXPECT_EQ(e.number, automation::kErrFileNotFoundDll);
    EXPECT_NE(e.description.find("libtalvex.so"), std::string::npos) << e.description;
    EXPECT_EQ(e.reason, "libtalvex.so was looked for beside the component, in " + folder.path() +
                            ", then in LD_LIBRARY_PATH and the system's library folders");
  }

  folder.AddRecordingTalvex();
  proxy.Call(zantCAN::dispid::OpenComm);
  EXPECT_EQ(folder.talvex().calls.size(), 1u);
}

TEST(TalvexBindingTest, MissingEntryPointRaisesThePlatformErrorNamingIt) {
  // The component library itself exports none of the four functions.
  testing::ComponentFolder folder(testing::ComponentFolder::Talvex::kNone);
  Talvex talvex(folder.path() + "/libvireo.so");
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      talvex.CloseNexo(1);
      FAIL() << "no error";
    } catch (const automation::Error& e) {
      EXPECT_EQ(e.number, automation::kErrEntryPointNotFound);
      EXPECT_NE(e.description.find("CloseNexo"), std::string::npos) << e.description;
    }
  }
}

}  // namespace
}  // namespace vireo
