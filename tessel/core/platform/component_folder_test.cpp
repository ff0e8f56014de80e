#include "tessel/core/platform/component_folder.h"

#include <gtest/gtest.h>

#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

// The program prefix/bin/tessel, named by the link `self`.
class ComponentFolderTest : public ::testing::Test {
 protected:
  ComponentFolderTest() { fs::create_symlink(dir_.Write("prefix/bin/tessel", ""), self()); }

  fs::path self() const { return dir_.path() / "self"; }
  fs::path bin() const { return dir_.path() / "prefix/bin"; }
  fs::path lib() const { return dir_.path() / "prefix/lib/tessel"; }

  test_support::TempDir dir_;
};

TEST_F(ComponentFolderTest, TheProgramsOwnFolderWhenTheComponentLiesThere) {
  dir_.Write("prefix/bin/libvireo.so", "");
  EXPECT_EQ(ComponentFolder(self()), bin());
  // Even when an installed tree's library folder is there too.
  dir_.Write("prefix/lib/tessel/libvireo.so", "");
  EXPECT_EQ(ComponentFolder(self()), bin());
}

TEST_F(ComponentFolderTest, TheInstalledLibraryFolderOtherwise) {
  dir_.Write("prefix/lib/tessel/libvireo.so", "");
  EXPECT_EQ(ComponentFolder(self()), lib());
  // A folder of the component's name is not the component.
  fs::create_directory(bin() / "libvireo.so");
  EXPECT_EQ(ComponentFolder(self()), lib());
}

}  // namespace
}  // namespace tessel
