/*
 * Turns script values into plain C++ ones for the handlers. Each helper takes the next argument,
 * tests its type without coercion, then converts it, so a string such as "256" is refused.
 */
#include "main/args.h"

#include <cmath>

namespace glowsift {
namespace {

// Spans carry 32-bit lengths, so a 3 GiB buffer counts as 2147483647 bytes.
int32_t lengthOf(const v8::Local<v8::ArrayBuffer>& buffer) {
  const size_t length = buffer->ByteLength();
  return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

int32_t truncateToInt32(double value) {
  const double whole = std::trunc(value);
  // The negated test also catches NaN, for which both comparisons are false; casting such values
  // would be undefined.
  if (!(whole >= INT32_MIN && whole <= INT32_MAX)) return INT32_MIN;
  return static_cast<int32_t>(whole);
}

}  // namespace

bool ArgReader::refuse(MessageId message, int value) {
  reporter_.note({message, {static_cast<double>(value)}});
  return false;
}

// Callers check IsNumber first, so the conversion runs no script code and FromJust has a value.
double ArgReader::numberValue(v8::Local<v8::Value> value) const { return value->NumberValue(context_).FromJust(); }

bool ArgReader::buffer(BufferSpan& out, MessageId message, int value) {
  const v8::Local<v8::Value> arg = next();
  v8::Local<v8::ArrayBuffer> whole;
  if (arg->IsArrayBuffer())
    whole = arg.As<v8::ArrayBuffer>();
  else if (arg->IsArrayBufferView())
    whole = arg.As<v8::ArrayBufferView>()->Buffer();
  else
    return refuse(message, value);
  // A view's offset is not applied: a view starting at byte 16 still yields a span from byte 0.
  out = {whole->Data(), lengthOf(whole)};
  return true;
}

bool ArgReader::int32(int32_t& out, MessageId message) {
  const v8::Local<v8::Value> arg = next();
  if (!arg->IsNumber()) return refuse(message, 0);
  out = arg->Int32Value(context_).FromJust();
  return true;
}

bool ArgReader::truncated(int32_t& out, MessageId message) {
  const v8::Local<v8::Value> arg = next();
  if (!arg->IsNumber()) return refuse(message, 0);
  out = truncateToInt32(numberValue(arg));
  return true;
}

bool ArgReader::floating(float& out, MessageId message) {
  const v8::Local<v8::Value> arg = next();
  if (!arg->IsNumber()) return refuse(message, 0);
  out = static_cast<float>(numberValue(arg));
  return true;
}

bool ArgReader::optionalFloating(float& out) {
  const v8::Local<v8::Value> arg = next();
  // An absent argument reads as undefined, which fails this test.
  if (!arg->IsNumber()) return false;
  out = static_cast<float>(numberValue(arg));
  return true;
}

}  // namespace glowsift
