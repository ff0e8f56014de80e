#include "tessel/core/hex/hex_file_path.h"

#include <gtest/gtest.h>

#include <string>

#include "tessel/core/test_support/temp_dir.h"

namespace tessel {
namespace {

namespace fs = std::filesystem;

TEST(HexFileToUseTest, TheProgramsFolderFirstThenTheStartFolder) {
  test_support::TempDir dir;
  const fs::path self = dir.path() / "self";
  fs::create_symlink(dir.Write("bin/tessel", ""), self);
  dir.Write("bin/both.hex", "");
  dir.Write("bin/build/beside.hex", "");
  dir.Write("start/both.hex", "");
  dir.Write("start/build/here.hex", "");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path() / "start");
  const fs::path start = fs::current_path();
  struct Row {
    std::string name, used;
  };
  const Row rows[] = {
      {"both.hex", "both.hex"},  // the program's folder wins
      {"build/beside.hex", "build/beside.hex"},
      {"build/here.hex", (start / "build/here.hex").string()},
      {"./build/../build/here.hex", (start / "build/here.hex").string()},
      {"none.hex", "none.hex"},  // in neither: the reader tells
      {"", ""},
      {(start / "both.hex").string(), (start / "both.hex").string()},
      {"\"build/here.hex\"", "\"build/here.hex\""},  // quotes stay part of the name
  };
  for (const Row& r : rows) EXPECT_EQ(HexFileToUse(r.name, self), r.used) << r.name;
  EXPECT_EQ(HexFileToUse("build/here.hex", dir.path() / "no-such-link"), "build/here.hex");

  // A file in neither folder: both places named.
  const fs::path bin = fs::canonical(dir.path() / "bin");
  EXPECT_EQ(PlacesLookedIn("build/none.hex", self),
            " It was looked for as " + (bin / "build/none.hex").string() + " and as " +
                (start / "build/none.hex").string() + ".");
  for (const std::string found : {"both.hex", "build/beside.hex", "build/here.hex", ""}) {
    EXPECT_EQ(PlacesLookedIn(found, self), "") << found;
  }
  EXPECT_EQ(PlacesLookedIn((start / "none.hex").string(), self), "");  // absolute: the one place
  fs::current_path(before);
}

}  // namespace
}  // namespace tessel
