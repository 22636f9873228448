// Swaps two paths in one step, so that a reader of either never sees a
// moment without one of the two folders: the bake puts a complete new
// folder in place of the old one this way.
#include <cerrno>
#include <cstdio>
#include <string>

#include "engine/paths.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif
#elif defined(__APPLE__)
#include <stdio.h>
#endif

namespace glowsift::engine {
namespace {

// 0, or the errno of the failed exchange (ENOSYS or EINVAL where the system
// or the file system cannot exchange).
int exchangePaths(const char* a, const char* b) {
#if defined(__linux__)
  return syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
#elif defined(__APPLE__)
  return renamex_np(a, b, RENAME_SWAP) == 0 ? 0 : errno;
#else
  (void)a;
  (void)b;
  return ENOSYS;
#endif
}

}  // namespace

std::string stringArgument(napi_env env, napi_value value) {
  size_t length = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &length) != napi_ok) return {};
  std::string text(length, '\0');
  napi_get_value_string_utf8(env, value, text.data(), length + 1, &length);
  return text;
}

const char* errnoName(int error) {
  switch (error) {
    case ENOSYS:
      return "ENOSYS";
    case EINVAL:
      return "EINVAL";
    case ENOENT:
      return "ENOENT";
    case EACCES:
      return "EACCES";
    case EXDEV:
      return "EXDEV";
    case ENOTSUP:
      return "ENOTSUP";
    case EISDIR:
      return "EISDIR";
    case ELOOP:
      return "ELOOP";
    case EEXIST:
      return "EEXIST";
    case EROFS:
      return "EROFS";
    case ENOTDIR:
      return "ENOTDIR";
    case EWOULDBLOCK:
    case EBUSY:
      return "EBUSY";
    default:
      return "EIO";
  }
}

// exchange(a, b): a and b trade places; throws an Error whose code is the
// errno's name when they cannot.
napi_value exchange(napi_env env, napi_callback_info info) {
  size_t count = 2;
  napi_value args[2];
  napi_get_cb_info(env, info, &count, args, nullptr, nullptr);
  const std::string a = count > 0 ? stringArgument(env, args[0]) : std::string();
  const std::string b = count > 1 ? stringArgument(env, args[1]) : std::string();
  if (a.empty() || b.empty()) {
    napi_throw_type_error(env, nullptr, "glowsift engine: exchange takes two paths");
    return nullptr;
  }
  const int error = exchangePaths(a.c_str(), b.c_str());
  if (error == 0) return nullptr;
  const char* code = errnoName(error);
  napi_throw_error(env, code, (std::string("cannot exchange ") + a + " and " + b + " (" + code + ")").c_str());
  return nullptr;
}

}  // namespace glowsift::engine
