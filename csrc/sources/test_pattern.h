#pragma once
#include <cstdint>

#include "common/report.h"
#include "common/types.h"
#include "sources/radiance_source.h"

namespace glowsift {

// The built-in test environment: a grey cap around +Y (rising to 1 at the
// pole) and a grey spot on the horizon at azimuth 2.5 (rising to 1 at its
// centre), black elsewhere. Queried by angles; by direction it gives
// (|y|, 0, 0).
class TestPattern final : public RadianceSource {
 public:
  Rgb sampleAngles(float theta, float phi) const override;
  Rgb sampleDirection(float x, float y, float z) const override;
  bool byAngles() const override { return true; }
};

// test1: the test environment rendered into a width x height map.
Status renderTestEnvironment(BufferSpan map, int32_t width, int32_t height, Reporter& reporter);

}  // namespace glowsift
