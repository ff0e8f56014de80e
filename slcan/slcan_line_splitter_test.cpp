/*
 * Feeds bytes to LineSplitter and compares the pieces, written as strings, with a table of
 * expected ones. The table is run twice, with the bytes given at once and one at a time, and both
 * must give the same pieces. A last test follows pending() through begun, ended and garbled lines.
 */
#include "slcan/slcan_line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slcan {
namespace {

// Pieces written as text: a line as itself, a bell as "<BEL>", garbage as "<GARBAGE>".
std::vector<std::string> Split(LineSplitter& splitter, std::string_view bytes) {
  splitter.Append(bytes);
  std::vector<std::string> pieces;
  while (const auto piece = splitter.Next()) {
    switch (piece->kind) {
      case PieceKind::kLine:
        // Copies the text, since the view lasts only until the next call.
        pieces.emplace_back(piece->text);
        break;
      case PieceKind::kBell:
        pieces.emplace_back("<BEL>");
        break;
      case PieceKind::kGarbage:
        pieces.emplace_back("<GARBAGE>");
        break;
    }
  }
  return pieces;
}

using Pieces = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string bytes;
  Pieces pieces;
};

// Exactly at the limit, so it is kept, and one more character garbles it. It must stand before
// kCases, which copies it during initialization.
const std::string kLongLine(kMaxLineLength, 'V');

// The control byte's literal is broken before 23 because a hex escape would take those digits in
// as well.
const SplitCase kCases[] = {
    {"lines and answers", "z\r\rt1230\r", {"z", "", "t1230"}},
    {"bells stand alone", "\a\az\r", {"<BEL>", "<BEL>", "z"}},
    {"line feeds are passed over", "\nz\r\nF00\r\n", {"z", "F00"}},
    {"control bytes garble their line only",
     "t1\x01"
     "23\rz\r",
     {"<GARBAGE>", "z"}},
    {"non-ASCII garbles its line", "\xFF\xFEz\rZ\r", {"<GARBAGE>", "Z"}},
    {"a line cut off by a bell", "t12\az\r", {"<GARBAGE>", "<BEL>", "z"}},
    {"longest line kept", kLongLine + "\r", {kLongLine}},
    {"overlong line", kLongLine + "V\rz\r", {"<GARBAGE>", "z"}},
    {"nothing ended yet", "t123", {}},
};

TEST(SlcanLineSplitterTest, SplitsTheBytesIntoPieces) {
  for (const auto& split : kCases) {
    SCOPED_TRACE(split.name);
    LineSplitter splitter;
    EXPECT_EQ(Split(splitter, split.bytes), split.pieces);
  }
}

TEST(SlcanLineSplitterTest, PiecesComeTheSameWhateverTheBytesArriveIn) {
  for (const auto& split : kCases) {
    SCOPED_TRACE(split.name);
    // One splitter serves all the bytes of a case, so a begun line has to survive between calls.
    LineSplitter splitter;
    Pieces pieces;
    for (char c : split.bytes) {
      const auto more = Split(splitter, std::string_view(&c, 1));
      pieces.insert(pieces.end(), more.begin(), more.end());
    }
    EXPECT_EQ(pieces, split.pieces);
  }
}

TEST(SlcanLineSplitterTest, TellsWhenALineHasBegun) {
  LineSplitter splitter;
  EXPECT_FALSE(splitter.pending());
  EXPECT_EQ(Split(splitter, "z\rt1"), Pieces{"z"});
  EXPECT_TRUE(splitter.pending());
  EXPECT_EQ(Split(splitter, "230\r"), Pieces{"t1230"});
  EXPECT_FALSE(splitter.pending());
  // A lone control byte gives no piece until its line ends, yet it counts as a begun line.
  EXPECT_EQ(Split(splitter, "\x01"), Pieces{});
  EXPECT_TRUE(splitter.pending());
}

}  // namespace
}  // namespace slcan
