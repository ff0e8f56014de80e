// slcan_line_splitter.h: cuts the bytes of an ASCII adapter line into lines and bells.
//
// Bytes go in as they arrive, in pieces of any size; pieces come out in order. A line ends in CR
// (its text comes without it); a BEL is a piece of its own. LF is passed over wherever it stands,
// as some adapters end their lines in CR LF. A line holding other control or non-ASCII bytes, a
// line longer than kMaxLineLength, and a line cut off by a BEL come out as garbage, so that the
// next line is found after noise and after a line broken off mid-way.
//
// Not thread-safe; one splitter per direction of one line.
#ifndef SLCAN_SLCAN_LINE_SPLITTER_H_
#define SLCAN_SLCAN_LINE_SPLITTER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace slcan {

// Longer than any line of the protocol (an extended frame with eight bytes and a time stamp
// takes 30 characters), with room for long version texts.
inline constexpr size_t kMaxLineLength = 64;

enum class PieceKind { kLine, kBell, kGarbage };

struct Piece {
  PieceKind kind = PieceKind::kLine;
  std::string_view text;  // kLine: the line without its CR; valid until the next call
};

class LineSplitter {
 public:
  void Append(std::string_view bytes);

  // The next whole piece, or std::nullopt when the buffered bytes hold none.
  std::optional<Piece> Next();

  // After Next() gave std::nullopt: true while a line not yet ended has begun.
  bool pending() const { return !line_.empty() || garbled_; }

 private:
  std::string buffer_;
  size_t head_ = 0;  // buffer_[0, head_) is consumed
  std::string line_;
  std::string piece_;     // the text the last piece refers to
  bool garbled_ = false;  // the line being gathered can no longer be a line
};

}  // namespace slcan

#endif  // SLCAN_SLCAN_LINE_SPLITTER_H_
