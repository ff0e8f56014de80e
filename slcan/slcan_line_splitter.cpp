/*
 * Cuts buffered bytes into lines, bells and garbage, one piece for each call of Next. The
 * unfinished line stays in line_ and garbled_ between calls, so it may arrive in parts.
 */
#include "slcan/slcan_line_splitter.h"

#include "slcan/slcan_codec.h"

namespace slcan {
namespace {

constexpr char kLineFeed = '\n';

bool IsLineCharacter(char c) { return c >= ' ' && c < 0x7F; }

}  // namespace

void LineSplitter::Append(std::string_view bytes) {
  buffer_.erase(0, head_);
  head_ = 0;
  buffer_.append(bytes);
}

std::optional<Piece> LineSplitter::Next() {
  while (head_ < buffer_.size()) {
    const char c = buffer_[head_++];
    if (c == kLineEnd || c == kBell) {
      const bool garbled = garbled_;
      // piece_ keeps the text that the returned view points to, while line_ starts afresh.
      piece_.swap(line_);
      line_.clear();
      garbled_ = false;
      if (c == kBell) {
        // A line broken off by a bell is garbage of its own before the bell; the bell comes next.
        if (garbled || !piece_.empty()) {
          // Puts the bell back; with the line state now cleared, the next call reports it as
          // kBell.
          --head_;
          return Piece{PieceKind::kGarbage, {}};
        }
        return Piece{PieceKind::kBell, {}};
      }
      if (garbled) return Piece{PieceKind::kGarbage, {}};
      return Piece{PieceKind::kLine, piece_};
    }
    if (c == kLineFeed) continue;
    if (garbled_) continue;
    if (!IsLineCharacter(c) || line_.size() == kMaxLineLength) {
      garbled_ = true;
      line_.clear();
      continue;
    }
    line_.push_back(c);
  }
  return std::nullopt;
}

}  // namespace slcan
