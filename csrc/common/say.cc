/*
 * Formats printf-style text and hands it to one process-wide destination, either the callback last
 * registered or stdout.
 */
#include "common/say.h"

#include <cstdarg>
#include <cstdio>

namespace glowsift {
namespace {

LineSink lineSink = nullptr;
void* lineSinkContext = nullptr;

}  // namespace

void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (lineSink) {
    // A sink gets at most 511 characters of a message, cut short but still null-terminated; stdout
    // gets it whole.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    lineSink(lineSinkContext, line);
  } else {
    std::vprintf(format, args);
    std::fflush(stdout);
  }
  va_end(args);
}

void sayRowProgress(int32_t row, int32_t rows) {
  say("y=%d %f%%\n", row, static_cast<double>((static_cast<float>(row) * 100.0f) / static_cast<float>(rows)));
}

void setLineSink(LineSink sink, void* context) {
  lineSink = sink;
  lineSinkContext = context;
}

}  // namespace glowsift
