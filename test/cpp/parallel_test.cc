#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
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

// A loop that must not wait on another's job (the JavaScript thread's)
// runs on its own thread while another call has the pool, instead of
// waiting for its turn. The minute is a guard against waiting for ever,
// not a speed: the loop itself takes microseconds.
TEST(ForEachRowSpread, PoolIfIdleRunsOnTheCallerWhileAnotherCallHasThePool) {
  std::atomic<bool> holding{false}, release{false};
  std::thread other([&] {
    forEachRow(2, 1, 1, [&](int32_t row, int32_t, int32_t) {
      if (row != 0) return;
      holding = true;
      while (!release) std::this_thread::yield();
    });
  });
  while (!holding) std::this_thread::yield();
  std::vector<std::thread::id> ranOn(1000);
  auto loop = std::async(std::launch::async, [&] {
    forEachRowSpread(Spread::POOL_IF_IDLE, 1000, 1, 1,
                     [&](int32_t row, int32_t, int32_t) { ranOn[row] = std::this_thread::get_id(); });
    return std::this_thread::get_id();
  });
  const bool returned = loop.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  release = true;
  other.join();
  const std::thread::id caller = loop.get();
  EXPECT_TRUE(returned) << "it waited for the other call's turn";
  for (const std::thread::id id : ranOn) ASSERT_EQ(id, caller);
}

}  // namespace
}  // namespace glowsift
