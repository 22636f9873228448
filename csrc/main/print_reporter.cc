#include "main/print_reporter.h"

#include <cstdio>

namespace glowsift {

void PrintReporter::note(const Message& message) {
  std::fputs(formatMessage(message).c_str(), stdout);
  std::fflush(stdout);
}

void PrintReporter::rowStarted(int32_t row, int32_t rows) { note(rowProgress(row, rows)); }

}  // namespace glowsift
