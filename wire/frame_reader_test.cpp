#include "wire/frame_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace wire {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Read(uint8_t sequence, uint16_t address) {
  Bytes out;
  AppendReadRequest(sequence, address, 1, out);
  return out;
}

Bytes Write(uint8_t sequence, uint16_t address, Bytes data) {
  Bytes out;
  AppendWriteRequest(sequence, address, data, out);
  return out;
}

struct Found {
  std::vector<uint8_t> sequences;
  int damage_notices = 0;
};

// Feeds `line` to a request reader in pieces of `piece` bytes, as a driver would hand them
// over, and collects what comes out after each piece.
Found Feed(const Bytes& line, size_t piece) {
  RequestReader reader;
  Found found;
  for (size_t at = 0; at < line.size(); at += piece) {
    reader.Append(std::span(line).subspan(at, std::min(piece, line.size() - at)));
    while (auto request = reader.Next()) found.sequences.push_back(request->sequence);
    if (reader.TakeDamage()) ++found.damage_notices;
  }
  return found;
}

struct ResyncCase {
  const char* name;
  Bytes line;
  std::vector<uint8_t> sequences;
  int damage_notices;  // when the whole line arrives at once
};

Bytes Cut(Bytes frame, size_t size) {
  frame.resize(size);
  return frame;
}

Bytes Damaged(Bytes frame, size_t at) {
  frame[at] ^= 0x10;
  return frame;
}

const ResyncCase kResyncCases[] = {
    {"clean frames", Concat({Read(1, 0x10), Write(2, 0x20, {1, 2}), Read(3, 0x30)}), {1, 2, 3}, 0},
    {"a few bytes of garbage before a frame", Concat({{0x00, 0x13, 0xFF}, Read(1, 0x10)}), {1}, 0},
    {"a frame's worth of garbage and nothing after it",
     Concat({Read(1, 0x10), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}),
     {1},
     1},
    {"a cut frame, then a whole one", Concat({Cut(Read(1, 0x10), 4), Read(2, 0x20)}), {2}, 0},
    {"a damaged frame, then a whole one",
     Concat({Damaged(Read(1, 0x10), 4), Read(2, 0x20)}),
     {2},
     0},
    {"a damaged frame at the end",
     Concat({Read(1, 0x10), Damaged(Write(2, 0x20, {5, 6}), 7)}),
     {1},
     1},
    {"a false start byte in garbage", Concat({{0xA5, 0x00, 0x07}, Read(1, 0x10)}), {1}, 0},
    {"a write whose count was damaged upwards",
     Concat({Damaged(Write(1, 0x20, {5, 6}), 5), Read(2, 0x20)}),
     {2},
     0},
    {"a damaged start byte", Concat({Damaged(Read(1, 0x10), 0), Read(2, 0x20)}), {2}, 0},
    {"start bytes inside data",
     Concat({Write(1, 0xA5A5, {0xA5, 0xA5, 0xA5}), Read(2, 0xA5)}),
     {1, 2},
     0},
};

TEST(FrameReaderTest, FindsTheNextFrameAfterGarbageAndCutFrames) {
  for (const ResyncCase& c : kResyncCases) {
    for (size_t piece : {c.line.size(), size_t{1}, size_t{3}}) {
      Found found = Feed(c.line, piece);
      EXPECT_EQ(found.sequences, c.sequences) << c.name << ", pieces of " << piece;
      if (piece == c.line.size()) {
        EXPECT_EQ(found.damage_notices, c.damage_notices) << c.name;
      }
    }
  }
}

TEST(FrameReaderTest, DamageIsReportedOnlyWhenNothingIsPending) {
  RequestReader reader;
  reader.Append(Damaged(Read(1, 0x10), 3));
  Bytes next = Read(2, 0x20);
  reader.Append(std::span(next).first(3));  // a frame on its way
  EXPECT_FALSE(reader.Next());
  EXPECT_FALSE(reader.TakeDamage());
  reader.Append(std::span(next).subspan(3));
  auto request = reader.Next();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->sequence, 2);
  EXPECT_FALSE(reader.TakeDamage()) << "the whole frame answers for the damage before it";
}

