// sha256.h: the SHA-256 digest (FIPS 180-4) of a byte stream given in pieces, so that a HEX file
// read once can be told by its digest, as sha256sum tells it.
#ifndef TESSEL_CORE_HEX_SHA256_H_
#define TESSEL_CORE_HEX_SHA256_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessel {

class Sha256 {
 public:
  Sha256();
  // Takes the next bytes of the stream.
  void Add(std::string_view bytes);
  // The digest of all the bytes taken, as 64 lower-case hexadecimal digits; ends the stream.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  uint64_t length_ = 0;  // bytes taken
};

}  // namespace tessel

#endif  // TESSEL_CORE_HEX_SHA256_H_
