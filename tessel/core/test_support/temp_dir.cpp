/*
 * Writes test files under the temporary folder, replacing a file of the same name and throwing on
 * failure.
 */
#include "tessel/core/test_support/temp_dir.h"

#include <fstream>
#include <stdexcept>

namespace tessel::test_support {

std::filesystem::path TempDir::Write(const std::filesystem::path& name,
                                     std::string_view content) const {
  std::filesystem::path file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Flushing first brings out write errors that buffering would otherwise hide until the stream
  // closes.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
  return file;
}

}  // namespace tessel::test_support
