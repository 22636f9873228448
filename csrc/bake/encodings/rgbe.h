#pragma once
// Radiance RGBE scanlines, the body of a .hdr file after its header: read
// flat, old-style and new-style run-length encoded in any of the eight
// orientations the resolution line allows; written new-style, top to bottom.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/allocate.h"
#include "common/parallel.h"
#include "common/report.h"
#include "common/types.h"

namespace glowsift::bake {

// How the resolution line lays scanlines over the image: `scanlines` of
// `scanlineLength` pixels, along rows (-Y / +Y first) or along columns;
// rows run down from the top (-Y) or up from the bottom (+Y), columns left
// to right (+X) or right to left (-X).
struct RgbeLayout {
  int32_t width, height;
  bool alongRows, rowsDown, columnsRight;

  int32_t scanlines() const { return alongRows ? height : width; }
  int32_t scanlineLength() const { return alongRows ? width : height; }
};

// Where each scanline in `bytes` starts, before anything of the image's
// size is made: refuses a file whose scanlines are cut short or do not fit
// their length, naming the scanline. `unread` counts the bytes after the
// last scanline.
Status findScanlines(const uint8_t* bytes, size_t size, const RgbeLayout& layout, std::vector<size_t>& starts,
                     size_t& unread, Reporter& reporter);

// Decodes the scanlines findScanlines found into width x height RGB texels
// (row 0 at the top), each byte * 2^(exponent - 136) / `exposure` (black
// stays black). `lost` counts the non-zero values the exposure turned to
// zero or infinity. Rows of scanlines are reported.
Status decodeRgbe(const uint8_t* bytes, size_t size, const RgbeLayout& layout, const std::vector<size_t>& starts,
                  double exposure, Rgb* texels, int64_t& lost, Reporter& reporter);

// Radiance's float-to-RGBE: the largest channel sets the shared exponent;
// values at or below 1e-32 (and NaN) become black, above 1.7e38 that value.
void toRgbe(const Rgb& texel, uint8_t out[4]);

// The scanlines of width x height RGB texels (row 0 at the top), new-style
// RLE when the width allows it (8 to 32767), flat otherwise, appended to
// `out`; rows over the pool or on the calling thread (`spread`).
void encodeRgbe(const Rgb* texels, int32_t width, int32_t height, UninitializedVector<uint8_t>& out,
                Spread spread = Spread::POOL);

}  // namespace glowsift::bake