TEST(FrameReaderTest, DamageIsReportedOnce) {
  RequestReader reader;
  reader.Append(Damaged(Write(1, 0x10, Bytes(20, 0x33)), 10));
  EXPECT_FALSE(reader.Next());
  EXPECT_TRUE(reader.TakeDamage());
  EXPECT_FALSE(reader.TakeDamage()) << "the rest of the damaged frame is no new damage";
}

TEST(FrameReaderTest, AStalledFrameGivesWayToAWholeOneBehindIt) {
  // The header of a 200-byte write whose rest never comes, then a whole read.
  RequestReader reader;
  reader.Append(Concat({Cut(Write(1, 0x10, Bytes(200, 0x33)), 7), Read(2, 0x20)}));
  EXPECT_FALSE(reader.Next()) << "while bytes may still come, the write waits for them";
  auto request = reader.NextAfterStall();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->sequence, 2);
  EXPECT_FALSE(reader.NextAfterStall());
  EXPECT_FALSE(reader.TakeDamage()) << "the whole frame answers for the cut one";
}

TEST(FrameReaderTest, AQuietLineGivesUpWhatMadeNoFrame) {
  const Bytes read = Read(1, 0x10);
  struct Case {
    const char* name;
    Bytes line;
    bool lost;
  };
  const Case cases[] = {
      {"whole frames only", Concat({Read(1, 0x10), Read(2, 0x20)}), false},
      {"a cut frame", Cut(Write(1, 0x10, {1, 2, 3}), 9), true},
      {"the start byte dropped", Bytes(read.begin() + 1, read.end()), true},
      {"a stray byte after a whole frame", Concat({Read(1, 0x10), {0x13}}), true},
  };
  for (const Case& c : cases) {
    RequestReader reader;
    reader.Append(c.line);
    while (reader.Next()) {
    }
    EXPECT_EQ(reader.unframed(), c.lost) << c.name;
    EXPECT_EQ(reader.TakeStall(), c.lost) << c.name;
    EXPECT_FALSE(reader.TakeStall()) << c.name << ": once";
    EXPECT_FALSE(reader.TakeDamage()) << c.name << ": the stall took it";
    reader.Append(Read(3, 0x30));
    auto next = reader.Next();
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ(next->sequence, 3) << c.name << ": the next frame is found whole";
  }
}

TEST(FrameReaderTest, AnAnswerOnItsWayTellsHowManyBytesItStillLacks) {
  Bytes answer;
  AppendAnswer(1, Status::kOk, Bytes{0x42, 0x43, 0x44}, answer);  // 9 bytes
  Bytes refusal;
  AppendAnswer(1, Status::kRefused, Bytes{}, refusal);  // 8 bytes
  struct Case {
    const char* name;
    Bytes arrived;
    size_t count;  // data bytes of the good answer waited for
    size_t missing;
  } cases[] = {
      {"nothing", {}, 3, 0},
      {"garbage only", {0x00, 0x13}, 3, 0},
      {"the start byte, by the answer waited for", Cut(answer, 1), 3, 10},
      {"the header's count, not the answer waited for", Cut(refusal, 4), 3, 4},
      {"the header and some data", Cut(answer, 6), 3, 5},
      {"a whole answer", answer, 3, 0},
  };
  for (const Case& c : cases) {
    AnswerReader reader;
    reader.set_max_count(c.count);
    reader.Append(c.arrived);
    while (reader.Next()) {
    }
    EXPECT_EQ(reader.missing(c.count), c.missing) << c.name;
  }
}

TEST(FrameReaderTest, AnswerCountAboveWhatWasAskedForIsNoFrameStart) {
  // An answer whose count byte was damaged to 200, then the good answer.
  Bytes line;
  AppendAnswer(1, Status::kOk, Bytes{0x42}, line);
  line[3] = 200;
  AppendAnswer(1, Status::kOk, Bytes{0x42}, line);

  AnswerReader unbounded;
  unbounded.Append(line);
  EXPECT_FALSE(unbounded.Next()) << "waits for 200 bytes that never come";

  AnswerReader bounded;
  bounded.set_max_count(1);
  bounded.Append(line);
  auto answer = bounded.Next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->data[0], 0x42);
}

}  // namespace
}  // namespace wire
