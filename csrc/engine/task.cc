/*
 * Runs one engine operation on Node's worker pool and answers it with a Promise. start() builds a
 * Task, takes references to the arrays it needs and queues it; execute() runs the operation on a
 * pool thread, and complete() settles the promise back on the JavaScript thread. The status and
 * messages of the run travel between them in the Task, which the queued work owns until complete()
 * frees it. Meanwhile the operation can report rows and see a stop request through two optional
 * arrays on shared memory.
 */
#include "engine/task.h"

#include "engine/buffers.h"

#include <cstring>
#include <memory>
#include <new>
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

// A property set to undefined counts as absent, so { stop: undefined } behaves like {}. `value`
// may have been written even when the answer is false.
bool has(napi_env env, napi_value object, const char* name, napi_value* value) {
  bool present = false;
  napi_valuetype type;
  if (napi_has_named_property(env, object, name, &present) != napi_ok || !present) return false;
  napi_get_named_property(env, object, name, value);
  napi_typeof(env, *value, &type);
  return type != napi_undefined;
}

}  // namespace

// `count` is in elements, not bytes. Both outputs may be filled for an array of another kind, so
// they mean something only when this returns true.
bool typedArrayOf(napi_env env, napi_value value, napi_typedarray_type kind, void** data, size_t* count) {
  bool isTypedArray = false;
  napi_typedarray_type found;
  napi_is_typedarray(env, value, &isTypedArray);
  return isTypedArray && napi_get_typedarray_info(env, value, &found, count, data, nullptr, nullptr) == napi_ok &&
         found == kind;
}

