#pragma once
// Where a decoder reads a file's bytes: from an open file at offsets, so
// that every thread of the pool reads its own part of it at once, or from
// bytes in memory (the tests and the fuzzers).
#include <cstddef>
#include <cstdint>

namespace glowsift::bake {

class ByteSource {
 public:
  virtual int64_t size() const = 0;
  // Reads up to `count` bytes at `offset` into `to`: how many it read (fewer
  // at the end), or -1 when the read failed.
  virtual int64_t read(void* to, uint64_t count, uint64_t offset) const = 0;

 protected:
  ~ByteSource() = default;
};

// An open file descriptor, which the caller keeps open while it is read.
class FileBytes final : public ByteSource {
 public:
  explicit FileBytes(int fd) : fd_(fd) {}
  int64_t size() const override;
  int64_t read(void* to, uint64_t count, uint64_t offset) const override;

 private:
  int fd_;
};

class MemoryBytes final : public ByteSource {
 public:
  MemoryBytes(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  int64_t size() const override { return static_cast<int64_t>(size_); }
  int64_t read(void* to, uint64_t count, uint64_t offset) const override;

 private:
  const uint8_t* bytes_;
  size_t size_;
};

}  // namespace glowsift::bake
