#include "bake/sources/cap_medians.h"

#include <algorithm>
#include <numeric>

#include "common/parallel.h"

namespace glowsift::bake {
namespace {

// Columns a task turns its cap through: a cap is counted in whole once a
// task, then moved a column at a time.
constexpr int32_t COLUMNS_PER_TASK = 64;

// The grid's cells counted by the rank of their values (a Fenwick tree):
// the k-th smallest value of those counted in O(log n).
class RankCounts {
 public:
  explicit RankCounts(size_t ranks) : tree_(ranks + 1, 0), top_(1) {
    while (top_ * 2 <= ranks) top_ *= 2;
  }
  void add(size_t rank, int32_t by) {
    for (size_t k = rank + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += by;
  }
  // The rank of the k-th smallest (from 0) of those counted.
  size_t kth(int32_t k) const {
    size_t at = 0;
    for (size_t step = top_; step > 0; step /= 2)
      if (at + step < tree_.size() && tree_[at + step] <= k) {
        at += step;
        k -= tree_[at];
      }
    return at;
  }

 private:
  std::vector<int32_t> tree_;
  size_t top_;
};

// Where the cap of a row changes as it turns one column: in each of its
// rows, a cell leaves at the start of each run of its cells and one comes in
// after the end of each run (a row the cap holds whole never changes).
struct CapTurn {
  std::vector<std::pair<int32_t, int32_t>> leaving, coming;  // (column at column 0, row)
};
CapTurn turnOf(const std::vector<std::pair<int32_t, int32_t>>& cap, int32_t columns) {
  std::vector<std::pair<int32_t, int32_t>> sorted = cap;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second < b.second || (a.second == b.second && a.first < b.first);
  });
  CapTurn turn;
  std::vector<bool> in(static_cast<size_t>(columns));
  for (size_t first = 0; first < sorted.size();) {
    size_t last = first;
    while (last < sorted.size() && sorted[last].second == sorted[first].second) ++last;
    const int32_t row = sorted[first].second;
    std::fill(in.begin(), in.end(), false);
    for (size_t k = first; k < last; ++k) in[static_cast<size_t>(sorted[k].first)] = true;
    for (int32_t x = 0; x < columns; ++x) {
      if (!in[static_cast<size_t>(x)]) continue;
      if (!in[static_cast<size_t>((x + columns - 1) % columns)]) turn.leaving.emplace_back(x, row);
      if (!in[static_cast<size_t>((x + 1) % columns)]) turn.coming.emplace_back((x + 1) % columns, row);
    }
    first = last;
  }
  return turn;
}

}  // namespace

std::vector<float> capMedians(const std::vector<float>& values, int32_t columns, int32_t rows, const CapOfRow& capOf) {
  // Ranks by value, ties by index: the k-th smallest rank holds the k-th smallest value.
  std::vector<int32_t> byValue(values.size());
  std::iota(byValue.begin(), byValue.end(), 0);
  std::sort(byValue.begin(), byValue.end(),
            [&](int32_t a, int32_t b) { return values[a] < values[b] || (values[a] == values[b] && a < b); });
  std::vector<int32_t> rankOf(values.size());
  for (size_t r = 0; r < byValue.size(); ++r) rankOf[static_cast<size_t>(byValue[r])] = static_cast<int32_t>(r);
  const auto rankAt = [&](int32_t column, int32_t row, int32_t turned) {
    return static_cast<size_t>(rankOf[static_cast<size_t>(row) * columns + (column + turned) % columns]);
  };
  std::vector<float> medians(values.size());
  forEachRow(rows, columns, COLUMNS_PER_TASK, [&](int32_t row, int32_t begin, int32_t end) {
    const std::vector<std::pair<int32_t, int32_t>> cap = capOf(row);
    const CapTurn turn = turnOf(cap, columns);
    const auto middle = static_cast<int32_t>(cap.size() / 2);
    RankCounts counts(values.size());
    for (const auto& [x, y] : cap) counts.add(rankAt(x, y, begin), 1);
    for (int32_t column = begin; column < end; ++column) {
      medians[static_cast<size_t>(row) * columns + column] = values[static_cast<size_t>(byValue[counts.kth(middle)])];
      if (column + 1 == end) break;
      for (const auto& [x, y] : turn.leaving) counts.add(rankAt(x, y, column), -1);
      for (const auto& [x, y] : turn.coming) counts.add(rankAt(x, y, column), 1);
    }
  });
  return medians;
}

}  // namespace glowsift::bake
