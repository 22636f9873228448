#pragma once
// What the engine's file-system calls share: a path argument and an errno
// as the code of the Error they throw.
#include <string>

#include "engine/task.h"

namespace glowsift::engine {

// A string argument, or "" when it is none.
std::string stringArgument(napi_env env, napi_value value);
// The name Node gives errno `error` (EWOULDBLOCK as EBUSY), EIO for the rest.
const char* errnoName(int error);

// exchange(a, b): a and b trade places in one step.
napi_value exchange(napi_env env, napi_callback_info info);
// lockFolder(path): { release() }, the lock of a bake's folder.
napi_value lockFolder(napi_env env, napi_callback_info info);

}  // namespace glowsift::engine
