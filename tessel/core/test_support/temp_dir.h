// tessel/core/test_support: helpers of the tests, benchmarks and fuzz targets, never linked into
// the program: temporary folders, HEX text, outside tools, and the download fixture.
//
// temp_dir.h: a fresh folder for the files one test or benchmark writes, removed with it.
#ifndef TESSEL_CORE_TEST_SUPPORT_TEMP_DIR_H_
#define TESSEL_CORE_TEST_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string_view>

#include "automation/testing_env.h"

namespace tessel::test_support {

class TempDir {
 public:
  TempDir() : path_(folder_.path()) {}

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` byte for byte to `name` inside the folder (its parent folders created)
  // and returns the file's path.
  std::filesystem::path Write(const std::filesystem::path& name, std::string_view content) const;

 private:
  automation::TempFolder folder_;  // under $TMPDIR, or /tmp
  std::filesystem::path path_;
};

}  // namespace tessel::test_support

#endif  // TESSEL_CORE_TEST_SUPPORT_TEMP_DIR_H_
