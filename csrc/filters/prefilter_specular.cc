#include "filters/prefilter_specular.h"

#include <bit>
#include <cmath>

#include "common/allocate.h"
#include "common/ggx.h"
#include "common/map_access.h"
#include "common/parallel.h"
#include "common/sampling.h"
#include "sources/lat_long_image.h"

namespace glowsift {
namespace {

float dot(Vec3 a, Vec3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Cosine and sine of an angle that is the same for a whole row or column.
struct SinCos {
  float cos, sin;
};

// The angles of the rows (or columns): the coordinate is a running sum,
// advanced by one addition of `step` per row, exactly as a single walk down
// the map would; `angle` turns it into radians.
std::unique_ptr<SinCos[]> runningAngles(int32_t count, float step, float (*angle)(float)) {
  auto table = allocate<SinCos>(count > 0 ? static_cast<size_t>(count) : 0);
  if (!table) return nullptr;
  float coordinate = 0.0f;
  for (int32_t k = 0; k < count; ++k) {
    const float a = angle(coordinate);
    table[k] = {std::cos(a), std::sin(a)};
    coordinate = coordinate + step;
  }
  return table;
}

bool sameBits(Vec3 a, Vec3 b) {
  return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
         std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
         std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

float thetaOfRow(float v) { return v * PI; }
float phiOfColumn(float u) { return ((u - 0.5f) * 2.0f) * PI; }

}  // namespace

float hammersleyX(uint32_t i) { return static_cast<float>(i) * 0x1p-10f; }
float hammersleyY(uint32_t i) { return static_cast<float>(radicalInverse(i)); }

Vec3 ggxLocalHalfVector(float xi1, float xi2, float alpha2) {
  const float phi = xi1 * TWO_PI;
  const float cosTheta = std::sqrt(ggxSampledCos2(xi2, alpha2));
  const float sinTheta = std::sqrt(1.0f - cosTheta * cosTheta);
  return {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
}

GgxSamples buildGgxSamples(float roughness) {
  const float alpha = roughness * roughness;
  const float alpha2 = alpha * alpha;
  GgxSamples samples;
  for (uint32_t i = 0; i < GGX_SAMPLE_COUNT; ++i)
    samples[i] = ggxLocalHalfVector(hammersleyX(i), hammersleyY(i), alpha2);
  return samples;
}

TangentFrame tangentFrame(Vec3 n) {
  const Vec3 up = std::fabs(n.z) < 0.9999f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{1.0f, 0.0f, 0.0f};
  Vec3 t = cross(up, n);
  const float length = std::sqrt(dot(t, t));
  if (length < 1e-6f)
    t = {0.0f, 0.0f, 0.0f};
  else
    t = {t.x / length, t.y / length, t.z / length};
  return {t, cross(n, t)};
}

Vec3 importanceSampleGgx(Vec3 h, const TangentFrame& f, Vec3 n) {
  return {(f.t.x * h.x + f.b.x * h.y) + n.x * h.z, (f.t.y * h.x + f.b.y * h.y) + n.y * h.z,
          (f.t.z * h.x + f.b.z * h.y) + n.z * h.z};
}

bool lookupsStayFinite(const float* values, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (!(std::fabs(values[i]) < 0x1p125f)) return false;
  return true;
}

bool hasRepeats(const GgxSamples& samples) {
  for (size_t i = 1; i < samples.size(); ++i)
    if (sameBits(samples[i], samples[i - 1])) return true;
  return false;
}

namespace {

// Both the sample and the lookup are pure functions of their inputs' bits.
// With ReuseRepeats, a half vector equal to the one before it gives that
// one's direction and weight again, and a direction equal to the last one
// looked up gets that lookup's value back: the sums run exactly as before.
template <bool ReuseRepeats>
Rgb integrateSamples(Vec3 n, const RadianceSource& source, const GgxSamples& samples, bool skipUnweighted) {
  const Vec3 v = n;
  const TangentFrame frame = tangentFrame(n);
  Rgb sum{0.0f, 0.0f, 0.0f};
  float weightSum = 0.0f;
  bool looked = false;
  Vec3 l{0.0f, 0.0f, 0.0f}, lastLookup{0.0f, 0.0f, 0.0f};
  Rgb sample{0.0f, 0.0f, 0.0f};
  float w = 0.0f;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (!ReuseRepeats || i == 0 || !sameBits(samples[i], samples[i - 1])) {
      const Vec3 h = importanceSampleGgx(samples[i], frame, n);
      const float d = dot(v, h) * 2.0f;
      l = {h.x * d - v.x, h.y * d - v.y, h.z * d - v.z};
      w = dot(n, l);
      if (w < 0.0f) w = 0.0f;
    }
    // A finite sample times 0 is a zero, and the sums (never -0) keep their
    // bits when a zero is added.
    if (skipUnweighted && w == 0.0f) continue;
    if (!ReuseRepeats || !looked || !sameBits(l, lastLookup)) {
      sample = source.sampleDirection(l.x, l.y, l.z);
      lastLookup = l;
      looked = true;
    }
    weightSum = weightSum + w;
    sum.r = sum.r + sample.r * w;
    sum.g = sum.g + sample.g * w;
    sum.b = sum.b + sample.b * w;
  }
  return {sum.r / weightSum, sum.g / weightSum, sum.b / weightSum};
}

}  // namespace

Rgb integrateGgx(Vec3 n, const RadianceSource& source, const GgxSamples& samples, bool skipUnweighted,
                 bool reuseRepeats) {
  return reuseRepeats ? integrateSamples<true>(n, source, samples, skipUnweighted)
                      : integrateSamples<false>(n, source, samples, skipUnweighted);
}

Status prefilterSpecular(BufferSpan input, int32_t width, int32_t height, float roughness, BufferSpan output,
                         Reporter& reporter) {
  StableInput source;
  if (const Status accepted = acceptSameSizeMaps(input, width, height, output, source, reporter); !accepted.ok())
    return accepted;
  const bool touchesTexels = width > 0 && height > 0;
  const GgxSamples samples = buildGgxSamples(roughness);
  const auto rows = runningAngles(touchesTexels ? height : 0, 1.0f / static_cast<float>(height), thetaOfRow);
  const auto columns = runningAngles(touchesTexels ? width : 0, 1.0f / static_cast<float>(width), phiOfColumn);
  if (!rows || !columns) return refuse(reporter, {MessageId::OUT_OF_MEMORY});
  const LatLongImage image(source.texels(), width, height);
  const bool skipUnweighted = touchesTexels && lookupsStayFinite(source.texels(), int64_t{width} * height * 3);
  // Smooth levels repeat directions; rough ones would only pay for the comparison.
  const bool reuseRepeats = hasRepeats(samples);
  Rgb* out = static_cast<Rgb*>(output.data);
  const auto filterRange = [&](int32_t y, int32_t begin, int32_t end) {
    for (int32_t x = begin; x < end; ++x) {
      const Vec3 n{columns[x].cos * rows[y].sin, rows[y].cos, columns[x].sin * rows[y].sin};
      out[static_cast<int64_t>(y) * width + x] = integrateGgx(n, image, samples, skipUnweighted, reuseRepeats);
    }
  };
  if (!forEachRowOf(height, width, 8, filterRange, reporter, RowReports::EACH_ROW)) return Status::cancelled();
  reporter.note({MessageId::COMPLETE});
  return Status::done();
}

}  // namespace glowsift
