#pragma once

namespace glowsift {

// Every line the module prints goes through here: printf to stdout, flushed
// at once so progress shows up as it happens, even on a pipe.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace glowsift
