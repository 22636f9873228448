#pragma once
// OpenEXR panoramas, read with the OpenEXR library itself: the first part
// of a scanline or tiled file (its full-resolution level), every
// compression, half, float and uint channels, R, G and B, luminance Y alone
// or with its chroma RY and BY. The map is the data window, as OpenEXR lays
// out its lat-long maps, row 0 at its top.
#include <cstdint>
#include <memory>
#include <string>

#include "bake/encodings/byte_source.h"
#include "common/report.h"
#include "common/types.h"

namespace glowsift::bake {

// Texels that were NaN or infinite: how many, and the first one's index
// (texel x 3 + channel) in the map, -1 with none.
struct NonFinite {
  int64_t count = 0;
  int64_t first = -1;
};

class ExrFile {
 public:
  // Reads `file`, which must outlive this; `name` is what the library's
  // messages call it.
  ExrFile(const ByteSource& file, const std::string& name);
  ~ExrFile();
  ExrFile(const ExrFile&) = delete;
  ExrFile& operator=(const ExrFile&) = delete;

  // Reads the header. Refuses a file the library cannot read, deep data,
  // and channels the bake cannot take.
  Status readHeader(Reporter& reporter);
  // Once the header is read: refuses a file too short for its chunk table
  // or for what its compression could unpack to the texels it claims, then
  // opens it through the library, which reads the chunk table.
  Status open(Reporter& reporter);
  int32_t width() const;
  int32_t height() const;

  // Decodes the open image into width() x height() RGB texels, its
  // chunks over the pool, reported as rows of tasks. NaN and infinities are
  // counted in `nonFinite` and, with `repair`, set to 0. Refuses a damaged
  // chunk with what the library said of it.
  Status decode(bool repair, Rgb* texels, NonFinite& nonFinite, Reporter& reporter) const;

 private:
  struct Reading;
  std::unique_ptr<Reading> reading_;
};

}  // namespace glowsift::bake
