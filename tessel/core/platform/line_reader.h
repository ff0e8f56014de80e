// line_reader.h: a text file read line by line, as the HEX reader and the settings reader see it.
//
// The file is opened for reading only (a missing file is not created) and read as single-byte
// characters. A line ends at LF; a CR just before the LF is removed with it, and the last line
// needs no LF. LineRules can make a lone CR end a line too, and bound the length of a line, so
// that a file without line ends cannot grow one line without end. The reader owns the open file and
// closes it when it is closed or destroyed, so that no file stays open past the call that read it.
// Failures throw automation::Error with the platform's file error. Not thread-safe.
#ifndef TESSEL_CORE_PLATFORM_LINE_READER_H_
#define TESSEL_CORE_PLATFORM_LINE_READER_H_

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace tessel {

struct LineRules {
  bool lone_cr_ends_line = false;   // a CR that no LF follows ends a line as LF does
  std::size_t max_line_length = 0;  // longest line ReadLine gives; 0: no bound
};

class LineReader {
 public:
  explicit LineReader(const std::filesystem::path& path, LineRules rules = {});
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // True when no character is left to read.
  bool AtEndOfStream();

  // The next line without its line end. The text stays valid until the next call on this
  // reader. Reading past the end throws "Input past end of file"; a line longer than the rules'
  // bound throws kErrLineTooLong, as soon as that many characters are read.
  std::string_view ReadLine();

  // Closes the file; later calls see the end of the stream. Closing twice does nothing.
  void Close();

  // `watch` sees every byte read from the file from now on, in order, once.
  void WatchBytes(std::function<void(std::string_view)> watch) { watch_ = std::move(watch); }
  // Reads what is left of the file without lines, for the watcher; false when more than
  // `max_bytes` are left (the reading stops there).
  bool ReadRest(std::size_t max_bytes);

 private:
  // Reads more of the file behind the unread text; sets at_eof_ when nothing is left.
  void Fill();

  // Where the line that starts at begin_ ends (npos: not within what is read), looking from
  // `scanned` characters on; `end_length` gets the length of the line end.
  std::size_t FindLineEnd(std::size_t scanned, std::size_t& end_length) const;

  std::FILE* file_;
  LineRules rules_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first unread character
  std::size_t end_ = 0;    // one past the last character read from the file
  bool at_eof_ = false;
  std::function<void(std::string_view)> watch_;
};

}  // namespace tessel

#endif  // TESSEL_CORE_PLATFORM_LINE_READER_H_
