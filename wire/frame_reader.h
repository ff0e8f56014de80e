// frame_reader.h: finds whole frames in the bytes that arrive from the serial line.
//
// Bytes go in as they arrive, in pieces of any size; whole frames with a good CRC come out in
// order. Bytes before a start byte, a start byte whose header cannot begin a frame, and a frame
// whose CRC is wrong are skipped one byte at a time, so the next frame is found after garbage,
// after a cut frame and after a false start byte inside data.
//
// The reader also tells when the line has brought something damaged and nothing whole since:
// a frame with a bad CRC, or at least one frame's worth of garbage. The link then acts at once
// (the device reports a damaged request, the host asks again) instead of waiting for a time-out.
// Anything less (a cut frame, a few stray bytes) is damage once the line has gone quiet.
//
// Not thread-safe; one reader per direction of one link.
#ifndef WIRE_FRAME_READER_H_
#define WIRE_FRAME_READER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wire/wire_codec.h"

namespace wire {

class FrameReader {
 public:
  using SizeFunction = std::optional<size_t> (*)(std::span<const uint8_t> head);

  // start: the start byte of the frames sought; frame_size: as RequestFrameSize;
  // min_frame_size: the smallest frame, the amount of garbage that counts as damage.
  FrameReader(uint8_t start, SizeFunction frame_size, size_t min_frame_size);

  void Append(std::span<const uint8_t> bytes);

  // The next whole frame, valid until the next call of any member; std::nullopt when the
  // buffered bytes hold none.
  std::optional<std::span<const uint8_t>> Next();

  // When no more bytes are on their way and a frame is pending: gives that frame up if a whole
  // frame with a good CRC begins later in the buffer, and returns the later one. A start byte
  // made up by damage, with a header that happens to check, would otherwise hold every frame
  // behind it until enough bytes have come to fill what it announced.
  std::optional<std::span<const uint8_t>> NextAfterStall();

  // After Next() gave std::nullopt: true when buffered bytes begin a frame not whole yet.
  bool pending() const { return head_ < buffer_.size(); }

  // After Next() gave std::nullopt: the bytes the pending frame lacks, by the size its header
  // announces, or by `assumed_size` (the frame the receiver waits for) until the header is in;
  // 0 when none is pending. A receiver can wait for them in one go.
  size_t missing(size_t assumed_size) const;

  // True, once, when damage has arrived since the last whole frame and no frame is pending.
  bool TakeDamage();

  // True while bytes that arrived since the last whole frame are not part of one (yet): a
  // frame pending, garbage, a damaged frame. The line going quiet then means a stall.
  bool unframed() const { return pending() || garbage_ > 0 || damaged_; }

  // To call when the line has been quiet for the stall gap (line_gap.h): gives up every
  // buffered byte that made no whole frame. True, once, when there were any: the frame they
  // belonged to is lost, and the sender must be told or asked again.
  bool TakeStall();

  // Whole frames can be no larger than this: a header announcing more is not a frame start.
  void set_max_frame_size(size_t size) { max_frame_size_ = size; }

 private:
  void Skip(size_t count);

  uint8_t start_;
  SizeFunction frame_size_;
  size_t min_frame_size_;
  size_t max_frame_size_ = SIZE_MAX;
  std::vector<uint8_t> buffer_;
  size_t head_ = 0;       // buffer_[0, head_) is consumed
  size_t garbage_ = 0;    // bytes skipped since the last whole frame, outside damaged frames
  size_t shadow_ = 0;     // bytes still to skip that belonged to a damaged frame
  bool damaged_ = false;  // a frame with a bad CRC since the last whole frame
};

// The requests arriving at the device.
class RequestReader {
 public:
  RequestReader();
  void Append(std::span<const uint8_t> bytes) { reader_.Append(bytes); }
  std::optional<RequestFrame> Next();
  std::optional<RequestFrame> NextAfterStall();
  bool TakeDamage() { return reader_.TakeDamage(); }
  bool unframed() const { return reader_.unframed(); }
  bool TakeStall() { return reader_.TakeStall(); }

 private:
  FrameReader reader_;
};

// The answers arriving at the host.
class AnswerReader {
 public:
  AnswerReader();
  void Append(std::span<const uint8_t> bytes) { reader_.Append(bytes); }
  std::optional<AnswerFrame> Next();
  bool TakeDamage() { return reader_.TakeDamage(); }
  bool unframed() const { return reader_.unframed(); }
  // As FrameReader::missing, until the header is in assuming a good answer of `count` bytes.
  size_t missing(size_t count) const { return reader_.missing(AnswerSize(count)); }
  bool TakeStall() { return reader_.TakeStall(); }
  // Answers carry no more data than this (the host knows what it asked for), so a damaged
  // count is seen at once instead of waiting for bytes that never come.
  void set_max_count(size_t count) { reader_.set_max_frame_size(AnswerSize(count)); }

 private:
  FrameReader reader_;
};

}  // namespace wire

#endif  // WIRE_FRAME_READER_H_
