#include "nexosim/frame_forgery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "nexosim/faulty_line.h"
#include "wire/crc16.h"
#include "wire/frame_reader.h"
#include "wire/wire_codec.h"

namespace nexosim {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = FaultyLine::Clock;

// The checks of the protocol's first version: a read's or write's header check, and the CRC-16
// of every byte after the start byte in the frame's last two, low byte first.
bool PassesFirstVersionChecks(FrameKind kind, const Bytes& frame) {
  if (kind == FrameKind::kRequests &&
      frame[wire::kCommandOffset] != static_cast<uint8_t>(wire::Command::kOpenSession) &&
      frame[wire::kHeaderCheckOffset] !=
          wire::Crc8(std::span(frame).subspan(wire::kSequenceOffset, 5))) {
    return false;
  }
  const uint16_t crc = wire::Crc16(std::span(frame).subspan(1, frame.size() - 3));
  return frame[frame.size() - 2] == static_cast<uint8_t>(crc) &&
         frame[frame.size() - 1] == static_cast<uint8_t>(crc >> 8);
}

// Frames of every shape a line carries, one after the other.
std::vector<Bytes> Frames(FrameKind kind, int count) {
  std::vector<Bytes> frames;
  for (int i = 0; i < count; ++i) {
    Bytes frame;
    const uint8_t sequence = static_cast<uint8_t>(i % 255 + 1);
    const Bytes data(static_cast<size_t>(i % 14), static_cast<uint8_t>(i * 37));
    if (kind == FrameKind::kRequests) {
      switch (i % 3) {
        case 0:
          wire::AppendReadRequest(sequence, 0x0F00 + i % 0x80, 1, frame);
          break;
        case 1:
          wire::AppendWriteRequest(sequence, 0x0F20, data, frame);
          break;
        default:
          wire::AppendSessionRequest(0x1000u + static_cast<uint32_t>(i), frame);
          break;
      }
    } else if (i % 4 == 3) {
      wire::AppendAnswer(wire::kSessionSequence, wire::Status::kDamagedRequest, {}, frame);
    } else {
      wire::AppendAnswer(sequence, wire::Status::kOk, data, frame);
    }
    frames.push_back(frame);
  }
  return frames;
}

constexpr FrameKind kKinds[] = {FrameKind::kRequests, FrameKind::kAnswers};

TEST(FrameForgeryTest, AForgedFramePassesTheFirstVersionsChecksAndNeverTheCrc32) {
  for (FrameKind kind : kKinds) {
    uint64_t random = 7;
    for (const Bytes& sent : Frames(kind, 3000)) {
      ASSERT_EQ(WholeFrameAt(kind, sent), sent.size());
      Bytes forged = sent;
      Forge(kind, forged, random += 0x1234567);
      EXPECT_NE(forged, sent);
      EXPECT_TRUE(PassesFirstVersionChecks(kind, forged));
      EXPECT_EQ(WholeFrameAt(kind, forged), 0u) << "taken as good";
      const auto size = kind == FrameKind::kRequests ? wire::RequestFrameSize(forged)
                                                     : wire::AnswerFrameSize(forged);
      EXPECT_EQ(size, sent.size()) << "a forged frame keeps its size, so it is read as one";
    }
  }
}

// A frame taken from the line, built again: the same bytes as sent, if it is one that was.
Bytes Rebuilt(const wire::RequestFrame& r) {
  Bytes out;
  switch (r.command) {
    case wire::Command::kReadData:
      wire::AppendReadRequest(r.sequence, r.address, r.count, out);
      break;
    case wire::Command::kWriteData:
      wire::AppendWriteRequest(r.sequence, r.address, r.data, out);
      break;
    case wire::Command::kOpenSession:
      wire::AppendSessionRequest(r.nonce, out, r.version);
      break;
  }
  return out;
}

Bytes Rebuilt(const wire::AnswerFrame& a) {
  Bytes out;
  wire::AppendAnswer(a.sequence, a.status, a.data, out);
  return out;
}

// Through the line, at several rates: the frames the reader at the far end takes are frames
// that were not forged, as they were sent and in order. (A good frame right behind a forged one
// may be lost to the search for the next frame; the link asks for it again.)
TEST(FrameForgeryTest, TheFarEndTakesNoForgedFrame) {
  for (FrameKind kind : kKinds) {
    for (double rate : {0.01, 0.2, 1.0}) {
      SCOPED_TRACE(testing::Message() << (kind == FrameKind::kRequests ? "requests" : "answers")
                                      << " forged at " << rate);
      FaultyLine line({.forge = rate}, 5, kind);
      const std::vector<Bytes> frames = Frames(kind, 2000);
      const Clock::time_point start = Clock::now();
      for (const Bytes& frame : frames) line.Push(frame, start, Clock::duration::zero());
      Bytes arrived;
      line.PopDue(start, arrived);
      std::vector<Bytes> unforged, taken;
      size_t at = 0;
      wire::RequestReader requests;
      wire::AnswerReader answers;
      for (const Bytes& frame : frames) {
        const Bytes came(arrived.begin() + static_cast<ptrdiff_t>(at),
                         arrived.begin() + static_cast<ptrdiff_t>(at + frame.size()));
        at += frame.size();
        if (came == frame) unforged.push_back(frame);
        if (kind == FrameKind::kRequests) {
          requests.Append(came);
          while (auto request = requests.Next()) taken.push_back(Rebuilt(*request));
        } else {
          answers.Append(came);
          while (auto answer = answers.Next()) taken.push_back(Rebuilt(*answer));
        }
      }
      ASSERT_EQ(at, arrived.size());
      EXPECT_LT(unforged.size(), frames.size());
      // Every frame taken is the next of the unforged ones or one after it.
      auto next = unforged.begin();
      for (const Bytes& frame : taken) {
        next = std::find(next, unforged.end(), frame);
        ASSERT_NE(next, unforged.end()) << "a frame taken that was not sent so";
        ++next;
      }
      EXPECT_GE(taken.size(), unforged.size() * 9 / 10);
    }
  }
}

}  // namespace
}  // namespace nexosim
