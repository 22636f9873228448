#pragma once
// How the engine's operations read their arguments: one helper per kind,
// in order, each a TypeError naming its position when the argument is not
// of that kind, and the size checks every bake kernel makes, each a
// RangeError naming what is wrong.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/types.h"
#include "engine/task.h"

namespace glowsift::engine {

class Args {
 public:
  Args(napi_env env, napi_callback_info info);

  // A Float32Array the operation reads: its own elements, from its offset,
  // held or copied as engine/buffers.h says.
  bool floats(BufferSpan& out);
  // A Float32Array the operation writes: the same, its engine copy (if it
  // has one) written back when the operation is done.
  bool floatsOut(BufferSpan& out);
  // A Uint8Array the operation reads.
  bool bytes(BufferSpan& out);
  bool int32(int32_t& out);
  bool real(float& out);
  // An object whose named fields field() reads.
  bool object(napi_value& out);
  // Field `name` of `object` as a whole number or a flag; a TypeError
  // naming it when it is not one.
  bool field(napi_value object, const char* name, int32_t& out);
  bool field(napi_value object, const char* name, bool& out);
  bool number(double& out);
  // A string, as UTF-8.
  bool text(std::string& out);

  // Whether `span` holds at least `count` elements; a RangeError naming
  // `what` when it does not.
  bool holds(const BufferSpan& span, int64_t count, const char* what);
  // A RangeError with `message` unless `ok`.
  bool check(bool ok, const std::string& message);

  // Starts `operation` with the last argument as its control object;
  // `settle` makes what its Promise resolves to.
  napi_value start(Task::Operation operation, Task::Settle settle = nullptr);
  // The element count of an array read before (a span's own length
  // saturates at 2 GiB).
  int64_t elementsOf(const BufferSpan& span) const;

 private:
  static constexpr size_t MAX_ARGS = 10;
  enum class Use : uint8_t { READ, WRITTEN };
  bool typedOf(napi_value value, napi_typedarray_type kind, size_t elementBytes, Use use, BufferSpan& out,
               const char* expected);
  // The memory the operation uses for an array of `length` elements,
  // `bytes` at `data`: where it is, or the engine's own copy of it (filled
  // when the call starts).
  void* ownedPlace(napi_value value, void* data, size_t length, size_t bytes, Use use);
  napi_value next();
  bool fail(const char* expected);

  napi_env env_;
  size_t count_ = MAX_ARGS;
  napi_value values_[MAX_ARGS]{};
  size_t index_ = 0;
  std::vector<napi_value> kept_;
  std::vector<std::pair<void*, int64_t>> elements_;
  std::vector<std::shared_ptr<void>> held_;
  std::vector<Task::WriteBack> writeBacks_;
  struct PendingCopy {
    void* to;
    const void* from;
    size_t bytes;
  };
  std::vector<PendingCopy> copies_;
};

// A width x height map of RGB texels in `map`.
bool mapOf(Args& args, const BufferSpan& map, int32_t width, int32_t height, const char* what);

inline const Rgb* texels(BufferSpan span) { return static_cast<const Rgb*>(span.data); }
inline Rgb* texelsOut(BufferSpan span) { return static_cast<Rgb*>(span.data); }

}  // namespace glowsift::engine
