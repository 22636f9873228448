#pragma once
// What every fuzz target shares: parameters drawn from the fuzzer's bytes,
// buffers that are exact-size heap allocations (so AddressSanitizer sees any
// byte read or written past either end), and the checks of a call's status.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../cpp/recording_reporter.h"
#include "common/report.h"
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
      case 6:
        return EDGES[byte() % (sizeof EDGES / sizeof EDGES[0])];
      case 7:
        return static_cast<int32_t>(u32());
      default:
        return static_cast<int32_t>(byte() % 40) - 4;
    }
  }

  // Width and height drawn on their own: mostly as dimension() gives them,
  // sometimes a thin map whose long side reaches 2^26 (past float's 2^24
  // exact integers) while width x height stays within `texelCap`.
  struct Shape {
    int32_t width, height;
  };
  Shape shape(int64_t texelCap) {
    if (byte() % 8 != 0) {
      const int32_t width = dimension();
      return {width, dimension()};
    }
    const int64_t longSide = std::min<int64_t>((int64_t{1} << (20 + byte() % 7)) + byte() % 8 - 4, int64_t{1} << 26);
    const int32_t shortSide = 1 + static_cast<int32_t>(u32() % std::max<int64_t>(1, texelCap / longSide));
    const auto side = static_cast<int32_t>(longSide);
    return byte() % 2 ? Shape{side, shortSide} : Shape{shortSide, side};
  }

  // A byte length near the one a call needs, or any other up to `limit`.
  int32_t length(int64_t needed, int32_t limit) {
    const int64_t n = needed < 0 ? 0 : needed > limit ? limit : needed;
    switch (byte() % 8) {
      case 0:
      case 1:
      case 2:
        return static_cast<int32_t>(n);
      case 3:
        return static_cast<int32_t>(n > 0 ? n - 1 : 0);
      case 4:
        return static_cast<int32_t>(n + byte() % 16 < limit ? n + byte() % 16 : limit);
      case 5:
        return 0;
      default:
        return static_cast<int32_t>(u32() % (static_cast<uint32_t>(limit) + 1));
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

// Up to this length a buffer is an exact-size heap allocation filled from
// the fuzzer's bytes; beyond it, read-only zero pages (see Buffer).
inline constexpr int32_t HEAP_BUFFER_LIMIT = 1 << 20;

// An exact-size heap buffer and a copy of what it held before the call. A
// longer one is zeros on read-only pages that end where the buffer ends,
// with an unmapped page on either side: any write or any read past either
// end faults, and it costs only the pages a call touches.
class Buffer {
 public:
  Buffer(int32_t length, Bytes& bytes) : length_(length) {
    if (length <= HEAP_BUFFER_LIMIT) {
      heap_.reset(new uint8_t[length]);
      data_ = heap_.get();
      bytes.fill(data_, static_cast<size_t>(length));
      keep();
      return;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t inside = (static_cast<size_t>(length) + page - 1) / page * page;
    mappedBytes_ = inside + 2 * page;
    mapped_ = static_cast<uint8_t*>(
        mmap(nullptr, mappedBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (mapped_ == MAP_FAILED || mprotect(mapped_ + page, inside, PROT_READ) != 0) std::abort();
    // Float-aligned, as an ArrayBuffer is: at most 3 bytes of slack at the end.
    data_ = mapped_ + page + inside - (static_cast<size_t>(length) + 3) / 4 * 4;
  }
  ~Buffer() {
    if (mappedBytes_) munmap(mapped_, mappedBytes_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  BufferSpan span() const { return {data_, length_}; }
  bool readOnly() const { return mappedBytes_ != 0; }
  void keep() {
    if (!readOnly()) before_.assign(data_, data_ + length_);
  }
  // True when bytes [from, length) are as they were; read-only pages cannot
  // have changed (a write would have faulted).
  bool unchangedFrom(int64_t from = 0) const {
    if (from < 0) from = 0;
    return readOnly() || from >= length_ ||
           std::memcmp(data_ + from, before_.data() + from, static_cast<size_t>(length_ - from)) == 0;
  }

 private:
  int32_t length_;
  uint8_t* data_ = nullptr;
  std::unique_ptr<uint8_t[]> heap_;
  uint8_t* mapped_ = nullptr;
  size_t mappedBytes_ = 0;
  std::vector<uint8_t> before_;
};

using glowsift::testing::RecordingReporter;

// A broken promise: abort, so the fuzzer keeps the input that did it.
inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// A refusal reports exactly one message, the one its status names; a call
// that went through reports no refusal.
inline bool refusedAsReported(const Status& status, const RecordingReporter& reporter) {
  if (status.outcome == Outcome::DONE) return false;
  check(status.outcome == Outcome::REFUSED, "an operation was cancelled with no one asking");
  check(reporter.messages.size() == 1 && reporter.messages[0].id == status.refusal,
        "a refusal reported other messages than the one its status names");
  return true;
}

// The bytes of a width x height map, saturated far beyond any buffer here.
inline int64_t mapBytesOf(int32_t width, int32_t height) {
  const int64_t texels = int64_t{width} * height;
  return texels > (int64_t{1} << 40)    ? int64_t{1} << 44
         : texels < -(int64_t{1} << 40) ? -(int64_t{1} << 44)
                                        : texels * 12;
}

// A filter whose output is a map of its input's size (prefilter,
// prefilterDiff): any sizes, parameter and buffer lengths, and sometimes one
// buffer for both. `run(input, width, height, parameter, output, reporter)`.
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
  RecordingReporter reporter;
  const Status status = run(input.span(), width, height, parameter, shared ? input.span() : output.span(), reporter);
  if (refusedAsReported(status, reporter))
    check(input.unchangedFrom() && output.unchangedFrom(), "a refused call wrote");
  else
    check(output.unchangedFrom(mapBytesOf(width, height)), "the filter wrote past its texels");
  if (!shared) check(input.unchangedFrom(), "the filter wrote its input");
}

}  // namespace glowsift::fuzz
