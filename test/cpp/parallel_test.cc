#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

namespace glowsift {
namespace {

TEST(ForEachRow, CoversEveryColumnOnceAndStartsRowsInOrder) {
  for (const auto& shape : {std::tuple{37, 53, 8}, std::tuple{1, 100, 7}, std::tuple{50, 1, 1}}) {
    // Plain names, not a structured binding: lambdas capture these (Clang before 16 cannot capture bindings).
    const int rows = std::get<0>(shape), columns = std::get<1>(shape), chunk = std::get<2>(shape);
    std::vector<std::atomic<int>> visits(rows * columns);
    std::vector<std::atomic<int>> rowLeft(rows);
    for (auto& left : rowLeft) left = columns;
    std::vector<int> started;
    forEachRow(
        rows, columns, chunk,
        [&](int32_t row, int32_t begin, int32_t end) {
          EXPECT_LE(end - begin, chunk);
          for (int32_t x = begin; x < end; ++x) ++visits[row * columns + x];
          rowLeft[row] -= end - begin;
        },
        [&](int32_t row) {
          // Announced in order, and only once every earlier row is complete.
          EXPECT_EQ(row, static_cast<int32_t>(started.size()));
          for (int32_t before = 0; before < row; ++before) EXPECT_EQ(rowLeft[before], 0) << row;
          started.push_back(row);
        });
    EXPECT_EQ(static_cast<int>(started.size()), rows);
    for (const auto& v : visits) EXPECT_EQ(v, 1);
  }
}

// Every row reaches a reporter that hears each one; one that keeps only
// the latest hears the last of rows with no columns alone.
TEST(ForEachRowOf, RowsWithoutColumnsReachAReporterAsItHearsThem) {
  class Rows final : public Reporter {
   public:
    explicit Rows(bool every) : every_(every) {}
    void note(const Message&) override {}
    void rowStarted(int32_t row, int32_t rows) override { heard.push_back({row, rows}); }
    bool hearsEveryRow() const override { return every_; }
    std::vector<std::pair<int32_t, int32_t>> heard;

   private:
    bool every_;
  };
  const auto none = [](int32_t, int32_t, int32_t) { FAIL(); };
  Rows every(true), latest(false), wide(false);
  EXPECT_TRUE(forEachRowOf(3, 0, 8, none, every, RowReports::EACH_ROW));
  EXPECT_EQ(every.heard, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 3}, {2, 3}}));
  EXPECT_TRUE(forEachRowOf(INT32_MAX, -5, 8, none, latest, RowReports::EACH_ROW));
  EXPECT_EQ(latest.heard, (std::vector<std::pair<int32_t, int32_t>>{{INT32_MAX - 1, INT32_MAX}}));
  // Rows with work still reach it one by one.
  EXPECT_TRUE(forEachRowOf(
      3, 2, 8, [](int32_t, int32_t, int32_t) {}, wide, RowReports::EACH_ROW));
  EXPECT_EQ(wide.heard.size(), 3u);
}

TEST(ForEachRow, RowsWithoutColumnsStillStart) {
  std::vector<int> started;
  forEachRow(
      4, 0, 8, [](int32_t, int32_t, int32_t) { FAIL(); }, [&](int32_t row) { started.push_back(row); });
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace glowsift

namespace glowsift {
namespace {

// Rows without columns and without starts are no work at all: none runs
// (two billion such rows, which were once walked one by one).
TEST(ForEachRow, RowsWithoutColumnsOrStartsRunNothing) {
  for (const int32_t columns : {0, -5}) forEachRow(INT32_MAX, columns, 1, [](int32_t, int32_t, int32_t) { FAIL(); });
}

}  // namespace
}  // namespace glowsift
