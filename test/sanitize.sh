#!/usr/bin/env bash
# The C++ tests and the JavaScript tests against a build of the library, the
# tests and glowsift.node with AddressSanitizer and UndefinedBehaviorSanitizer.
# A finding ends the run with an error. Leaks are checked in the C++ tests;
# node itself is not instrumented, so its run preloads the ASan runtime and
# leaves leak checking off. The browser tests stay out of it: their drawing
# runs in chromium, not in the sanitized engine, whose bakes every other test
# makes too (npm test runs them).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLOWSIFT_SANITIZE=ON -DGLOWSIFT_TESTS=ON >/dev/null
cmake --build build-sanitize --parallel

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure

# A call asking for more memory than there is must be refused, as it is
# without the sanitizers: their allocator returns null then, not abort.
LD_PRELOAD="$(g++ -print-file-name=libasan.so)" \
ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
GLOWSIFT_ADDON="$PWD/build-sanitize/glowsift.node" GLOWSIFT_ENGINE="$PWD/build-sanitize/glowsift_engine.node" GLOWSIFT_SANITIZED=1 \
  node --test $(grep -L "support/browser" test/*.test.js)
