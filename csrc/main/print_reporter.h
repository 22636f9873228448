#pragma once
#include <cstdint>

#include "common/report.h"

namespace glowsift {

// What the exports print: every message and every row's progress line on
// stdout as the catalogue words it, flushed at once so progress shows up as
// it happens, even on a pipe.
class PrintReporter final : public Reporter {
 public:
  void note(const Message& message) override;
  void rowStarted(int32_t row, int32_t rows) override;
};

}  // namespace glowsift
