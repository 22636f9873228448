#pragma once
#include "common/types.h"

namespace glowsift {

// Anything that can say how much light arrives from a way: by polar angle
// theta (from +Y) and azimuth phi, or by a unit direction. Callers that can
// use either ask byAngles() first and then stick to that operation.
// Sources are never destroyed through this interface.
class RadianceSource {
 public:
  virtual Rgb sampleAngles(float theta, float phi) const = 0;
  virtual Rgb sampleDirection(float x, float y, float z) const = 0;
  virtual bool byAngles() const = 0;

 protected:
  ~RadianceSource() = default;
};

}  // namespace glowsift
