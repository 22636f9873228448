#include "common/say.h"

#include <cstdarg>
#include <cstdio>

namespace glowsift {

void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void sayRowProgress(int32_t row, int32_t rows) {
  say("y=%d %f%%\n", row, static_cast<double>((static_cast<float>(row) * 100.0f) / static_cast<float>(rows)));
}

}  // namespace glowsift
