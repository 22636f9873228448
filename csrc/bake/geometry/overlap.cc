/*
 * Measures the solid angle that panorama texels and cube texels share, by clipping polygons in
 * face coordinates. A panorama texel's four corners are projected onto each face in turn, the
 * bounds of the projection pick the candidate texels, and the quad is clipped to each one's square
 * before its area becomes a solid angle. Nothing is kept between calls, and the list of shares is
 * cleared and refilled each time.
 */
#include "bake/geometry/overlap.h"

#include <algorithm>
#include <cmath>

#include "bake/geometry/cube.h"
#include "common/cube_faces.h"

namespace glowsift::bake {
namespace {

// Face coordinates of d on `face` (the inverse of cubeFaceDirection), and the
// component along the face's axis: positive where d can lie on the face.
struct OnFace {
  double along, s, t;
};
OnFace onFace(int face, Vec3 d) {
  const FaceAxes& f = CUBE_FACES[face];
  const float along = f.majorSign * componentOf(d, f.major);
  return {along, f.sSign * componentOf(d, f.s) / along, f.tSign * componentOf(d, f.t) / along};
}

using Point = FacePoint2;
// Sutherland-Hodgman: the part of polygon `in` where coordinate `axis` (0: s,
// 1: t) is at least (`keepAbove`) or at most `value`.
int clip(const Point* in, int count, Point* out, int axis, double value, bool keepAbove) {
  const auto coordinate = [axis](const Point& p) { return axis == 0 ? p.s : p.t; };
  const auto inside = [&](const Point& p) { return keepAbove ? coordinate(p) >= value : coordinate(p) <= value; };
  int written = 0;
  for (int k = 0; k < count; ++k) {
    const Point& a = in[k];
    const Point& b = in[(k + 1) % count];
    if (inside(a) != inside(b)) {
      // The ends lie on opposite sides of the line, so their coordinates differ and the divisor is
      // not zero.
      const double u = (value - coordinate(a)) / (coordinate(b) - coordinate(a));
      out[written++] = {a.s + (b.s - a.s) * u, a.t + (b.t - a.t) * u};
    }
    if (inside(b)) out[written++] = b;
  }
  return written;
}

}  // namespace

// The point is written even when the result is false, and is then mirrored or not finite, so test
// the result before using it.
bool onFaceAt(int face, Vec3 d, FacePoint2& p) {
  const OnFace on = onFace(face, d);
  p = {on.s, on.t};
  return on.along > 0.0;
}

// Its area in face coordinates times the projection's density
// 1 / (1 + s^2 + t^2)^(3/2) at its centroid.
double polygonSolidAngle(const Point* p, int count) {
  double area = 0, s = 0, t = 0;
  for (int k = 0; k < count; ++k) {
    const Point& a = p[k];
    const Point& b = p[(k + 1) % count];
    const double cross = a.s * b.t - b.s * a.t;
    area += cross, s += (a.s + b.s) * cross, t += (a.t + b.t) * cross;
  }
  if (area == 0.0) return 0.0;
  // The summed cross products are twice the signed area, hence 3 rather than 6 here; the sign
  // cancels, so either winding gives the same centroid.
  s /= 3.0 * area, t /= 3.0 * area;
  const double r2 = 1.0 + s * s + t * t;
  return std::fabs(area) / 2.0 / (r2 * std::sqrt(r2));
}

double sharedSolidAngle(const FacePoint2 quad[4], int32_t i, int32_t j, int32_t size) {
  // Each cut adds at most one vertex to a convex quad, so four cuts need at most 4 + 4 = 8. Two
  // buffers alternate because a clip reads its input while writing.
  Point a[8], b[8];
  const double s0 = -1.0 + 2.0 * j / size, s1 = -1.0 + 2.0 * (j + 1) / size;
  const double t0 = -1.0 + 2.0 * i / size, t1 = -1.0 + 2.0 * (i + 1) / size;
  int count = clip(quad, 4, a, 0, s0, true);
  count = clip(a, count, b, 0, s1, false);
  count = clip(b, count, a, 1, t0, true);
  count = clip(a, count, b, 1, t1, false);
  return count >= 3 ? polygonSolidAngle(b, count) : 0.0;
}

void cubeTexelsOverlapping(const Panorama& p, int32_t x, int32_t y, int32_t size, std::vector<TexelShare>& shares) {
  const Vec3 corners[4] = {panoramaDirection(x, y, p.width, p.height), panoramaDirection(x + 1, y, p.width, p.height),
                           panoramaDirection(x + 1, y + 1, p.width, p.height),
                           panoramaDirection(x, y + 1, p.width, p.height)};
  shares.clear();
  for (int face = 0; face < FACES; ++face) {
    Point quad[4];
    double sLow = 1e300, sHigh = -1e300, tLow = 1e300, tHigh = -1e300;
    bool reaches = true;
    for (int k = 0; k < 4; ++k) {
      const OnFace on = onFace(face, corners[k]);
      // One corner on or behind the face's plane rules the face out; the negated test catches NaN
      // too.
      if (!(on.along > 0.0)) reaches = false;
      quad[k] = {on.s, on.t};
      sLow = std::min(sLow, on.s), sHigh = std::max(sHigh, on.s), tLow = std::min(tLow, on.t),
      tHigh = std::max(tHigh, on.t);
    }
    if (!reaches || sHigh < -1.0 || sLow > 1.0 || tHigh < -1.0 || tLow > 1.0) continue;
    const auto cell = [size](double c) {
      // With size 4, c = 0.5 gives column 3, and c = 1.2 gives 4, clamped to 3.
      return std::clamp(static_cast<int32_t>(std::floor((c + 1.0) * 0.5 * size)), 0, size - 1);
    };
    for (int32_t i = cell(tLow); i <= cell(tHigh); ++i)
      for (int32_t j = cell(sLow); j <= cell(sHigh); ++j) {
        const double omega = sharedSolidAngle(quad, i, j, size);
        if (omega > 0.0) shares.push_back({(static_cast<int64_t>(face) * size + i) * size + j, omega});
      }
  }
}

}  // namespace glowsift::bake
