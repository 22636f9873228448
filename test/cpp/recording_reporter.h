#pragma once
// A reporter that keeps what an operation told it, for the C++ tests and the
// fuzz targets: every message with its values, and the rows in order.
#include <atomic>
#include <string>
#include <vector>

#include "common/report.h"

namespace glowsift::testing {

class RecordingReporter final : public Reporter {
 public:
  void note(const Message& message) override { messages.push_back(message); }
  void rowStarted(int32_t row, int32_t rows) override {
    rowsStarted.push_back(row);
    rowCount = rows;
    started.fetch_add(1, std::memory_order_release);
  }
  // Asked from any thread while rows start on the calling one: the count is atomic.
  bool stopRequested() const override {
    return stopAfterRows >= 0 && started.load(std::memory_order_acquire) > stopAfterRows;
  }

  // The messages as the exports would print them, one after another.
  std::string text() const {
    std::string all;
    for (const Message& m : messages) all += formatMessage(m);
    return all;
  }

  std::vector<Message> messages;
  std::vector<int32_t> rowsStarted;
  int32_t rowCount = 0;
  std::atomic<int> started{0};
  // Asks the operation to stop once more than this many rows have started.
  int stopAfterRows = -1;
};

}  // namespace glowsift::testing
