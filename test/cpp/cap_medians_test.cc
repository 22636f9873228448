#include "bake/sources/cap_medians.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "test_maps.h"

namespace glowsift::bake {
namespace {

// Every cell's median against std::nth_element over its cap gathered anew,
// on grids wider and narrower than a task's columns, with caps of one run,
// of several runs, wrapping past column 0, holding whole rows, and values
// that tie.
TEST(CapMedians, AreTheNthElementOfEveryCellsCap) {
  for (const int32_t columns : {7, 37, 130}) {
    const int32_t rows = 9;
    std::vector<float> values = testing::randomMap(columns, rows, 11 + columns, 0.0f, 1.0f);
    values.resize(static_cast<size_t>(columns) * rows);
    for (size_t k = 0; k < values.size(); k += 5) values[k] = std::round(values[k] * 4.0f) / 4.0f;
    const std::vector<float> shape = testing::randomMap(columns, rows, 5 + columns, 0.0f, 1.0f);
    const CapOfRow capOf = [&](int32_t row) {
      std::vector<std::pair<int32_t, int32_t>> cap;
      for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
          const bool whole = (y + row) % 4 == 0;
          const bool near = std::min(x, columns - x) <= 1 + (y + row) % 3;  // a run across column 0
          const bool scattered = shape[3 * (static_cast<size_t>(y) * columns + x)] < 0.2f;
          if (whole || near || scattered) cap.emplace_back(x, y);
        }
      return cap;
    };
    const std::vector<float> medians = capMedians(values, columns, rows, capOf);
    for (int32_t row = 0; row < rows; ++row) {
      const auto cap = capOf(row);
      for (int32_t column = 0; column < columns; ++column) {
        std::vector<float> around;
        for (const auto& [x, y] : cap)
          around.push_back(values[static_cast<size_t>(y) * columns + (x + column) % columns]);
        const auto middle = around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2);
        std::nth_element(around.begin(), middle, around.end());
        ASSERT_EQ(medians[static_cast<size_t>(row) * columns + column], *middle)
            << columns << " columns, row " << row << ", column " << column;
      }
    }
  }
}

}  // namespace
}  // namespace glowsift::bake
