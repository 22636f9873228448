#pragma once
#define NAPI_VERSION 8
#include <node_api.h>

#include <atomic>
#include <functional>
#include <vector>

#include "common/report.h"

namespace glowsift::engine {

// The elements of `value` when it is a typed array of `kind`: their address
// and count. False for anything else.
bool typedArrayOf(napi_env env, napi_value value, napi_typedarray_type kind, void** data, size_t* count);

// One operation of the core run off the JavaScript thread as Node-API async
// work, settling a Promise: resolved when it is done, rejected with its
// refusal's message, or with a cancellation the JavaScript side turns into
// an AbortError. The buffers it works on are held until it settles.
class Task final : public Reporter {
 public:
  using Operation = std::function<Status(Reporter&)>;
  // Makes the value the Promise resolves to, on the JavaScript thread once
  // the operation is done; without one it resolves to undefined.
  using Settle = std::function<napi_value(napi_env)>;

  // Starts `operation` and returns its Promise. `control` is undefined or
  // { stop, progress }, both Int32Arrays, on shared memory to be of use:
  // stop[0] != 0 asks the operation to stop; progress[0] and progress[1] are
  // set to each row as it starts and the row count. `keep` are the values
  // whose memory the operation uses.
  static napi_value start(napi_env env, napi_value control, const std::vector<napi_value>& keep, Operation operation,
                          Settle settle = nullptr);

  void note(const Message& message) override;
  void rowStarted(int32_t row, int32_t rows) override;
  bool stopRequested() const override;
  bool hearsEveryRow() const override { return false; }  // progress holds the latest row only

 private:
  Task(napi_env env, Operation operation, Settle settle)
      : env_(env), operation_(std::move(operation)), settle_(std::move(settle)) {}
  bool prepare(napi_value control, const std::vector<napi_value>& keep, napi_value* promise);
  bool sharedInts(napi_value control, const char* name, size_t length, int32_t** ints);
  static void execute(napi_env env, void* self);
  static void complete(napi_env env, napi_status status, void* self);
  napi_value outcome() const;
  void release();

  napi_env env_;
  Operation operation_;
  Settle settle_;
  napi_deferred deferred_ = nullptr;
  napi_async_work work_ = nullptr;
  std::vector<napi_ref> kept_;
  int32_t* stop_ = nullptr;
  int32_t* progress_ = nullptr;
  std::vector<Message> messages_;
  Status status_ = Status::done();
};

}  // namespace glowsift::engine
