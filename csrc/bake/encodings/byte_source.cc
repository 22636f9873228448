#include "bake/encodings/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace glowsift::bake {

int64_t FileBytes::size() const {
  struct stat about {};
  return fstat(fd_, &about) == 0 ? static_cast<int64_t>(about.st_size) : -1;
}

int64_t FileBytes::read(void* to, uint64_t count, uint64_t offset) const {
  auto* at = static_cast<uint8_t*>(to);
  uint64_t done = 0;
  // pread may return less than asked before the end (a signal, a large
  // read): go on until the end of the file or an error.
  while (done < count) {
    const ssize_t got = pread(fd_, at + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t MemoryBytes::read(void* to, uint64_t count, uint64_t offset) const {
  if (offset >= size_) return 0;
  const size_t length = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  std::memcpy(to, bytes_ + offset, length);
  return static_cast<int64_t>(length);
}

}  // namespace glowsift::bake
