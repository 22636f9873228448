#pragma once
#include <node.h>

#include <cstdint>

#include "common/report.h"
#include "common/types.h"

namespace glowsift {

// Reads a call's arguments in order, one helper per argument kind. Each
// helper takes the next argument; when it fails its test the helper reports
// the message (with `value` for a %d in it) and returns false, and the
// handler returns at once, so only the first bad argument is reported.
class ArgReader {
 public:
  ArgReader(const v8::FunctionCallbackInfo<v8::Value>& info, Reporter& reporter)
      : info_(info), context_(info.GetIsolate()->GetCurrentContext()), reporter_(reporter) {}

  // An ArrayBuffer, or the whole ArrayBuffer under any typed array or DataView.
  bool buffer(BufferSpan& out, MessageId message, int value = 0);
  // ECMAScript ToInt32: fraction dropped, then modulo 2^32.
  bool int32(int32_t& out, MessageId message);
  // Truncated toward zero; NaN, infinities and out-of-range values give INT32_MIN.
  bool truncated(int32_t& out, MessageId message);
  // Rounded to the nearest float.
  bool floating(float& out, MessageId message);
  // Like floating(), but never fails: false when the argument is absent or
  // not a number, leaving `out` as it was.
  bool optionalFloating(float& out);

 private:
  v8::Local<v8::Value> next() { return info_[index_++]; }
  bool refuse(MessageId message, int value);
  double numberValue(v8::Local<v8::Value> value) const;

  const v8::FunctionCallbackInfo<v8::Value>& info_;
  v8::Local<v8::Context> context_;
  Reporter& reporter_;
  int index_ = 0;
};

}  // namespace glowsift
