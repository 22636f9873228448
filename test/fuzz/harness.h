#pragma once
// What every fuzz target shares: parameters drawn from the fuzzer's bytes,
// buffers that are exact-size heap allocations (so AddressSanitizer sees any
// byte read or written past either end), and the lines a call printed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/say.h"
#include "common/types.h"

namespace glowsift::fuzz {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | byte();
    return v;
  }
  float number() {
    const uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  // Mostly small sizes, sometimes the edges of the 32-bit range or raw bits.
  int32_t dimension() {
    static constexpr int32_t EDGES[] = {0, 1, 2, -1, -2, INT32_MIN, INT32_MAX, 65536, 46341, 30000, 1 << 20, 3};
    switch (byte() % 8) {
      case 6: return EDGES[byte() % (sizeof EDGES / sizeof EDGES[0])];
      case 7: return static_cast<int32_t>(u32());
      default: return static_cast<int32_t>(byte() % 40) - 4;
    }
  }

  // A byte length near the one a call needs, or any other up to `limit`.
  int32_t length(int64_t needed, int32_t limit) {
    const int64_t n = needed < 0 ? 0 : needed > limit ? limit : needed;
    switch (byte() % 8) {
      case 0: case 1: case 2: return static_cast<int32_t>(n);
      case 3: return static_cast<int32_t>(n > 0 ? n - 1 : 0);
      case 4: return static_cast<int32_t>(n + byte() % 16 < limit ? n + byte() % 16 : limit);
      case 5: return 0;
      default: return static_cast<int32_t>(u32() % (static_cast<uint32_t>(limit) + 1));
    }
  }

  // The rest of the fuzzer's bytes, repeated to fill `out`.
  void fill(uint8_t* out, size_t length) {
    const size_t left = size_ - at_;
    for (size_t k = 0; k < length; ++k) out[k] = left ? data_[at_ + k % left] : static_cast<uint8_t>(k);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// An exact-size heap buffer and a copy of what it held before the call.
class Buffer {
 public:
  Buffer(int32_t length, Bytes& bytes) : length_(length), bytes_(new uint8_t[length]) {
    bytes.fill(bytes_.get(), static_cast<size_t>(length));
    keep();
  }
  BufferSpan span() const { return {bytes_.get(), length_}; }
  void keep() { before_.assign(bytes_.get(), bytes_.get() + length_); }
  // True when bytes [from, length) are as they were.
  bool unchangedFrom(int64_t from = 0) const {
    if (from < 0) from = 0;
    return from >= length_ || std::memcmp(bytes_.get() + from, before_.data() + from, static_cast<size_t>(length_ - from)) == 0;
  }

 private:
  int32_t length_;
  std::unique_ptr<uint8_t[]> bytes_;
  std::vector<uint8_t> before_;
};

// The lines one call printed; a refusal is any line but progress and results.
class Printed {
 public:
  Printed() { setLineSink(&Printed::collect, this); }
  ~Printed() { setLineSink(nullptr, nullptr); }
  bool refused() const {
    for (const std::string& line : lines)
      if (line.rfind("y=", 0) != 0 && line.rfind("complete!", 0) != 0 && line.rfind("scale=", 0) != 0) return true;
    return false;
  }
  bool printed(const char* prefix) const {
    for (const std::string& line : lines)
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::vector<std::string> lines;

 private:
  static void collect(void* self, const char* line) { static_cast<Printed*>(self)->lines.emplace_back(line); }
};

// A broken promise: abort, so the fuzzer keeps the input that did it.
inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// The bytes of a width x height map, saturated far beyond any buffer here.
inline int64_t mapBytesOf(int32_t width, int32_t height) {
  const int64_t texels = int64_t{width} * height;
  return texels > (int64_t{1} << 40) ? int64_t{1} << 44 : texels < -(int64_t{1} << 40) ? -(int64_t{1} << 44) : texels * 12;
}

// A filter whose output is a map of its input's size (prefilter,
// prefilterDiff): any sizes, parameter and buffer lengths, and sometimes one
// buffer for both. `run(input, width, height, parameter, output)`.
template <class Filter>
void fuzzSameSizeFilter(Bytes& bytes, int32_t limit, Filter run) {
  const int32_t width = bytes.dimension();
  int32_t height = bytes.dimension();
  // Rows of no texels still print a line each: keep those runs short.
  if (width <= 0 && height > 64) height = 64;
  const float parameter = bytes.number();
  const bool shared = bytes.byte() % 4 == 0;
  Buffer input(bytes.length(mapBytesOf(width, height), limit), bytes);
  Buffer output(shared ? 0 : bytes.length(mapBytesOf(width, height), limit), bytes);
  Printed printed;
  run(input.span(), width, height, parameter, shared ? input.span() : output.span());
  if (printed.refused()) check(input.unchangedFrom() && output.unchangedFrom(), "a refused call wrote");
  else check(output.unchangedFrom(mapBytesOf(width, height)), "the filter wrote past its texels");
  if (!shared) check(input.unchangedFrom(), "the filter wrote its input");
}

}  // namespace glowsift::fuzz
