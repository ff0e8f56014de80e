// slcan_fuzz: one input is the byte stream of an ASCII CAN adapter line, in either direction.
//
// Properties: the pieces the splitter finds do not depend on how the stream is split into the
// chunks Append is given; a line never holds a line end, a bell or a control byte, nor more than
// kMaxLineLength characters; every command and reply that parses builds again into a line that
// parses to the same value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "slcan/slcan_codec.h"
#include "slcan/slcan_line_splitter.h"

namespace slcan {
namespace {

struct Found {
  PieceKind kind;
  std::string text;
  bool operator==(const Found&) const = default;
};

std::vector<Found> Drain(LineSplitter& splitter) {
  std::vector<Found> found;
  while (const auto piece = splitter.Next())
    found.push_back({piece->kind, std::string(piece->text)});
  return found;
}

void CheckLine(const std::string& line) {
  FUZZ_CHECK(line.size() <= kMaxLineLength);
  for (char c : line) FUZZ_CHECK(c >= ' ' && c < 0x7F);
  if (const auto command = ParseCommand(line)) {
    std::string built;
    AppendCommand(*command, built);
    FUZZ_CHECK(!built.empty() && built.back() == kLineEnd);
    built.pop_back();
    FUZZ_CHECK(ParseCommand(built) == command);
  }
  if (const auto reply = ParseReply(line)) {
    std::string built;
    AppendReply(*reply, built);
    FUZZ_CHECK(!built.empty() && built.back() == kLineEnd);
    built.pop_back();
    FUZZ_CHECK(ParseReply(built) == reply);
  }
}

}  // namespace
}  // namespace slcan

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace slcan;
  FuzzedDataProvider input(data, size);
  const size_t chunk = input.ConsumeIntegralInRange<size_t>(1, 64);
  const std::string stream = input.ConsumeRemainingBytesAsString();

  LineSplitter whole;
  whole.Append(stream);
  const std::vector<Found> expected = Drain(whole);

  LineSplitter chunked;
  std::vector<Found> found;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    chunked.Append(std::string_view(stream).substr(at, chunk));
    for (Found& f : Drain(chunked)) found.push_back(std::move(f));
  }
  FUZZ_CHECK(found == expected);
  for (const Found& f : expected) {
    if (f.kind == PieceKind::kLine) CheckLine(f.text);
  }
  return 0;
}
