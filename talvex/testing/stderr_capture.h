// stderr_capture.h: sends what the library writes to standard error (its trace) into a file.
#ifndef TALVEX_TESTING_STDERR_CAPTURE_H_
#define TALVEX_TESTING_STDERR_CAPTURE_H_

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace talvex::testing {

// Standard error goes to the file at `path` while the object lives.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path)
      : saved_(dup(STDERR_FILENO)), file_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
    dup2(file_, STDERR_FILENO);
  }
  ~StderrCapture() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

 private:
  int saved_;
  int file_;
};

}  // namespace talvex::testing

#endif  // TALVEX_TESTING_STDERR_CAPTURE_H_
