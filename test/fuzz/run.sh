#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each from its committed seed corpus.
#   test/fuzz/run.sh              short run: 20000 inputs a target (CI)
#   test/fuzz/run.sh --long [S]   S seconds a target (default 600), new
#                                 inputs kept in build-fuzz/corpus/
# A finding stops its target with the input that caused it written to
# build-fuzz/findings/, and the script fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

mode=short seconds=600
if [ "${1:-}" = "--long" ]; then mode=long; seconds="${2:-600}"; fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLOWSIFT_FUZZ=ON >/dev/null
cmake --build build-fuzz --parallel

mkdir -p build-fuzz/findings
status=0
for seeds in test/fuzz/corpus/*/; do
  target=$(basename "$seeds")
  work="build-fuzz/corpus/$target"
  mkdir -p "$work"
  if [ "$mode" = short ]; then limit=(-runs=20000); else limit=(-max_total_time="$seconds"); fi
  # One thread: the pool is the same code for every input, and the fuzzer
  # runs faster without waking it thousands of times.
  # OpenEXR seeds are whole small files; the other targets read parameters.
  max_len=512; [ "$target" = exr ] && max_len=4096
  if ! GLOWSIFT_THREADS=1 "build-fuzz/fuzz_$target" "${limit[@]}" -max_len="$max_len" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$target-" "$work" "$seeds" >"build-fuzz/$target.log" 2>&1; then
    echo "fuzz_$target: FINDING, see build-fuzz/$target.log and build-fuzz/findings/"
    tail -n 30 "build-fuzz/$target.log"
    status=1
  else
    echo "fuzz_$target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$target.log" | grep -o '[0-9]*$') inputs, no finding"
  fi
done
exit $status
