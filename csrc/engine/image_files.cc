/*
 * Turns raw bytes into PNG files and Zstandard frames away from the JavaScript thread. Each entry
 * point reads its arguments in order, checks them before any work is queued, then starts a task:
 * one lambda fills a shared byte buffer, the other hands that buffer to JavaScript once the work
 * has succeeded. An empty buffer means failure and becomes an out-of-memory refusal.
 */
#include "engine/image_files.h"

#include <memory>

#include "bake/encodings/png.h"
#include "bake/encodings/zstd.h"
#include "engine/args.h"
#include "engine/values.h"

namespace glowsift::engine {

napi_value encodePng(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan pixels;
  int32_t width = 0, height = 0, channels = 0;
  if (!args.bytes(pixels) || !args.int32(width) || !args.int32(height) || !args.int32(channels)) return nullptr;
  // The sides are bounded before they are multiplied: 65536 x 65536 x 4 is 2^34 bytes, past an
  // int32_t, so the product is formed as int64_t.
  if (!args.check(channels == 3 || channels == 4, "channels must be 3 or 4") ||
      !args.check(width >= 1 && height >= 1 && width <= (1 << 16) && height <= (1 << 16),
                  "the image must be 1 to 65536 pixels a side") ||
      !args.holds(pixels, int64_t{width} * height * channels, "the pixels"))
    return nullptr;
  auto file = std::make_shared<bake::Bytes>();
  return args.start(
      [=](Reporter& r) {
        *file = bake::pngFile(static_cast<const uint8_t*>(pixels.data), width, height, channels);
        return file->size() > 0 ? Status::done() : refuse(r, {MessageId::OUT_OF_MEMORY});
      },
      [file](napi_env env) { return bytesOf(env, std::move(*file)); });
}

napi_value compressZstd(napi_env env, napi_callback_info info) {
  Args args(env, info);
  BufferSpan bytes;
  int32_t level = 0;
  if (!args.bytes(bytes) || !args.int32(level)) return nullptr;
  if (!args.check(level >= 1 && level <= 22, "the level must be 1 to 22")) return nullptr;
  const auto size = static_cast<size_t>(args.elementsOf(bytes));
  auto frame = std::make_shared<bake::Bytes>();
  return args.start(
      [=](Reporter& r) {
        *frame = bake::zstdFrame(static_cast<const uint8_t*>(bytes.data), size, level);
        return frame->size() > 0 ? Status::done() : refuse(r, {MessageId::OUT_OF_MEMORY});
      },
      [frame](napi_env env) { return bytesOf(env, std::move(*frame)); });
}

}  // namespace glowsift::engine
