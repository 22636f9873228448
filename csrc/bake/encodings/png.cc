/*
 * Builds a PNG in memory in two steps. The scanlines are first deflated into a temporary buffer,
 * because the IDAT chunk's length comes before its data and the output is allocated once at its
 * exact size. Then the signature and three chunks are laid end to end, each chunk write returning
 * the position for the next. A zlib failure leaves the result empty before any of the file is
 * assembled.
 */
#include "bake/encodings/png.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace glowsift::bake {
namespace {

using Bytes = UninitializedVector<uint8_t>;

// PNG integers are big-endian, so 256 is stored as 0, 0, 1, 0 on any host.
void putUint32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24), at[1] = static_cast<uint8_t>(v >> 16), at[2] = static_cast<uint8_t>(v >> 8),
  at[3] = static_cast<uint8_t>(v);
}

// Writes a chunk at `at`: its length, type, data and the CRC of type and
// data; returns where the next one goes.
uint8_t* chunkAt(uint8_t* at, const char type[4], const uint8_t* data, size_t length) {
  putUint32(at, static_cast<uint32_t>(length));
  std::memcpy(at + 4, type, 4);
  if (length > 0) std::memcpy(at + 8, data, length);
  // The CRC starts at the type, leaving the length field out, so type and data must already be in
  // place.
  putUint32(at + 8 + length, static_cast<uint32_t>(crc32(0L, at + 4, static_cast<uInt>(4 + length))));
  return at + 12 + length;
}

// The scanlines, each after its filter byte 0, deflated as one zlib stream.
bool deflated(const uint8_t* pixels, int32_t width, int32_t height, int channels, std::vector<uint8_t>& out) {
  const size_t row = static_cast<size_t>(channels) * width;
  z_stream z{};
  if (deflateInit(&z, 3) != Z_OK) return false;
  // Room for the worst case, filter bytes included: deflate never has to stop for output space,
  // and one Z_FINISH call can end the stream.
  out.resize(deflateBound(&z, static_cast<uLong>((row + 1) * height)));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  uint8_t none = 0;
  bool ok = true;
  for (int32_t y = 0; y < height && ok; ++y) {
    // The filter byte goes in as an input of its own, which spares copying each row behind a
    // prefix.
    z.next_in = &none;
    z.avail_in = 1;
    ok = deflate(&z, Z_NO_FLUSH) == Z_OK;
    z.next_in = const_cast<uint8_t*>(pixels + row * y);
    z.avail_in = static_cast<uInt>(row);
    ok = ok && deflate(&z, Z_NO_FLUSH) == Z_OK;
  }
  ok = ok && deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(z.total_out);
  deflateEnd(&z);
  return ok;
}

}  // namespace

Bytes pngFile(const uint8_t* pixels, int32_t width, int32_t height, int channels) {
  static constexpr uint8_t SIGNATURE[8] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
  std::vector<uint8_t> compressed;
  if (!deflated(pixels, width, height, channels, compressed)) return {};
  uint8_t header[13];
  putUint32(header, static_cast<uint32_t>(width));
  putUint32(header + 4, static_cast<uint32_t>(height));
  // 8 bits, truecolour (with alpha), deflate, adaptive filters, no interlace.
  const uint8_t rest[5] = {8, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0};
  std::memcpy(header + 8, rest, 5);
  // 12 bytes a chunk for length, type and CRC: 8 + 25 + (12 + n) + 12 = 57 + n bytes for n
  // compressed ones.
  Bytes bytes(sizeof SIGNATURE + 12 + sizeof header + 12 + compressed.size() + 12);
  std::memcpy(bytes.data(), SIGNATURE, sizeof SIGNATURE);
  uint8_t* at = chunkAt(bytes.data() + sizeof SIGNATURE, "IHDR", header, sizeof header);
  at = chunkAt(at, "IDAT", compressed.data(), compressed.size());
  chunkAt(at, "IEND", nullptr, 0);
  return bytes;
}

}  // namespace glowsift::bake
