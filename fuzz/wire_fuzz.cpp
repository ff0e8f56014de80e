// wire_fuzz: one input is a byte stream on the serial line, read at the device end
// (RequestReader) or at the host end (AnswerReader), as the input chooses.
//
// The stream is a run of pieces: whole frames built by the codec, repeats of the last one, cut
// frames and garbage. Properties: a built frame decodes to the fields it was built from; the
// frames a reader finds do not depend on how the stream is split into the pieces Append is
// given; a stream of whole frames alone gives back exactly those frames and reports no damage.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "wire/frame_reader.h"
#include "wire/wire_codec.h"

namespace wire {
namespace {

using Bytes = std::vector<uint8_t>;

// A decoded frame's fields, flattened, so that frames from two readers compare as vectors.
Bytes Fields(const RequestFrame& r) {
  Bytes out{r.sequence,
            static_cast<uint8_t>(r.command),
            static_cast<uint8_t>(r.address),
            static_cast<uint8_t>(r.address >> 8),
            r.count,
            r.version,
            static_cast<uint8_t>(r.nonce),
            static_cast<uint8_t>(r.nonce >> 8),
            static_cast<uint8_t>(r.nonce >> 16),
            static_cast<uint8_t>(r.nonce >> 24),
            static_cast<uint8_t>(r.crc),
            static_cast<uint8_t>(r.crc >> 8),
            static_cast<uint8_t>(r.crc >> 16),
            static_cast<uint8_t>(r.crc >> 24)};
  out.insert(out.end(), r.data.begin(), r.data.end());
  return out;
}

Bytes Fields(const AnswerFrame& a) {
  Bytes out{a.sequence, static_cast<uint8_t>(a.status)};
  out.insert(out.end(), a.data.begin(), a.data.end());
  return out;
}

bool SameData(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// One end of the line: its reader, how it builds and decodes its frames.
struct DeviceEnd {
  using Reader = RequestReader;
  static constexpr auto kFrameSize = &RequestFrameSize;
  static Bytes Decoded(std::span<const uint8_t> frame) { return Fields(DecodeRequest(frame)); }

  // A request from the input; checks that it decodes to what it was built from.
  static Bytes Build(FuzzedDataProvider& input, size_t /*max_count*/) {
    Bytes frame;
    const uint8_t sequence = input.ConsumeIntegral<uint8_t>();
    const uint16_t address = input.ConsumeIntegral<uint16_t>();
    switch (input.ConsumeIntegralInRange(0, 2)) {
      case 0: {
        const uint8_t count = input.ConsumeIntegral<uint8_t>();
        AppendReadRequest(sequence, address, count, frame);
        const RequestFrame r = DecodeRequest(frame);
        FUZZ_CHECK(r.command == Command::kReadData && r.sequence == sequence &&
                   r.address == address && r.count == count && r.data.empty());
        break;
      }
      case 1: {
        const Bytes data =
            input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, kMaxCount));
        AppendWriteRequest(sequence, address, data, frame);
        const RequestFrame r = DecodeRequest(frame);
        FUZZ_CHECK(r.command == Command::kWriteData && r.sequence == sequence &&
                   r.address == address && r.count == data.size() && SameData(r.data, data));
        break;
      }
      default: {
        const uint32_t nonce = input.ConsumeIntegral<uint32_t>();
        AppendSessionRequest(nonce, frame);
        const RequestFrame r = DecodeRequest(frame);
        FUZZ_CHECK(r.command == Command::kOpenSession && r.sequence == kSessionSequence &&
                   r.version == kProtocolVersion && r.nonce == nonce);
        break;
      }
    }
    return frame;
  }

  static void Limit(Reader&, size_t) {}  // the device takes requests of any size
  static std::optional<Bytes> Next(Reader& reader) {
    std::optional<RequestFrame> frame = reader.Next();
    if (!frame) return std::nullopt;
    return Fields(*frame);
  }
};

struct HostEnd {
  using Reader = AnswerReader;
  static constexpr auto kFrameSize = &AnswerFrameSize;
  static Bytes Decoded(std::span<const uint8_t> frame) { return Fields(DecodeAnswer(frame)); }

