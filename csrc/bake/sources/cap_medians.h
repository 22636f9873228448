#pragma once
// The median of a lat-long grid's values over a cap around every cell.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace glowsift::bake {

// The cells (column, row) of the cap around the cell of row `row`, column 0.
using CapOfRow = std::function<std::vector<std::pair<int32_t, int32_t>>(int32_t row)>;

// For every cell of a `columns` x `rows` grid of `values` (row by row), the
// (n / 2)-th smallest of the n values in its cap, as std::nth_element picks
// it: the cap of its row's column 0 (`capOf`, never empty) turned to its
// column, which a grid even in azimuth allows.
std::vector<float> capMedians(const std::vector<float>& values, int32_t columns, int32_t rows, const CapOfRow& capOf);

}  // namespace glowsift::bake
