// data_frame_wire.h: the bytes one CAN data frame costs on the serial line, as the component
// sends it: read the transmit buffer's control byte, write the 13 bytes of identifier, length and
// data, write the control byte with the request bit; each request with its answer.
#ifndef BENCH_DATA_FRAME_WIRE_H_
#define BENCH_DATA_FRAME_WIRE_H_

#include <array>
#include <cstddef>

#include "wire/wire_format.h"

namespace bench {

struct Exchange {
  size_t request;
  size_t answer;
};

inline constexpr size_t kBufferImageBytes = 13;
inline constexpr std::array<Exchange, 3> kDataFrameExchanges = {
    Exchange{wire::ReadRequestSize(), wire::AnswerSize(1)},
    Exchange{wire::WriteRequestSize(kBufferImageBytes), wire::AnswerSize(0)},
    Exchange{wire::WriteRequestSize(1), wire::AnswerSize(0)}};

// Both directions together.
constexpr size_t WireBytesPerDataFrame() {
  size_t total = 0;
  for (const Exchange& e : kDataFrameExchanges) total += e.request + e.answer;
  return total;
}

}  // namespace bench

#endif  // BENCH_DATA_FRAME_WIRE_H_