napi_value Task::start(napi_env env, napi_value control, const std::vector<napi_value>& keep, Ownership ownership,
                       Operation operation, Settle settle) {
  auto task = std::unique_ptr<Task>(new Task(env, std::move(operation), std::move(settle)));
  task->ownership_ = std::move(ownership);
  napi_value promise;
  if (!task->prepare(control, keep, &promise)) {
    // complete() never runs for work that was not queued, so the references are dropped here. This
    // is the Task's own clean-up; task.release() further down only gives up the unique_ptr.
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

// control[name], when given: an Int32Array of at least `length` elements,
// held until the task ends.
bool Task::sharedInts(napi_value control, const char* name, size_t length, int32_t** ints) {
  napi_value array;
  // An absent array is no error: the pointer is left as it was, and the operation runs without it.
  if (!has(env_, control, name, &array)) return true;
  size_t count = 0;
  void* data = nullptr;
  // Read and written from the pool's threads while JavaScript runs: only
  // shared memory can be neither detached nor shrunk meanwhile.
  if (!typedArrayOf(env_, array, napi_int32_array, &data, &count) || count < length || !onSharedMemory(env_, array)) {
    const std::string message = std::string("glowsift: ") + name + " must be an Int32Array of " +
                                std::to_string(length) + (length == 1 ? " element" : " elements") +
                                " on a SharedArrayBuffer";
    napi_throw_type_error(env_, nullptr, message.c_str());
    return false;
  }
  napi_ref ref;
  if (napi_create_reference(env_, array, 1, &ref) != napi_ok) return false;
  kept_.push_back(ref);
  *ints = static_cast<int32_t*>(data);
  return true;
}

// Each reference is recorded as soon as it is made, so when a later step fails, start() can still
// release those already taken.
bool Task::prepare(napi_value control, const std::vector<napi_value>& keep, napi_value* promise) {
  for (napi_value value : keep) {
    napi_ref ref;
    if (napi_create_reference(env_, value, 1, &ref) != napi_ok) return false;
    kept_.push_back(ref);
  }
  // Filled in the order of writeBacks: writeBack() pairs the two lists by index.
  for (const WriteBack& output : ownership_.writeBacks) {
    napi_ref ref;
    if (napi_create_reference(env_, output.array, 1, &ref) != napi_ok) return false;
    outputs_.push_back(ref);
  }
  napi_valuetype type;
  napi_typeof(env_, control, &type);
  if (type == napi_object &&
      (!sharedInts(control, "stop", 1, &stop_) || !sharedInts(control, "progress", 2, &progress_)))
    return false;
  return napi_create_promise(env_, &deferred_, promise) == napi_ok &&
         napi_create_async_work(env_, nullptr, text(env_, "glowsift"), execute, complete, this, &work_) == napi_ok;
}

// Memory the system refuses ends the call with a message, never the host.
void Task::execute(napi_env, void* self) {
  Task* task = static_cast<Task*>(self);
  try {
    // The Task is itself the reporter the operation gets, so its notes, rows and stop checks
    // arrive at the methods below.
    task->status_ = task->operation_(*task);
  } catch (const std::bad_alloc&) {
    task->status_ = refuse(*task, {MessageId::OUT_OF_MEMORY});
  }
}

// Copies the engine's results into the caller's arrays. Returns null on success, or an Error for
// the caller to reject with, which is not thrown. The first pass checks every array and the second
// copies, so one detached array leaves the others untouched too.
napi_value Task::writeBack() {
  std::vector<void*> places(outputs_.size());
  for (size_t k = 0; k < outputs_.size(); ++k) {
    const WriteBack& output = ownership_.writeBacks[k];
    napi_value array = nullptr;
    size_t length = 0;
    void* data = nullptr;
    // The address is asked for again because JavaScript may have detached or resized the array
    // during the run. An output of 12 elements is refused if the array now has 11.
    const bool found = napi_get_reference_value(env_, outputs_[k], &array) == napi_ok &&
                       napi_get_typedarray_info(env_, array, nullptr, &length, &data, nullptr, nullptr) == napi_ok;
    if (!found || !data || length < output.elements)
      return error(env_, "glowsift engine: argument " + std::to_string(output.position) +
                             " was detached or shrunk while the operation ran; nothing was written into it");
    places[k] = data;
  }
  for (size_t k = 0; k < outputs_.size(); ++k)
    std::memcpy(places[k], ownership_.writeBacks[k].from, ownership_.writeBacks[k].bytes);
  return nullptr;
}

void Task::complete(napi_env env, napi_status status, void* self) {
  std::unique_ptr<Task> task(static_cast<Task*>(self));
  // The copy comes before the promise is resolved, so the caller finds the arrays filled. After a
  // refusal or a cancellation nothing is copied.
  napi_value unwritten = status == napi_ok && task->status_.ok() ? task->writeBack() : nullptr;
  if (unwritten) {
    napi_reject_deferred(env, task->deferred_, unwritten);
  } else if (status == napi_ok && task->status_.ok()) {
    napi_value value = nullptr;
    if (task->settle_) value = task->settle_(env);
    if (!value) napi_get_undefined(env, &value);
    napi_resolve_deferred(env, task->deferred_, value);
  } else {
    napi_reject_deferred(env, task->deferred_, task->outcome());
  }
  // Deletes the references and the work while `env` is at hand; the unique_ptr then frees the Task
  // itself.
  task->release();
}

// The rejection: the refusal's own message, marked as one (the operation
// refused what it was given), or a cancellation marked for the JavaScript
// side to turn into an AbortError.
napi_value Task::outcome() const {
  if (status_.outcome == Outcome::CANCELLED) {
    napi_value cancelled = error(env_, "the operation was cancelled");
    napi_value yes;
    napi_get_boolean(env_, true, &yes);
    napi_set_named_property(env_, cancelled, "cancelled", yes);
    return cancelled;
  }
  // Finds the first noted message whose id is the refusal's; other messages noted during the run
  // are passed over.
  for (const Message& message : messages_) {
    if (message.id != status_.refusal) continue;
    std::string line = formatMessage(message);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    napi_value refused = error(env_, line);
    napi_value yes;
    napi_get_boolean(env_, true, &yes);
    napi_set_named_property(env_, refused, "refused", yes);
    return refused;
  }
  // Reached when no noted message matches the status, so the promise is still rejected with an
  // Error.
  return error(env_, "the operation did not complete");
}

// Works on a half-prepared Task and can be repeated: the lists are emptied and work_ is nulled.
// Clearing ownership_ also lets go of the memory held for the run, so it must come after
// writeBack().
void Task::release() {
  for (napi_ref ref : kept_) napi_delete_reference(env_, ref);
  kept_.clear();
  for (napi_ref ref : outputs_) napi_delete_reference(env_, ref);
  outputs_.clear();
  ownership_ = {};
  if (work_) napi_delete_async_work(env_, work_);
  work_ = nullptr;
}

void Task::note(const Message& message) { messages_.push_back(message); }

// The JavaScript side reads these whenever it likes: the row count is
// stored before the row, so a row it sees always comes with its count.
void Task::rowStarted(int32_t row, int32_t rows) {
  if (!progress_) return;
  std::atomic_ref<int32_t>(progress_[1]).store(rows, std::memory_order_relaxed);
  std::atomic_ref<int32_t>(progress_[0]).store(row, std::memory_order_release);
}

bool Task::stopRequested() const {
  if (!stop_) return false;
  // Relaxed order is enough, since no other data is read on the strength of this flag. Any value
  // but 0 asks for a stop.
  return std::atomic_ref<const int32_t>(*stop_).load(std::memory_order_relaxed) != 0;
}

}  // namespace glowsift::engine
