#include "bake/encodings/rgbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/parallel.h"

namespace glowsift::bake {
namespace {

constexpr int32_t MIN_RLE_WIDTH = 8;
constexpr int32_t MAX_RLE_WIDTH = 0x7fff;

struct Scanline {
  size_t next;      // the offset after it
  MessageId fault;  // COUNT when it is sound
};

// Reads the scanline of `length` pixels at `at`, into `pixels` (RGBE bytes)
// when given; with none it only finds where the scanline ends.
Scanline readScanline(const uint8_t* bytes, size_t size, size_t at, int32_t length, uint8_t* pixels) {
  const auto fault = [&](MessageId id) { return Scanline{at, id}; };
  if (size - at < 4) return fault(MessageId::HDR_TRUNCATED);
  const bool newRle = length >= MIN_RLE_WIDTH && length <= MAX_RLE_WIDTH && bytes[at] == 2 && bytes[at + 1] == 2 &&
                      (bytes[at + 2] & 0x80) == 0;
  if (newRle) {
    if (((bytes[at + 2] << 8) | bytes[at + 3]) != length) return fault(MessageId::HDR_WRONG_LENGTH);
    at += 4;
    for (int c = 0; c < 4; ++c) {
      for (int32_t p = 0; p < length;) {
        if (at >= size) return fault(MessageId::HDR_TRUNCATED);
        int32_t count = bytes[at++];
        const bool run = count > 128;
        if (run) count -= 128;
        if (count == 0 || p + count > length) return fault(MessageId::HDR_RUN_OVERFLOW);
        const size_t used = run ? 1 : static_cast<size_t>(count);
        if (size - at < used) return fault(MessageId::HDR_TRUNCATED);
        if (pixels)
          for (int32_t k = 0; k < count; ++k) pixels[(p + k) * 4 + c] = bytes[at + (run ? 0 : k)];
        at += used;
        p += count;
      }
    }
    return {at, MessageId::COUNT};
  }
  // Flat pixels, where (1, 1, 1, n) repeats the previous pixel (old-style
  // RLE), n shifted by 8 more bits for each such pixel in a row.
  int shift = 0;
  for (int32_t p = 0; p < length; at += 4) {
    if (size - at < 4) return fault(MessageId::HDR_TRUNCATED);
    if (bytes[at] == 1 && bytes[at + 1] == 1 && bytes[at + 2] == 1) {
      const int64_t count = shift < 32 ? static_cast<int64_t>(bytes[at + 3]) << shift : INT64_MAX;
      if (p == 0 || p + count > length) return fault(MessageId::HDR_RUN_OVERFLOW);
      if (pixels)
        for (int64_t k = 0; k < count; ++k) std::memcpy(pixels + (p + k) * 4, pixels + (p - 1) * 4, 4);
      p += static_cast<int32_t>(count);
      shift += 8;
    } else {
      if (pixels) std::memcpy(pixels + p * 4, bytes + at, 4);
      p += 1;
      shift = 0;
    }
  }
  return {at, MessageId::COUNT};
}

// 2^(exponent - 136) for every exponent byte, 0 for 0: byte * this is the texel.
struct RgbeScales {
  double of[256];
  RgbeScales() {
    of[0] = 0.0;
    for (int e = 1; e < 256; ++e) of[e] = std::ldexp(1.0, e - 136);
  }
};

// Where pixel p of scanline s lands in the row-major, top-down image.
int64_t placeOf(const RgbeLayout& layout, int32_t s, int32_t p) {
  const int32_t row = layout.alongRows ? s : p;
  const int32_t column = layout.alongRows ? p : s;
  const int64_t y = layout.rowsDown ? row : layout.height - 1 - row;
  const int64_t x = layout.columnsRight ? column : layout.width - 1 - column;
  return y * layout.width + x;
}

// New-style RLE of one component into `out`: runs of four or more equal
// bytes, literals between. Returns the end of what it wrote.
uint8_t* encodeComponent(const uint8_t* values, int32_t n, uint8_t* out) {
  for (int32_t p = 0; p < n;) {
    int32_t run = 1;
    while (p + run < n && run < 127 && values[p + run] == values[p]) ++run;
    if (run >= 4) {
      *out++ = static_cast<uint8_t>(128 + run);
      *out++ = values[p];
      p += run;
      continue;
    }
    int32_t end = p;
    while (end < n && end - p < 128) {
      int32_t ahead = 1;
      while (end + ahead < n && ahead < 4 && values[end + ahead] == values[end]) ++ahead;
      if (ahead >= 4) break;
      ++end;
    }
    *out++ = static_cast<uint8_t>(end - p);
    std::memcpy(out, values + p, static_cast<size_t>(end - p));
    out += end - p;
    p = end;
  }
  return out;
}

// The most bytes a scanline of `width` pixels takes: a literal of up to 128
// bytes costs one byte more.
size_t scanlineBound(int32_t width) {
  const bool rle = width >= MIN_RLE_WIDTH && width <= MAX_RLE_WIDTH;
  return rle ? 4 + 4 * (static_cast<size_t>(width) + (width + 127) / 128) : 4 * static_cast<size_t>(width);
}

// One scanline into `out` (room for scanlineBound); returns its end.
uint8_t* encodeScanline(const Rgb* row, int32_t width, uint8_t* out) {
  std::vector<uint8_t> rgbe(static_cast<size_t>(width) * 4);
  for (int32_t x = 0; x < width; ++x) toRgbe(row[x], &rgbe[static_cast<size_t>(x) * 4]);
  if (width < MIN_RLE_WIDTH || width > MAX_RLE_WIDTH) {
    std::memcpy(out, rgbe.data(), rgbe.size());
    return out + rgbe.size();
  }
  *out++ = 2, *out++ = 2, *out++ = static_cast<uint8_t>(width >> 8), *out++ = static_cast<uint8_t>(width & 0xff);
  std::vector<uint8_t> component(width);
  for (int c = 0; c < 4; ++c) {
    for (int32_t x = 0; x < width; ++x) component[x] = rgbe[static_cast<size_t>(x) * 4 + c];
    out = encodeComponent(component.data(), width, out);
  }
  return out;
}

}  // namespace

// The scanlines are found one after another (each starts where the one
// before ends), then decoded in parallel from those starts.
Status findScanlines(const uint8_t* bytes, size_t size, const RgbeLayout& layout, std::vector<size_t>& starts,
                     size_t& unread, Reporter& reporter) {
  const int32_t scanlines = layout.scanlines();
  const int32_t length = layout.scanlineLength();
  starts.assign(static_cast<size_t>(scanlines), 0);
  size_t at = 0;
  for (int32_t s = 0; s < scanlines; ++s) {
    starts[s] = at;
    const Scanline line = readScanline(bytes, size, at, length, nullptr);
    if (line.fault != MessageId::COUNT) return refuse(reporter, {line.fault, {static_cast<double>(s + 1)}});
    at = line.next;
  }
  unread = size - at;
  return Status::done();
}

Status decodeRgbe(const uint8_t* bytes, size_t size, const RgbeLayout& layout, const std::vector<size_t>& starts,
                  double exposure, Rgb* texels, int64_t& lost, Reporter& reporter) {
  const int32_t scanlines = layout.scanlines();
  const int32_t length = layout.scanlineLength();
  static const RgbeScales scales;
  std::vector<int64_t> lostIn(scanlines, 0);
  const bool done = forEachRowOf(
      scanlines, 1, 1,
      [&](int32_t s, int32_t, int32_t) {
        std::vector<uint8_t> pixels(static_cast<size_t>(length) * 4);
        readScanline(bytes, size, starts[s], length, pixels.data());
        for (int32_t p = 0; p < length; ++p) {
          const uint8_t* rgbe = &pixels[static_cast<size_t>(p) * 4];
          const double scale = scales.of[rgbe[3]];
          float* out = &texels[placeOf(layout, s, p)].r;
          for (int c = 0; c < 3; ++c) {
            const double raw = rgbe[c] * scale;
            const float value = static_cast<float>(raw / exposure);
            if (raw > 0 && !(value > 0 && value < INFINITY)) ++lostIn[s];
            out[c] = value;
          }
        }
      },
      reporter, RowReports::EACH_ROW);
  if (!done) return Status::cancelled();
  lost = 0;
  for (int64_t n : lostIn) lost += n;
  return Status::done();
}

void toRgbe(const Rgb& texel, uint8_t out[4]) {
  const auto clamped = [](float v) { return v > 0 ? std::min(static_cast<double>(v), 1.7e38) : 0.0; };
  const double r = clamped(texel.r), g = clamped(texel.g), b = clamped(texel.b);
  const double largest = std::max({r, g, b});
  if (!(largest > 1e-32)) {
    std::memset(out, 0, 4);
    return;
  }
  int exponent = 0;
  const double mantissa = std::frexp(largest, &exponent);  // in [0.5, 1)
  const double scale = (mantissa * 256) / largest;
  // The products are at least 0: truncation is their floor.
  out[0] = static_cast<uint8_t>(r * scale);
  out[1] = static_cast<uint8_t>(g * scale);
  out[2] = static_cast<uint8_t>(b * scale);
  out[3] = static_cast<uint8_t>(exponent + 128);
}

// Rows are encoded in parallel, each at its own place with room for its
// largest size, then moved together in order.
void encodeRgbe(const Rgb* texels, int32_t width, int32_t height, UninitializedVector<uint8_t>& out, Spread spread) {
  const size_t bound = scanlineBound(width);
  const size_t start = out.size();
  out.resize(start + bound * height);
  std::vector<size_t> lengths(height);
  forEachRowSpread(spread, height, 1, 1, [&](int32_t y, int32_t, int32_t) {
    uint8_t* at = out.data() + start + bound * y;
    lengths[y] = static_cast<size_t>(encodeScanline(texels + static_cast<int64_t>(y) * width, width, at) - at);
  });
  size_t end = start;
  for (int32_t y = 0; y < height; ++y) {
    std::memmove(out.data() + end, out.data() + start + bound * y, lengths[y]);
    end += lengths[y];
  }
  out.resize(end);
}

}  // namespace glowsift::bake
