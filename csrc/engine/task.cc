#include "engine/task.h"

#include <memory>
#include <string>

namespace glowsift::engine {
namespace {

napi_value text(napi_env env, const std::string& value) {
  napi_value result;
  napi_create_string_utf8(env, value.c_str(), value.size(), &result);
  return result;
}

napi_value error(napi_env env, const std::string& message) {
  napi_value result;
  napi_create_error(env, nullptr, text(env, message), &result);
  return result;
}

bool has(napi_env env, napi_value object, const char* name, napi_value* value) {
  bool present = false;
  napi_valuetype type;
  if (napi_has_named_property(env, object, name, &present) != napi_ok || !present) return false;
  napi_get_named_property(env, object, name, value);
  napi_typeof(env, *value, &type);
  return type != napi_undefined;
}

}  // namespace

napi_value Task::start(napi_env env, napi_value control, const std::vector<napi_value>& keep, Operation operation) {
  auto task = std::unique_ptr<Task>(new Task(env, std::move(operation)));
  napi_value promise;
  if (!task->prepare(control, keep, &promise)) {
    task->release();
    return nullptr;
  }
  if (napi_queue_async_work(env, task->work_) != napi_ok) {
    task->release();
    napi_throw_error(env, nullptr, "glowsift: could not queue the work");
    return nullptr;
  }
  task.release();  // owned by the async work until complete()
  return promise;
}

bool Task::prepare(napi_value control, const std::vector<napi_value>& keep, napi_value* promise) {
  for (napi_value value : keep) {
    napi_ref ref;
    if (napi_create_reference(env_, value, 1, &ref) != napi_ok) return false;
    kept_.push_back(ref);
  }
  napi_valuetype type;
  napi_typeof(env_, control, &type);
  if (type == napi_object) {
    napi_value callback, stop;
    if (has(env_, control, "progress", &callback) &&
        napi_create_threadsafe_function(env_, callback, nullptr, text(env_, "glowsift progress"), 0, 1, nullptr,
                                        nullptr, nullptr, deliverRow, &progress_) != napi_ok)
      return false;
    if (has(env_, control, "stop", &stop)) {
      napi_typedarray_type kind;
      size_t length;
      void* data;
      if (napi_get_typedarray_info(env_, stop, &kind, &length, &data, nullptr, nullptr) != napi_ok ||
          kind != napi_int32_array || length < 1) {
        napi_throw_type_error(env_, nullptr, "glowsift: stop must be an Int32Array");
        return false;
      }
      napi_ref ref;
      napi_create_reference(env_, stop, 1, &ref);
      kept_.push_back(ref);
      stop_ = static_cast<const int32_t*>(data);
    }
  }
  return napi_create_promise(env_, &deferred_, promise) == napi_ok &&
         napi_create_async_work(env_, nullptr, text(env_, "glowsift"), execute, complete, this, &work_) == napi_ok;
}

void Task::execute(napi_env, void* self) {
  Task* task = static_cast<Task*>(self);
  task->status_ = task->operation_(*task);
}

void Task::complete(napi_env env, napi_status status, void* self) {
  std::unique_ptr<Task> task(static_cast<Task*>(self));
  if (status == napi_ok && task->status_.ok()) {
    napi_value nothing;
    napi_get_undefined(env, &nothing);
    napi_resolve_deferred(env, task->deferred_, nothing);
  } else {
    napi_reject_deferred(env, task->deferred_, task->outcome());
  }
  task->release();
}

// The rejection: the refusal's own message, or a cancellation marked for the
// JavaScript side to turn into an AbortError.
napi_value Task::outcome() const {
  if (status_.outcome == Outcome::CANCELLED) {
    napi_value cancelled = error(env_, "the operation was cancelled");
    napi_value yes;
    napi_get_boolean(env_, true, &yes);
    napi_set_named_property(env_, cancelled, "cancelled", yes);
    return cancelled;
  }
  for (const Message& message : messages_) {
    if (message.id != status_.refusal) continue;
    std::string line = formatMessage(message);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return error(env_, line);
  }
  return error(env_, "the operation did not complete");
}

void Task::release() {
  for (napi_ref ref : kept_) napi_delete_reference(env_, ref);
  kept_.clear();
  if (progress_) napi_release_threadsafe_function(progress_, napi_tsfn_release);
  if (work_) napi_delete_async_work(env_, work_);
  progress_ = nullptr;
  work_ = nullptr;
}

void Task::note(const Message& message) { messages_.push_back(message); }

// A row and the row count travel in the pointer itself: a call still queued
// when the task has ended refers to nothing of it.
static_assert(sizeof(void*) >= 8, "row and rows are packed into one pointer");

void Task::rowStarted(int32_t row, int32_t rows) {
  if (!progress_) return;
  const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(rows)) << 32) | static_cast<uint32_t>(row);
  napi_call_threadsafe_function(progress_, reinterpret_cast<void*>(static_cast<uintptr_t>(packed)),
                                napi_tsfn_nonblocking);
}

bool Task::stopRequested() const {
  if (!stop_) return false;
  return std::atomic_ref<const int32_t>(*stop_).load(std::memory_order_relaxed) != 0;
}

// On the JavaScript thread: progress(row, rows) with plain numbers.
void Task::deliverRow(napi_env env, napi_value callback, void*, void* data) {
  if (!env || !callback) return;
  const auto packed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data));
  napi_value args[2], global, ignored;
  napi_create_int32(env, static_cast<int32_t>(static_cast<uint32_t>(packed)), &args[0]);
  napi_create_int32(env, static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)), &args[1]);
  napi_get_global(env, &global);
  napi_call_function(env, global, callback, 2, args, &ignored);
}

}  // namespace glowsift::engine
