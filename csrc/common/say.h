#pragma once
#include <cstdint>

namespace glowsift {

// Every line the module prints goes through here: printf to stdout, flushed
// at once so progress shows up as it happens, even on a pipe.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The per-row progress line of the prefilters: the row and its percentage,
// (row x 100) / rows in float.
void sayRowProgress(int32_t row, int32_t rows);

// Where the lines go instead of stdout, for harnesses that check what a call
// printed without a pipe (the fuzz targets); null restores stdout.
using LineSink = void (*)(void* context, const char* line);
void setLineSink(LineSink sink, void* context);

}  // namespace glowsift
