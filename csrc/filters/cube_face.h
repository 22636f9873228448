#pragma once
#include <cstdint>

#include "common/report.h"
#include "common/types.h"

namespace glowsift {

// The face sizes getCubmap makes: the powers of two from 8 to 1024.
inline constexpr int32_t SMALLEST_CUBMAP_FACE = 8, LARGEST_CUBMAP_FACE = 1024;
inline bool isCubmapFaceSize(int32_t size) {
  return size >= SMALLEST_CUBMAP_FACE && size <= LARGEST_CUBMAP_FACE && (size & (size - 1)) == 0;
}

// getCubmap's faces in its own order (0 +X, 1 +Z, 2 -X, 3 -Z, 4 +Y, 5 -Y,
// around the horizon first, not the KTX order of the bake's cubes): face
// `dir` looks along axis `major` (an index of x, y, z, with its sign), and
// its texel (row i, column j) moves along axis `rows` with i and `columns`
// with j, each with its sign.
struct ExportFaceAxes {
  int major, rows, columns;
  float majorSign, rowSign, columnSign;
};
inline constexpr ExportFaceAxes EXPORT_FACES[6] = {
    {0, 1, 2, 1.0f, -1.0f, 1.0f},    // +X: (b, b - i, j - b)
    {2, 1, 0, 1.0f, -1.0f, -1.0f},   // +Z: (b - j, b - i, b)
    {0, 1, 2, -1.0f, -1.0f, -1.0f},  // -X: (-b, b - i, b - j)
    {2, 1, 0, -1.0f, -1.0f, 1.0f},   // -Z: (j - b, b - i, -b)
    {1, 0, 2, 1.0f, 1.0f, 1.0f},     // +Y: (i - b, b, j - b)
    {1, 0, 2, -1.0f, -1.0f, 1.0f},   // -Y: (b - i, -b, j - b)
};

// Face size for an output of `texels` texels: one of those, or 0 for any
// other count.
int32_t faceSizeForTexels(int32_t texels);

// getCubmap: one face of a cube map from the lat-long map `input`; the face
// size follows from the output's length, which must be 12 x size x size.
Status cubeFaceFromMap(BufferSpan input, int32_t width, int32_t height, int32_t dir, BufferSpan output,
                       Reporter& reporter);

// Fills `output` with face `dir` (0 +X, 1 +Z, 2 -X, 3 -Z, 4 +Y, 5 -Y), one
// bilinear lookup along the direction through each texel's corner.
Status renderCubeFace(BufferSpan input, int32_t width, int32_t height, int32_t dir, int32_t size, BufferSpan output,
                      Reporter& reporter);

}  // namespace glowsift
