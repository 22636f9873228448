// OpenEXR files: any bytes through the header and the decode, as the
// engine reads them. A file is read or refused with the one message its
// status names; nothing is read or written outside the map (an exact-size
// heap allocation, so AddressSanitizer sees a texel past either end).
#include <cmath>
#include <vector>

#include "bake/encodings/exr.h"
#include "harness.h"

using namespace glowsift;
using namespace glowsift::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bake::MemoryBytes source(data, size);
  bake::ExrFile file(source, "fuzz.exr");
  RecordingReporter reporter;
  Status status = file.readHeader(reporter);
  // Claims beyond a million texels are the caller's limit to refuse.
  if (status.ok() && int64_t{file.width()} * file.height() <= (int64_t{1} << 20)) status = file.open(reporter);
  if (status.ok() && int64_t{file.width()} * file.height() <= (int64_t{1} << 20)) {
    std::vector<Rgb> texels(static_cast<size_t>(file.width()) * static_cast<size_t>(file.height()));
    bake::NonFinite nonFinite;
    const bool repair = size % 2 == 0;
    status = file.decode(repair, texels.data(), nonFinite, reporter);
    if (status.ok()) {
      check((nonFinite.count == 0) == (nonFinite.first < 0), "non-finite values counted without the first's place");
      for (const Rgb& t : texels)
        if (repair) check(std::isfinite(t.r) && std::isfinite(t.g) && std::isfinite(t.b), "a repair left a NaN");
    }
  }
  if (!refusedAsReported(status, reporter)) check(reporter.messages.empty(), "a read reported a message");
  return 0;
}
