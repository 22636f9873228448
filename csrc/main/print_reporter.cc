#include "main/print_reporter.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace glowsift {
namespace {

// Node makes a piped stdout non-blocking, and stdio drops whatever a full
// pipe refuses; so each line goes out whole, waiting while the reader lags.
void writeWhole(const std::string& line) {
  std::fflush(stdout);
  const char* next = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<size_t>(written);
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else if (written == 0 || errno != EINTR) {
      return;  // a closed or broken stdout: the line has nowhere to go
    }
  }
}

}  // namespace

void PrintReporter::note(const Message& message) { writeWhole(formatMessage(message)); }

void PrintReporter::rowStarted(int32_t row, int32_t rows) { note(rowProgress(row, rows)); }

}  // namespace glowsift
