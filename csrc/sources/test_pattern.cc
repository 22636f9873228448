/*
 * Evaluates a fixed analytic light pattern and, after checking a positive size against the
 * caller's buffer, has renderSource write it into a lat-long map.
 */
#include "sources/test_pattern.h"

#include <cmath>

#include "common/map_access.h"
#include "sources/render_source.h"

namespace glowsift {
namespace {

// The term where it is positive, else 0 (a NaN term gives 0 too).
float positivePart(float t) { return t > 0.0f ? t : 0.0f; }

}  // namespace

Rgb TestPattern::sampleAngles(float theta, float phi) const {
  // sin(theta - pi) is -sin(theta), so this is 4 sin(theta) cos(phi - 2.5) - 3, which falls to 0
  // where sine times cosine is 0.75.
  const float spot = ((std::sin(theta - PI) * -4.0f) * std::cos(phi - 2.5f)) - 3.0f;
  // Zero at cos(theta) = 0.8, about 37 degrees from the pole.
  const float cap = (std::cos(theta) * 5.0f) - 4.0f;
  const float g = positivePart(cap) + positivePart(spot);
  return {g, g, g};
}

Rgb TestPattern::sampleDirection(float, float y, float) const { return {std::fabs(y), 0.0f, 0.0f}; }

Status renderTestEnvironment(BufferSpan map, int32_t width, int32_t height, Reporter& reporter) {
  if (width > 0 && height > 0) {
    if (const Status fits = mapFits(width, height, map.length, MessageId::MAP_BUFFER_TOO_SMALL, reporter); !fits.ok())
      return fits;
  }
  const TestPattern pattern;
  renderSource(static_cast<Rgb*>(map.data), width, height, pattern);
  return Status::done();
}

}  // namespace glowsift
