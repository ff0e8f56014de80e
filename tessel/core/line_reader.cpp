#include "tessel/core/line_reader.h"

#include <cerrno>
#include <cstring>

#include "tessel/core/file_error.h"

namespace tessel {
namespace {

// Large enough that a page load of a big HEX file makes few reads, small enough that the many
// short-lived readers of the settings file cost nothing.
constexpr std::size_t kChunkSize = 64 * 1024;

}  // namespace

LineReader::LineReader(const std::filesystem::path& path)
    : file_(std::fopen(path.c_str(), "rb")), buffer_(kChunkSize) {
  if (file_ == nullptr) throw FileError(errno);
  // Our own buffer is the only one: reads go straight into it.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

LineReader::~LineReader() { Close(); }

void LineReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  begin_ = end_ = 0;
  at_eof_ = true;
}

void LineReader::Fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a line longer than a chunk
  std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  if (got == 0) {
    if (std::ferror(file_)) throw FileError(errno);
    at_eof_ = true;
  }
  end_ += got;
}

bool LineReader::AtEndOfStream() {
  while (begin_ == end_ && !at_eof_) Fill();
  return begin_ == end_;
}

std::string_view LineReader::ReadLine() {
  if (AtEndOfStream()) {
    throw automation::PlatformError(kErrInputPastEndOfFile, "Input past end of file");
  }
  std::size_t scanned = 0;  // characters after begin_ known to hold no LF
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const auto* lf =
        static_cast<const char*>(std::memchr(start + scanned, '\n', end_ - begin_ - scanned));
    if (lf != nullptr) {
      std::size_t length = lf - start;
      begin_ += length + 1;
      if (length > 0 && start[length - 1] == '\r') --length;
      return {start, length};
    }
    if (at_eof_) {
      std::string_view last(start, end_ - begin_);
      begin_ = end_;
      return last;
    }
    scanned = end_ - begin_;
    Fill();
  }
}

}  // namespace tessel
