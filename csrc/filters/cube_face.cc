/*
 * Renders one face of a cube map from a lat-long map, looking the source up once for each face
 * texel. The face size is either passed in or derived from the output's byte length, and both
 * routes end in the same argument checks. The input is then taken through a StableInput, and a
 * table picks the renderer compiled for the wanted face. A row loop that reports false turns into
 * a cancelled status.
 */
#include "filters/cube_face.h"

#include <cmath>

#include "common/map_access.h"
#include "common/parallel.h"
#include "sources/lat_long_image.h"

namespace glowsift {
namespace {

// The unnormalised direction through texel (row i, column j) of face
// `Face` (EXPORT_FACES) with half size b. A negative step is b - i, not
// -(i - b), whose zero at i = b would be -0.
template <int Face>
Vec3 exportFaceDirection(float b, float i, float j) {
  constexpr ExportFaceAxes f = EXPORT_FACES[Face];
  // The three axes of an EXPORT_FACES entry are a permutation of 0, 1 and 2, so the assignments
  // below fill all of v. Face 0 at b = 4 maps texel (0, 0) to (4, 4, -4).
  float v[3];
  v[f.major] = f.majorSign > 0.0f ? b : -b;
  v[f.rows] = f.rowSign > 0.0f ? i - b : b - i;
  v[f.columns] = f.columnSign > 0.0f ? j - b : b - j;
  return {v[0], v[1], v[2]};
}

// One loop pair per face, so the per-texel work never branches on the face.
template <int Face>
bool renderFace(const LatLongImage& image, int32_t size, float b, Rgb* out, Reporter& reporter) {
  const auto renderRange = [&](int32_t i, int32_t begin, int32_t end) {
    for (int32_t j = begin; j < end; ++j) {
      const Vec3 d = exportFaceDirection<Face>(b, static_cast<float>(i), static_cast<float>(j));
      const float l = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
      // Avoids dividing by a near-zero length. One component is b or -b, so at size 8 the length
      // is at least 4 and the division is taken.
      const Vec3 n = static_cast<double>(l) < 1e-6 ? Vec3{0.0f, 0.0f, 0.0f} : Vec3{d.x / l, d.y / l, d.z / l};
      out[i * size + j] = image.sampleDirection(n.x, n.y, n.z);
    }
  };
  return forEachRowOf(size, size, size, renderRange, reporter, RowReports::NONE);
}

using FaceRenderer = bool (*)(const LatLongImage&, int32_t, float, Rgb*, Reporter&);
// Indexed by `dir`, so the order must stay that of EXPORT_FACES.
constexpr FaceRenderer FACES[] = {renderFace<0>, renderFace<1>, renderFace<2>,
                                  renderFace<3>, renderFace<4>, renderFace<5>};

}  // namespace

int32_t faceSizeForTexels(int32_t texels) {
  for (int32_t size = SMALLEST_CUBMAP_FACE; size <= LARGEST_CUBMAP_FACE; size *= 2)
    if (texels == size * size) return size;
  return 0;
}

Status cubeFaceFromMap(BufferSpan input, int32_t width, int32_t height, int32_t dir, BufferSpan output,
                       Reporter& reporter) {
  const int32_t length = output.length;
  if (length % BYTES_PER_TEXEL != 0) return refuse(reporter, {MessageId::FACE_BUFFER_NOT_TEXELS, {double(length)}});
  const int32_t texels = length / BYTES_PER_TEXEL;
  const int32_t size = faceSizeForTexels(texels);
  if (size == 0) {
    // Only for the message, rounded down: 100 texels are reported as side 10.
    const auto side = static_cast<int32_t>(std::sqrt(static_cast<double>(texels)));
    return refuse(reporter, {MessageId::FACE_SIZE_OUT_OF_RANGE, {double(side)}});
  }
  return renderCubeFace(input, width, height, dir, size, output, reporter);
}

Status renderCubeFace(BufferSpan input, int32_t width, int32_t height, int32_t dir, int32_t size, BufferSpan output,
                      Reporter& reporter) {
  // A longer output is accepted: size 8 fills 768 bytes and leaves the rest alone.
  const int32_t required = BYTES_PER_TEXEL * size * size;
  if (output.length < required)
    return refuse(reporter, {MessageId::FACE_BUFFER_TOO_SMALL, {double(output.length), double(required)}});
  const float b = static_cast<float>(size) * 0.5f;
  // Must come before FACES[dir], which has six entries.
  if (dir < 0 || dir > 5) return refuse(reporter, {MessageId::FACE_NOT_IMPLEMENTED});
  // The lookup indexes column and row -1 of an empty map.
  if (width < 1 || height < 1) return refuse(reporter, {MessageId::IMAGE_TOO_SMALL, {double(width), double(height)}});
  StableInput source;
  if (const Status fits = mapFits(width, height, input.length, MessageId::IN_BUFFER_TOO_SMALL, reporter); !fits.ok())
    return fits;
  if (const Status taken = source.take(input, static_cast<size_t>(mapBytes(width, height)), output, reporter);
      !taken.ok())
    return taken;
  // The image reads through the pointer from `source`, which therefore has to outlive the
  // rendering.
  const LatLongImage image(source.texels(), width, height);
  return FACES[dir](image, size, b, static_cast<Rgb*>(output.data), reporter) ? Status::done() : Status::cancelled();
}

}  // namespace glowsift