  // An answer of at most max_count data bytes, what the host waits for.
  static Bytes Build(FuzzedDataProvider& input, size_t max_count) {
    Bytes frame;
    const uint8_t sequence = input.ConsumeIntegral<uint8_t>();
    const auto status = static_cast<Status>(
        input.ConsumeIntegralInRange<uint8_t>(0, static_cast<uint8_t>(Status::kDamagedRequest)));
    const Bytes data =
        input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, max_count));
    AppendAnswer(sequence, status, data, frame);
    const AnswerFrame a = DecodeAnswer(frame);
    FUZZ_CHECK(a.sequence == sequence && a.status == status && SameData(a.data, data));
    return frame;
  }

  static void Limit(Reader& reader, size_t max_count) { reader.set_max_count(max_count); }
  static std::optional<Bytes> Next(Reader& reader) {
    std::optional<AnswerFrame> frame = reader.Next();
    if (!frame) return std::nullopt;
    return Fields(*frame);
  }
};

enum class Piece : uint8_t { kFrame, kRepeat, kCut, kGarbage, kMaxValue = kGarbage };

template <class End>
void Drain(typename End::Reader& reader, std::vector<Bytes>& found) {
  while (std::optional<Bytes> frame = End::Next(reader)) found.push_back(std::move(*frame));
}

template <class End>
void Run(FuzzedDataProvider& input) {
  const size_t max_count = input.ConsumeIntegralInRange<size_t>(0, kMaxCount);
  // The sizes of the pieces Append is given, in turn; taken first, so the stream cannot use
  // them up.
  std::array<size_t, 8> split;
  for (size_t& size : split) size = input.ConsumeIntegralInRange<size_t>(1, 80);
  Bytes stream;
  std::vector<Bytes> sent;  // the decoded whole frames, in order
  bool only_whole_frames = true;
  Bytes last;
  for (int piece = 0; piece < 32 && input.remaining_bytes() > 0; ++piece) {
    switch (input.ConsumeEnum<Piece>()) {
      case Piece::kFrame:
        last = End::Build(input, max_count);
        FUZZ_CHECK(CrcMatches(last) && End::kFrameSize(last) == last.size());
        stream.insert(stream.end(), last.begin(), last.end());
        sent.push_back(End::Decoded(last));
        break;
      case Piece::kRepeat:
        if (last.empty()) break;
        stream.insert(stream.end(), last.begin(), last.end());
        sent.push_back(End::Decoded(last));
        break;
      case Piece::kCut: {
        const Bytes frame = End::Build(input, max_count);
        const size_t kept = input.ConsumeIntegralInRange<size_t>(1, frame.size() - 1);
        stream.insert(stream.end(), frame.begin(), frame.begin() + kept);
        only_whole_frames = false;
        break;
      }
      case Piece::kGarbage: {
        const Bytes garbage = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(1, 64));
        stream.insert(stream.end(), garbage.begin(), garbage.end());
        only_whole_frames = only_whole_frames && garbage.empty();
        break;
      }
    }
  }

  typename End::Reader whole;
  End::Limit(whole, max_count);
  whole.Append(stream);
  std::vector<Bytes> found_whole;
  Drain<End>(whole, found_whole);

  typename End::Reader pieces;
  End::Limit(pieces, max_count);
  std::vector<Bytes> found_in_pieces;
  for (size_t at = 0, turn = 0; at < stream.size(); ++turn) {
    const size_t size = std::min(stream.size() - at, split[turn % split.size()]);
    pieces.Append(std::span<const uint8_t>(stream).subspan(at, size));
    at += size;
    Drain<End>(pieces, found_in_pieces);
  }

  FUZZ_CHECK(found_whole == found_in_pieces);
  if (only_whole_frames) {
    FUZZ_CHECK(found_whole == sent);
    FUZZ_CHECK(!whole.TakeDamage() && !pieces.TakeDamage());
  }
}

}  // namespace
}  // namespace wire

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    wire::Run<wire::DeviceEnd>(input);
  } else {
    wire::Run<wire::HostEnd>(input);
  }
  return 0;
}
