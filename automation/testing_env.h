// testing_env.h: test helper: a fresh temporary folder that is removed with the object.
#ifndef AUTOMATION_TESTING_ENV_H_
#define AUTOMATION_TESTING_ENV_H_

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace automation {

class TempFolder {
 public:
  // Under $TMPDIR, or /tmp.
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Points the registry folder into a fresh temporary folder for the life of the object.
class IsolatedRegistry {
 public:
  IsolatedRegistry() { setenv("XDG_DATA_HOME", data_home_.path().c_str(), 1); }
  const std::string& data_home() const { return data_home_.path(); }

 private:
  TempFolder data_home_;
};

}  // namespace automation

#endif  // AUTOMATION_TESTING_ENV_H_
