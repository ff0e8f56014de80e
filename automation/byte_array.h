// byte_array.h: a resizable byte array with a lower bound, as records and methods pass it.
//
// Header-only, so that records holding one (see vireo/include/zantcan.h) link hosts to nothing.
#ifndef AUTOMATION_BYTE_ARRAY_H_
#define AUTOMATION_BYTE_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace automation {

class ByteArray {
 public:
  ByteArray() = default;
  ByteArray(std::initializer_list<uint8_t> bytes) : bytes_(bytes) {}
  // Indexes lower to upper, all 0; upper < lower makes an empty array.
  static ByteArray WithBounds(int32_t lower, int32_t upper) {
    ByteArray a;
    a.Redim(lower, upper);
    return a;
  }
  static ByteArray FromVector(std::vector<uint8_t> bytes, int32_t lower = 0) {
    ByteArray a;
    a.lower_ = lower;
    a.bytes_ = std::move(bytes);
    return a;
  }

  bool empty() const { return bytes_.empty(); }
  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }
  int32_t lower() const { return lower_; }
  int32_t upper() const { return lower_ + size() - 1; }
  bool HasIndex(int32_t index) const { return index >= lower_ && index <= upper(); }

  // Element by index (not by offset); the caller checks HasIndex.
  uint8_t& operator[](int32_t index) { return bytes_[static_cast<size_t>(index - lower_)]; }
  uint8_t operator[](int32_t index) const { return bytes_[static_cast<size_t>(index - lower_)]; }

  // Fresh bounds, every element 0.
  void Redim(int32_t lower, int32_t upper) {
    lower_ = lower;
    bytes_.assign(upper >= lower ? static_cast<size_t>(upper - lower + 1) : 0, 0);
  }
  // New upper bound keeping the lower one; elements that stay keep their values, new ones are 0.
  void RedimPreserve(int32_t upper) {
    bytes_.resize(upper >= lower_ ? static_cast<size_t>(upper - lower_ + 1) : 0, 0);
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

  bool operator==(const ByteArray&) const = default;

 private:
  int32_t lower_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace automation

#endif  // AUTOMATION_BYTE_ARRAY_H_
