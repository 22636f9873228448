// How far this machine lets the prefilter's work scale at all: N copies of a
// single-threaded 256 x 16 prefilter on independent data, side by side in N
// threads of their own. Prints the throughput of N against that of one;
// perfect scaling would print N.
//   GLOWSIFT_THREADS=1 build/glowsift_ceiling 15
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "filters/prefilter_specular.h"

namespace {

// Seconds for `copies` threads each to prefilter their own map three times.
double timeCopies(int copies) {
  constexpr int W = 256, H = 16;
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < copies; ++k) {
    threads.emplace_back([] {
      std::vector<float> in(W * H * 3), out(W * H * 3);
      for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i * 2654435761u % 1000) / 1000.0f;
      const glowsift::BufferSpan input{in.data(), static_cast<int32_t>(in.size() * 4)};
      const glowsift::BufferSpan output{out.data(), static_cast<int32_t>(out.size() * 4)};
      glowsift::SilentReporter quiet;
      for (int r = 0; r < 3; ++r) glowsift::prefilterSpecular(input, W, H, 0.5f, output, quiet);
    });
  }
  for (std::thread& t : threads) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int copies = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(std::thread::hardware_concurrency());
  const double one = timeCopies(1);
  const double many = timeCopies(copies);
  std::printf("%d independent single-threaded prefilters give %.1fx the throughput of one (%.3f s vs %.3f s)\n", copies,
              copies * one / many, many, one);
  return 0;
}
