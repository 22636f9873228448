#pragma once
#include <cstdint>

#include "common/messages.h"

namespace glowsift {

// How an operation ended: done, refused (with the message that said why), or
// stopped because its reporter asked it to.
enum class Outcome : uint8_t { DONE, REFUSED, CANCELLED };

struct Status {
  Outcome outcome;
  MessageId refusal;

  static Status done() { return {Outcome::DONE, MessageId::COUNT}; }
  static Status refused(MessageId why) { return {Outcome::REFUSED, why}; }
  static Status cancelled() { return {Outcome::CANCELLED, MessageId::COUNT}; }
  bool ok() const { return outcome == Outcome::DONE; }
};

// What an operation tells its caller while it runs, passed per call. Each
// message comes with its values; rows come on the calling thread, in order.
// stopRequested() may be asked from any of the pool's threads.
class Reporter {
 public:
  virtual void note(const Message& message) = 0;
  virtual void rowStarted(int32_t row, int32_t rows) = 0;
  virtual bool stopRequested() const { return false; }
  // False for a reporter that keeps only the latest row: rows that hold no
  // work then reach it as their last one alone.
  virtual bool hearsEveryRow() const { return true; }

 protected:
  ~Reporter() = default;
};

// Hears nothing and never stops: for callers that want the status alone.
class SilentReporter final : public Reporter {
 public:
  void note(const Message&) override {}
  void rowStarted(int32_t, int32_t) override {}
};

// Reports `message` and returns the refusal it stands for.
inline Status refuse(Reporter& reporter, const Message& message) {
  reporter.note(message);
  return Status::refused(message.id);
}

}  // namespace glowsift
