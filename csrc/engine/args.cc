/*
 * Reads the arguments of one Node-API call from left to right through a single cursor, so the
 * order in which an operation calls the readers is its JavaScript signature. A reader or check
 * that fails has already thrown and returns false, which lets callers chain them with && and
 * return at once. Array readers also gather what the task needs after the call: the values, their
 * storage, the copies to fill and those to write back. start() hands these over, so it comes last.
 */
#include "engine/args.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/allocate.h"
#include "engine/buffers.h"
#include "engine/paths.h"

namespace glowsift::engine {

Args::Args(napi_env env, napi_callback_info info) : env_(env) {
  napi_get_cb_info(env, info, &count_, values_, nullptr, nullptr);
  // The count is the call's own, which may be more than was read.
  count_ = std::min(count_, MAX_ARGS);
}

bool Args::floats(BufferSpan& out) {
  return typedOf(next(), napi_float32_array, sizeof(float), Use::READ, out, "a Float32Array");
}

bool Args::floatsOut(BufferSpan& out) {
  return typedOf(next(), napi_float32_array, sizeof(float), Use::WRITTEN, out, "a Float32Array");
}

bool Args::bytes(BufferSpan& out) { return typedOf(next(), napi_uint8_array, 1, Use::READ, out, "a Uint8Array"); }

// The conversion is Node-API's own: 2.7 reads as 2, and NaN or an infinity as 0. field() is the
// strict reader.
bool Args::int32(int32_t& out) { return napi_get_value_int32(env_, next(), &out) == napi_ok || fail("a number"); }

bool Args::number(double& out) { return napi_get_value_double(env_, next(), &out) == napi_ok || fail("a number"); }

bool Args::text(std::string& out) {
  napi_value value = next();
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env_, value, &type) != napi_ok || type != napi_string) return fail("a string");
  out = stringArgument(env_, value);
  return true;
}

bool Args::object(napi_value& out) {
  out = next();
  napi_valuetype type = napi_undefined;
  return (napi_typeof(env_, out, &type) == napi_ok && type == napi_object) || fail("an object");
}

namespace {
// A property that is absent or cannot be read comes back as undefined, which then fails the type
// test in field(); no setting has a default here.
napi_value fieldOf(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  if (napi_get_named_property(env, object, name, &value) != napi_ok) napi_get_undefined(env, &value);
  return value;
}
bool fieldFails(napi_env env, const char* name, const char* expected) {
  napi_throw_type_error(env, nullptr,
                        (std::string("glowsift engine: settings.") + name + " must be " + expected).c_str());
  return false;
}
}  // namespace

bool Args::field(napi_value object, const char* name, int32_t& out) {
  napi_value value = fieldOf(env_, object, name);
  double number = 0;
  // Read as a double so that 2.5 is refused rather than cut to 2. The comparisons are negated
  // because NaN fails each of them, and the bound keeps the cast below within int32_t.
  if (napi_get_value_double(env_, value, &number) != napi_ok || !(std::trunc(number) == number) ||
      !(std::fabs(number) <= 2147483647.0))
    return fieldFails(env_, name, "a whole number");
  out = static_cast<int32_t>(number);
  return true;
}

bool Args::field(napi_value object, const char* name, bool& out) {
  return napi_get_value_bool(env_, fieldOf(env_, object, name), &out) == napi_ok ||
         fieldFails(env_, name, "true or false");
}

bool Args::real(float& out) {
  double value = 0;
  if (!number(value)) return false;
  out = static_cast<float>(value);
  return true;
}

bool Args::holds(const BufferSpan& span, int64_t count, const char* what) {
  const int64_t has = elementsOf(span);
  return check(has >= count,
               std::string(what) + " must hold " + std::to_string(count) + " elements, has " + std::to_string(has));
}

bool Args::check(bool ok, const std::string& message) {
  if (!ok) napi_throw_range_error(env_, nullptr, ("glowsift engine: " + message).c_str());
  return ok;
}

napi_value Args::start(Task::Operation operation, Task::Settle settle) {
  // The copies are filled only now that every argument has passed its
  // checks: a refused call touches none of their memory.
  for (const PendingCopy& copy : copies_) std::memcpy(copy.to, copy.from, copy.bytes);
  // next() yields the control object here, so every other argument must have been read. The moves
  // leave held_ and writeBacks_ empty: one Args starts one task.
  return Task::start(env_, next(), kept_, {std::move(held_), std::move(writeBacks_)}, std::move(operation),
                     std::move(settle));
}

void* Args::ownedPlace(napi_value value, void* data, size_t length, size_t bytes, Use use) {
  if (bytes == 0 || onSharedMemory(env_, value)) return data;
  // Memory the engine handed out is used in place, and the shared pointer keeps it alive for the
  // task.
  if (std::shared_ptr<void> storage = handedOutHolding(data, bytes)) {
    held_.push_back(std::move(storage));
    return data;
  }
  auto copy = std::make_shared<UninitializedVector<uint8_t>>(bytes);
  copies_.push_back({copy->data(), data, bytes});
  // This copy is filled from the array as well, so elements the operation leaves alone are written
  // back unchanged.
  if (use == Use::WRITTEN) writeBacks_.push_back({value, copy->data(), bytes, length, index_ - 1});
  held_.push_back(copy);
  return copy->data();
}

bool Args::typedOf(napi_value value, napi_typedarray_type kind, size_t elementBytes, Use use, BufferSpan& out,
                   const char* expected) {
  size_t length = 0;
  void* data = nullptr;
  if (!typedArrayOf(env_, value, kind, &data, &length)) return fail(expected);
  const size_t bytes = length * elementBytes;
  // A failed allocation becomes a JavaScript error here, since a C++ exception must not leave a
  // Node-API callback.
  try {
    data = ownedPlace(value, data, length, bytes, use);
  } catch (const std::bad_alloc&) {
    return check(false, "no memory for a copy of argument " + std::to_string(index_ - 1));
  }
  out = {data, bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes)};
  kept_.push_back(value);
  // Keyed by the address the operation will use, with the true count: 536870912 floats are 2 GiB,
  // so the span's length stops at 2147483647 but this entry does not.
  elements_.push_back({data, static_cast<int64_t>(length)});
  return true;
}

int64_t Args::elementsOf(const BufferSpan& span) const {
  for (const auto& [data, count] : elements_)
    if (data == span.data) return count;
  return 0;
}

napi_value Args::next() {
  napi_value value = nullptr;
  if (index_ < count_)
    value = values_[index_];
  else
    napi_get_undefined(env_, &value);
  // The cursor moves even past the end, so a missing argument reads as undefined and fail() still
  // names its position, counted from 0.
  ++index_;
  return value;
}

bool Args::fail(const char* expected) {
  const std::string message = "glowsift engine: argument " + std::to_string(index_ - 1) + " must be " + expected;
  napi_throw_type_error(env_, nullptr, message.c_str());
  return false;
}

// The product is checked before it is scaled, so that it cannot overflow.
bool mapOf(Args& args, const BufferSpan& map, int32_t width, int32_t height, const char* what) {
  // The signs are tested first because two negative sides have a positive product. A 4096 x 2048
  // map must then hold 25165824 floats.
  return args.check(width >= 1 && height >= 1 && static_cast<int64_t>(width) * height <= int64_t{1} << 40,
                    std::string(what) + ": the width and height must be positive") &&
         args.holds(map, 3 * static_cast<int64_t>(width) * height, what);
}

}  // namespace glowsift::engine
