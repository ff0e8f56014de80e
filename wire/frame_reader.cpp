#include "wire/frame_reader.h"

#include <algorithm>

namespace wire {
namespace {

// Consumed bytes are dropped from the front of the buffer once they are this many.
constexpr size_t kCompactThreshold = 4096;

}  // namespace

FrameReader::FrameReader(uint8_t start, SizeFunction frame_size, size_t min_frame_size)
    : start_(start), frame_size_(frame_size), min_frame_size_(min_frame_size) {}

void FrameReader::Append(std::span<const uint8_t> bytes) {
  if (head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  } else if (head_ >= kCompactThreshold) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(head_));
    head_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FrameReader::Skip(size_t count) {
  head_ += count;
  const size_t covered = std::min(count, shadow_);
  shadow_ -= covered;
  garbage_ += count - covered;
}

std::optional<std::span<const uint8_t>> FrameReader::Next() {
  while (head_ < buffer_.size()) {
    auto available = std::span<const uint8_t>(buffer_).subspan(head_);
    if (available[0] != start_) {
      auto next_start = std::find(available.begin(), available.end(), start_);
      Skip(static_cast<size_t>(next_start - available.begin()));
      continue;
    }
    std::optional<size_t> size = frame_size_(available);
    if (!size) return std::nullopt;
    if (*size == 0 || *size > max_frame_size_) {
      Skip(1);
      continue;
    }
    if (available.size() < *size) return std::nullopt;
    auto frame = available.first(*size);
    if (!CrcMatches(frame)) {
      damaged_ = true;
      shadow_ = *size;  // the rest of it is not garbage of its own
      Skip(1);
      continue;
    }
    head_ += *size;
    garbage_ = 0;
    shadow_ = 0;
    damaged_ = false;
    return frame;
  }
  return std::nullopt;
}

std::optional<std::span<const uint8_t>> FrameReader::NextAfterStall() {
  auto available = std::span<const uint8_t>(buffer_).subspan(head_);
  for (size_t at = 1; at < available.size(); ++at) {
    if (available[at] != start_) continue;
    auto candidate = available.subspan(at);
    std::optional<size_t> size = frame_size_(candidate);
    if (!size || *size == 0 || *size > max_frame_size_ || candidate.size() < *size) continue;
    if (!CrcMatches(candidate.first(*size))) continue;
    damaged_ = true;
    Skip(at);
    return Next();
  }
  return std::nullopt;
}

size_t FrameReader::missing(size_t assumed_size) const {
  if (!pending()) return 0;
  const auto available = std::span<const uint8_t>(buffer_).subspan(head_);
  const size_t size = frame_size_(available).value_or(assumed_size);
  return size > available.size() ? size - available.size() : 0;
}

bool FrameReader::TakeDamage() {
  if (pending() || (!damaged_ && garbage_ < min_frame_size_)) return false;
  damaged_ = false;
  garbage_ = 0;
  shadow_ = 0;
  return true;
}

bool FrameReader::TakeStall() {
  const bool lost = unframed();
  head_ = buffer_.size();
  damaged_ = false;
  garbage_ = 0;
  shadow_ = 0;
  return lost;
}

RequestReader::RequestReader() : reader_(kRequestStart, &RequestFrameSize, ReadRequestSize()) {}

std::optional<RequestFrame> RequestReader::Next() {
  auto frame = reader_.Next();
  if (!frame) return std::nullopt;
  return DecodeRequest(*frame);
}

std::optional<RequestFrame> RequestReader::NextAfterStall() {
  auto frame = reader_.NextAfterStall();
  if (!frame) return std::nullopt;
  return DecodeRequest(*frame);
}

AnswerReader::AnswerReader() : reader_(kAnswerStart, &AnswerFrameSize, AnswerSize(0)) {}

std::optional<AnswerFrame> AnswerReader::Next() {
  auto frame = reader_.Next();
  if (!frame) return std::nullopt;
  return DecodeAnswer(*frame);
}

}  // namespace wire
