#pragma once
#define NAPI_VERSION 8
#include <node_api.h>

#include <atomic>
#include <functional>
#include <memory>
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
  // An output the operation writes into the engine's copy `from`: copied
  // into `array` when it is done (engine/buffers.h).
  struct WriteBack {
    napi_value array;
    const void* from;
    size_t bytes;
    size_t elements;  // what the array must still hold
    size_t position;  // the argument's, for the message
  };
  // What the operation holds while it runs: storages and copies, and the
  // outputs to write back.
  struct Ownership {
    std::vector<std::shared_ptr<void>> held;
    std::vector<WriteBack> writeBacks;
  };

  // Starts `operation` and returns its Promise. `control` is undefined or
  // { stop, progress }, both Int32Arrays on shared memory: stop[0] != 0
  // asks the operation to stop; progress[0] and progress[1] are set to each
  // row as it starts and the row count. `keep` are the values whose memory
  // the operation uses, `ownership` what it holds of its own.
  static napi_value start(napi_env env, napi_value control, const std::vector<napi_value>& keep, Ownership ownership,
                          Operation operation, Settle settle = nullptr);

  void note(const Message& message) override;
  void rowStarted(int32_t row, int32_t rows) override;
  bool stopRequested() const override;
  bool hearsEveryRow() const override { return false; }  // progress holds the latest row only

 private:
  Task(napi_env env, Operation operation, Settle settle)
      : env_(env), operation_(std::move(operation)), settle_(std::move(settle)) {}
  bool prepare(napi_value control, const std::vector<napi_value>& keep, napi_value* promise);
  // The outputs written back; an Error naming the first that no longer
  // holds what was written, and none written, otherwise.
  napi_value writeBack();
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
  Ownership ownership_;
  std::vector<napi_ref> outputs_;  // the arrays of ownership_.writeBacks
  int32_t* stop_ = nullptr;
  int32_t* progress_ = nullptr;
  std::vector<Message> messages_;
  Status status_ = Status::done();
};

}  // namespace glowsift::engine
