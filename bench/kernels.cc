// Micro-benchmarks of the numeric kernels, one texel or one pass at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bake/jobs/job.h"
#include "bake/kernels/core_sum.h"
#include "bake/kernels/specular.h"
#include "common/cpu.h"
#include "filters/irradiance.h"
#include "filters/prefilter_specular.h"
#include "filters/reduce_level.h"
#include "sh/sh_matrices.h"
#include "sh/sh_project.h"
#include "sources/lat_long_image.h"
#include "sources/render_source.h"
#include "sources/test_pattern.h"

namespace glowsift {
namespace {

// Three floats a texel, from a fixed seed, so runs time the same data.
std::vector<float> benchMap(int width, int height) {
  std::vector<float> map(static_cast<size_t>(width) * height * 3);
  uint32_t s = 12345;
  for (float& v : map) {
    s = s * 1664525u + 1013904223u;
    // 24 random bits scaled to 0..4, with 4 excluded.
    v = static_cast<float>(s >> 8) / 16777216.0f * 4.0f;
  }
  return map;
}

// Only y moves, so the azimuth stays put while the lookups sweep the rows.
void BM_SampleDirection(benchmark::State& state) {
  const auto map = benchMap(512, 256);
  const LatLongImage image(map.data(), 512, 256);
  float y = -0.99f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(image.sampleDirection(0.3f, y, 0.5f));
    // Steps by 0.001 and starts again past 0.98, which keeps successive lookups close together but
    // not identical.
    y = y > 0.98f ? -0.99f : y + 0.001f;
  }
}
BENCHMARK(BM_SampleDirection);

// One GGX texel at roughness range(0) / 100, every sample looked up or
// repeated directions reusing the last lookup (range(1) = 1).
void BM_IntegrateGgx(benchmark::State& state) {
  const auto map = benchMap(256, 128);
  const LatLongImage image(map.data(), 256, 128);
  // Built once outside the timed loop, so only the integration is measured.
  const GgxSamples samples = buildGgxSamples(static_cast<float>(state.range(0)) / 100.0f);
  const bool reuse = state.range(1) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(integrateGgx({0.6f, 0.0f, 0.8f}, image, samples, false, reuse));
  // Counts every sample, including those that reuse a lookup, so the rates with and without reuse
  // compare directly.
  state.SetItemsProcessed(state.iterations() * GGX_SAMPLE_COUNT);
}
// The pairs are roughness 0 and 0.5, each without and with reuse.
BENCHMARK(BM_IntegrateGgx)->ArgNames({"roughness%", "reuse"})->Args({0, 0})->Args({0, 1})->Args({50, 0})->Args({50, 1});

// One group of IRRADIANCE_LANES output texels of a 128 x 64 map, scalar or in lanes.
void irradianceBench(benchmark::State& state, bool lanes) {
  // The lanes need AVX2, so on other machines this run is reported as skipped while the scalar one
  // still gives a figure.
  if (lanes && !avx2Supported()) {
    state.SkipWithError("no AVX2");
    return;
  }
  auto map = benchMap(128, 64);
  LatLongImage image(map.data(), 128, 64);
  const Vec3* directions = image.directions();
  std::vector<double> weights(64);
  rowWeights(64, weights.data());
  Rgb out[IRRADIANCE_LANES];
  for (auto _ : state) {
    if (lanes) {
      // The start index is row 32, column 16 of the 128-wide map, the same texels the scalar
      // branch asks for one by one. Keep the two in step, or the timings stop being comparable.
      irradianceLanes(image, directions, weights.data(), 32 * 128 + 16, IRRADIANCE_LANES, 1.0f, out);
    } else {
      for (int k = 0; k < IRRADIANCE_LANES; ++k)
        out[k] = irradianceAt(image, directions, weights.data(), 16 + k, 32, 1.0f);
    }
    benchmark::DoNotOptimize(out);
  }
  // An item is one input texel gathered into one output texel: each output sums over all 128 x 64.
  state.SetItemsProcessed(state.iterations() * IRRADIANCE_LANES * 128 * 64);
}
void BM_IrradianceScalar(benchmark::State& state) { irradianceBench(state, false); }
void BM_IrradianceLanes(benchmark::State& state) { irradianceBench(state, true); }
BENCHMARK(BM_IrradianceScalar);
BENCHMARK(BM_IrradianceLanes);

// The specular core at one texel: level 1 of a default bake (roughness 0.2
// over a source cube of 256), its samples read from a pyramid of random texels.
void coreBench(benchmark::State& state, bool avx2) {
  if (avx2 && !avx2Supported()) return state.SkipWithError("no AVX2");
  // `texels` owns the storage and `levels` points into it. Growing the outer vector moves the
  // inner ones without moving their buffers, so earlier pointers stay valid.
  std::vector<std::vector<float>> texels;
  std::vector<const Rgb*> levels;
  for (int32_t size = 256; size >= 1; size /= 2) {
    // A strip 6 x size wide and size high holds as many texels as six faces. Halving from 256 to 1
    // gives nine levels.
    texels.push_back(benchMap(6 * size, size));
    // Relies on Rgb being three packed floats.
    levels.push_back(reinterpret_cast<const Rgb*>(texels.back().data()));
  }
  const bake::CubePyramid pyramid(levels, 256);
  // 0.0016 is 0.2 to the fourth power, the a2 that belongs to the roughness 0.2f passed to
  // cellWeights() below; change both together.
  const bake::SpecularScheme scheme = bake::specularScheme(bake::halfWeightAngle(0.0016), 256, 128, 512);
  const auto coreAngle = static_cast<float>(scheme.coreAngle);
  // The cells and their weights take the same core angle, and the samples then pair them up.
  const std::vector<bake::LobeCell> cells = bake::coreCells(scheme.samples, 256, coreAngle);
  const bake::CoreSamples samples(cells, {bake::cellWeights(cells, 0.2f, coreAngle)}, pyramid);
  const Vec3 n = bake::normalized({0.3f, 0.5f, -0.8f});
  const bake::Frame f = bake::frameAround(n);
  Rgb sum{};
  for (auto _ : state) {
    (avx2 ? bake::coreSumAvx2 : bake::coreSum)(samples, pyramid.texels(), f, n, &sum);
    benchmark::DoNotOptimize(sum);
  }
  // Per sample rather than per texel, so the portable and AVX2 rates can be read side by side.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.count()));
}
void BM_SpecularCorePortable(benchmark::State& state) { coreBench(state, false); }
void BM_SpecularCoreAvx2(benchmark::State& state) { coreBench(state, true); }
BENCHMARK(BM_SpecularCorePortable);
BENCHMARK(BM_SpecularCoreAvx2);

// The grid is built beforehand, while the image wrapper is made anew in each pass and is part of
// the time. The 27 floats are nine coefficients for three channels.
void BM_ComputeSH9(benchmark::State& state) {
  const auto map = benchMap(1024, 512);
  ShGrid grid;
  buildShGrid(1024, grid);
  float sh[27];
  for (auto _ : state) {
    computeSH9(LatLongImage(map.data(), 1024, 512), grid, sh);
    benchmark::DoNotOptimize(sh);
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 512);
}
BENCHMARK(BM_ComputeSH9)->Unit(benchmark::kMillisecond);

void BM_ReconstructFromMatrices(benchmark::State& state) {
  std::vector<Rgb> map(1024 * 512);
  ShGrid grid;
  buildShGrid(1024, grid);
  float m[SH_MATRIX_FLOATS];
  // An arbitrary ramp: the result is never looked at, only the time to evaluate it.
  for (int i = 0; i < SH_MATRIX_FLOATS; ++i) m[i] = 0.01f * static_cast<float>(i);
  for (auto _ : state) {
    reconstructFromMatrices(map.data(), 1024, 512, grid, m);
    benchmark::DoNotOptimize(map.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 512);
}
BENCHMARK(BM_ReconstructFromMatrices)->Unit(benchmark::kMillisecond);

void BM_ReduceLevel(benchmark::State& state) {
  auto in = benchMap(2048, 1024);
  // Half the width and half the height, so a quarter of the floats.
  std::vector<float> out(in.size() / 4);
  // Spans are sized in bytes, hence the factor 4. The input comes to 25,165,824 bytes, well within
  // int32_t.
  const BufferSpan input{in.data(), static_cast<int32_t>(in.size() * 4)};
  const BufferSpan output{out.data(), static_cast<int32_t>(out.size() * 4)};
  SilentReporter quiet;
  for (auto _ : state) {
    reduceLevel(input, 2048, 1024, output, quiet);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput is given in input bytes, not output.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size() * 4));
}
BENCHMARK(BM_ReduceLevel)->Unit(benchmark::kMillisecond);

// Draws over the same buffer in every pass, so allocation stays out of the time.
void BM_RenderTestPattern(benchmark::State& state) {
  std::vector<Rgb> map(2048 * 1024);
  const TestPattern pattern;
  for (auto _ : state) {
    renderSource(map.data(), 2048, 1024, pattern);
    benchmark::DoNotOptimize(map.data());
  }
  state.SetItemsProcessed(state.iterations() * 2048 * 1024);
}
BENCHMARK(BM_RenderTestPattern)->Unit(benchmark::kMillisecond);

// The whole default bake as the engine runs it (bake::bake, the pool at its
// size): a 1024 x 512 map of random texels at face sizes 128, 256 and 1024,
// with the files' texels encoded.
void BM_BakeJob(benchmark::State& state) {
  const auto map = benchMap(1024, 512);
  bake::BakeSettings settings;
  settings.size = static_cast<int32_t>(state.range(0));
  SilentReporter quiet;
  for (auto _ : state) {
    // Declared inside the loop, so each pass allocates and frees its whole result, and that counts
    // in the time.
    bake::BakeResult result;
    const Status status = bake::bake({reinterpret_cast<const Rgb*>(map.data()), 1024, 512}, settings, result, quiet);
    // An error ends the benchmark at once rather than timing failed bakes.
    if (!status.ok()) return state.SkipWithError("the bake failed");
    benchmark::DoNotOptimize(result.levels.back().faces.data());
  }
}
// Wall-clock time, because the pool's threads do work that the CPU time of the calling thread
// would not show.
BENCHMARK(BM_BakeJob)->ArgName("size")->Arg(128)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace glowsift
