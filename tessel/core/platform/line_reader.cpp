#include "tessel/core/platform/line_reader.h"

#include <cerrno>
#include <cstring>

#include "tessel/core/platform/file_error.h"

namespace tessel {
namespace {

// Large enough that a page load of a big HEX file makes few reads, small enough that the many
// short-lived readers of the settings file cost nothing.
constexpr std::size_t kChunkSize = 64 * 1024;

}  // namespace

LineReader::LineReader(const std::filesystem::path& path, LineRules rules)
    : file_(std::fopen(path.string().c_str(), "rb")), rules_(rules), buffer_(kChunkSize) {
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
  if (watch_) watch_(std::string_view(buffer_.data() + end_, got));
  end_ += got;
}

bool LineReader::ReadRest(std::size_t max_bytes) {
  std::size_t rest = end_ - begin_;
  begin_ = end_;
  while (rest <= max_bytes && !AtEndOfStream()) {
    rest += end_ - begin_;
    begin_ = end_;
  }
  return rest <= max_bytes;
}

bool LineReader::AtEndOfStream() {
  while (begin_ == end_ && !at_eof_) Fill();
  return begin_ == end_;
}

std::size_t LineReader::FindLineEnd(std::size_t scanned, std::size_t& end_length) const {
  const char* start = buffer_.data() + begin_;
  const std::size_t length = end_ - begin_;
  if (!rules_.lone_cr_ends_line) {
    const auto* lf = static_cast<const char*>(std::memchr(start + scanned, '\n', length - scanned));
    if (lf == nullptr) return std::string_view::npos;
    const std::size_t at = lf - start;
    end_length = at > 0 && start[at - 1] == '\r' ? 2 : 1;
    return at + 1 - end_length;
  }
  for (std::size_t at = scanned; at < length; ++at) {
    if (start[at] == '\n') {
      end_length = 1;
      return at;
    }
    if (start[at] == '\r') {
      // Whether an LF follows is known only once the next character is read.
      if (at + 1 == length && !at_eof_) return std::string_view::npos;
      end_length = at + 1 < length && start[at + 1] == '\n' ? 2 : 1;
      return at;
    }
  }
  return std::string_view::npos;
}

std::string_view LineReader::ReadLine() {
  if (AtEndOfStream()) {
    throw automation::PlatformError(kErrInputPastEndOfFile, "Input past end of file");
  }
  std::size_t scanned = 0;  // characters after begin_ known to hold no line end
  for (;;) {
    std::size_t end_length = 0;
    std::size_t length = FindLineEnd(scanned, end_length);
    const bool last = length == std::string_view::npos && at_eof_;
    if (last) length = end_ - begin_;
    if (rules_.max_line_length > 0 &&
        (length == std::string_view::npos ? end_ - begin_ : length) > rules_.max_line_length) {
      throw automation::PlatformError(kErrLineTooLong, "Line too long");
    }
    if (length != std::string_view::npos) {
      const char* start = buffer_.data() + begin_;
      begin_ += length + end_length;
      return {start, length};
    }
    // A CR at the very end is looked at again once its next character is there.
    scanned = end_ - begin_;
    if (rules_.lone_cr_ends_line && scanned > 0 && buffer_[end_ - 1] == '\r') --scanned;
    Fill();
  }
}

}  // namespace tessel
