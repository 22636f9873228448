/*
 * Decodes OpenEXR files and .hdr scanlines into texels, and encodes a map into .hdr scanlines.
 * Each operation reads and checks its arguments on the JavaScript thread, then hands args.start
 * two closures: the first works on a pool thread, the second builds the JavaScript result. The two
 * share one heap object through a shared_ptr, which the first fills and the second empties. The
 * second runs only after an ok Status, so a half-filled object never reaches JavaScript.
 */
#include "engine/panorama_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>

#include "bake/encodings/exr.h"
#include "bake/encodings/rgbe.h"
#include "engine/args.h"
#include "engine/values.h"

namespace glowsift::engine {
namespace {

// The operation's own descriptor of a file the caller opened: it reads on
// whatever the caller does with its own meanwhile, and closes when the
// operation is done with it.
class OwnDescriptor {
 public:
  // The duplicate is another number for the same open file, so it outlives the caller's close but
  // shares the file offset. A negative fd, or a duplication that fails, leaves -1, which the
  // caller must test.
  explicit OwnDescriptor(int fd) : fd_(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1) {}
  ~OwnDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same number twice, and by the second time it could belong to another
  // file.
  OwnDescriptor(const OwnDescriptor&) = delete;
  OwnDescriptor& operator=(const OwnDescriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// What decodeExr found, from the pool to the JavaScript thread.
struct ExrMap {
  int32_t width = 0, height = 0;
  // Stays false when the map exceeds the caller's limit; the result then carries the size alone.
  bool decoded = false;
  TexelBlock texels{0};
  bake::NonFinite nonFinite;
};

// Reads the header first, so that an image over the limit costs neither the texel memory nor the
// decoding.
Status readExrMap(int fd, const std::string& name, double maxTexels, bool repair, ExrMap& map, Reporter& reporter) {
  const bake::FileBytes bytes(fd);
  bake::ExrFile file(bytes, name);
  const Status read = file.readHeader(reporter);
  if (!read.ok()) return read;
  map.width = file.width(), map.height = file.height();
  // The product is taken in double because it can overflow int32: 65536 by 65536 is 4294967296. An
  // image of exactly maxTexels is still decoded, and a larger one ends as a success with decoded
  // left false.
  if (static_cast<double>(map.width) * map.height > maxTexels) return Status::done();
  const Status opened = file.open(reporter);
  if (!opened.ok()) return opened;
  map.texels = TexelBlock(static_cast<size_t>(map.width) * static_cast<size_t>(map.height));
  // A block without memory shows as null data, not as an exception, so it is turned into a refusal
  // here.
  if (!map.texels.data()) return refuse(reporter, {MessageId::OUT_OF_MEMORY});
  map.decoded = true;
  return file.decode(repair, map.texels.data(), map.nonFinite, reporter);
}

}  // namespace

napi_value decodeExr(napi_env env, napi_callback_info info) {
  Args args(env, info);
  int32_t fd = -1, repair = 0;
  std::string name;
  double maxTexels = 0;
  if (!args.int32(fd) || !args.text(name) || !args.number(maxTexels) || !args.int32(repair)) return nullptr;
  // Duplicated before the call returns, so the caller may close its own descriptor at once. The
  // shared_ptr lets the closure be copied though OwnDescriptor cannot be, and the last copy to go
  // closes the file.
  auto own = std::make_shared<OwnDescriptor>(fd);
  if (!args.check(own->fd() >= 0, "the file descriptor must be open")) return nullptr;
  auto map = std::make_shared<ExrMap>();
  return args.start([=](Reporter& r) { return readExrMap(own->fd(), name, maxTexels, repair != 0, *map, r); },
                    [map](napi_env env) {
                      napi_value result =
                          objectOf(env, {{"width", numberOf(env, map->width)}, {"height", numberOf(env, map->height)}});
                      if (!map->decoded) return result;
                      set(env, result, "data", floatsOf(env, std::move(map->texels)));
                      set(env, result, "nonFinite", numberOf(env, static_cast<double>(map->nonFinite.count)));
                      set(env, result, "firstNonFinite", numberOf(env, static_cast<double>(map->nonFinite.first)));
                      return result;
                    });
}

napi_value decodeRgbe(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan bytes;
  bake::RgbeLayout layout{};
  int32_t alongRows = 0, rowsDown = 0, columnsRight = 0;
  double exposure = 1;
  // The checks come last in the chain because they need the values read before them. The exposure
  // test also refuses NaN, for which both comparisons are false.
  if (!args.bytes(bytes) || !args.int32(layout.width) || !args.int32(layout.height) || !args.int32(alongRows) ||
      !args.int32(rowsDown) || !args.int32(columnsRight) || !args.number(exposure) ||
      !args.check(layout.width > 0 && layout.height > 0, "the width and height must be at least 1") ||
      !args.check(exposure > 0 && exposure < INFINITY, "the exposure must be a positive number"))
    return nullptr;
  layout.alongRows = alongRows != 0, layout.rowsDown = rowsDown != 0, layout.columnsRight = columnsRight != 0;
  const auto* data = static_cast<const uint8_t*>(bytes.data);
  const size_t size = static_cast<size_t>(args.elementsOf(bytes));
  // Every scanline takes four bytes at least.
  if (!args.check(size / 4 >= static_cast<size_t>(layout.scanlines()), "the bytes cannot hold the scanlines"))
    return nullptr;
  struct Decoded {
    TexelBlock texels{0};
    int64_t lost = 0;
    size_t unread = 0;
  };
  auto decoded = std::make_shared<Decoded>();
  return args.start(
      [=](Reporter& r) {
        // The scanlines checked before the image's memory is made.
        std::vector<size_t> starts;
        // Fills starts, which the decoding below needs, and the count of unread bytes, which goes
        // straight to the result.
        const Status found = bake::findScanlines(data, size, layout, starts, decoded->unread, r);
        if (!found.ok()) return found;
        decoded->texels = TexelBlock(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height));
        if (!decoded->texels.data()) return refuse(r, {MessageId::OUT_OF_MEMORY});
        return bake::decodeRgbe(data, size, layout, starts, exposure, decoded->texels.data(), decoded->lost, r);
      },
      [decoded](napi_env env) {
        // The texels are moved out, so this closure can build the result only once.
        return objectOf(env, {{"data", floatsOf(env, std::move(decoded->texels))},
                              {"lost", numberOf(env, static_cast<double>(decoded->lost))},
                              {"unread", numberOf(env, static_cast<double>(decoded->unread))}});
      });
}

napi_value encodeRgbe(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan map;
  int32_t width = 0, height = 0;
  if (!args.floats(map) || !args.int32(width) || !args.int32(height) ||
      !engine::mapOf(args, map, width, height, "the map"))
    return nullptr;
  auto scanlines = std::make_shared<bake::Bytes>();
  return args.start(
      [=](Reporter&) {
        // The encoder gets no Reporter, so this operation reports no rows and does not look at the
        // stop flag. If memory runs out with a std::bad_alloc, Task::execute turns it into a
        // refusal.
        bake::encodeRgbe(texels(map), width, height, *scanlines);
        return Status::done();
      },
      [scanlines](napi_env env) { return bytesOf(env, std::move(*scanlines)); });
}

}  // namespace glowsift::engine
