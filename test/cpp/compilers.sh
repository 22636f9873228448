#!/usr/bin/env bash
# The C++ tests built with clang as well as the default compiler, and once
# more under ThreadSanitizer: a data race anywhere fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DGLOWSIFT_TESTS=ON >/dev/null
cmake --build build-clang --parallel
ctest --test-dir build-clang --output-on-failure

cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLOWSIFT_TESTS=ON \
  -DGLOWSIFT_TSAN=ON >/dev/null
cmake --build build-tsan --parallel --target glowsift_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure
