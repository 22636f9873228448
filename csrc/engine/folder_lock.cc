// The lock a bake holds on its folder: an flock(2) on a lock file, which
// the system drops when the file is closed, so a bake that dies, is killed
// or is torn down with its worker cannot leave a stale lock behind, and two
// bakes can never both hold it (the check and the take are one call).
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/paths.h"

#if defined(__linux__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace glowsift::engine {
namespace {

struct FolderLock {
  std::string path;
  int fd = -1;
};

// Drops the lock: the file goes first, then the descriptor, so a bake that
// opened the file meanwhile finds, once it holds it, that its path names
// another file or none, and tries again.
void release(FolderLock* lock) {
  if (lock->fd < 0) return;
  unlink(lock->path.c_str());
  close(lock->fd);
  lock->fd = -1;
}

void releaseAtTeardown(void* data) { release(static_cast<FolderLock*>(data)); }

napi_value releaseCall(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data);
  auto* lock = static_cast<FolderLock*>(data);
  release(lock);
  napi_remove_env_cleanup_hook(env, releaseAtTeardown, lock);
  return nullptr;
}

// What a lock file of ours starts with: a file by the lock's name that does
// not is someone else's, and is never written, locked for long or removed.
constexpr char SIGNATURE[] = "glowsift lock";

bool isOurs(int fd) {
  char head[sizeof SIGNATURE - 1];
  return pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
         std::memcmp(head, SIGNATURE, sizeof head) == 0;
}

// Opens and locks `path` (never through a symlink): made anew, or one an
// earlier bake of ours left. 0 or an errno; EEXIST when the path holds a
// file that is not a lock of ours.
int take(const std::string& path, int* fd) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool made = false;
    int opened = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (opened < 0 && errno == ENOENT) {
      opened = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      made = opened >= 0;
      if (opened < 0 && errno == EEXIST) continue;
    }
    if (opened < 0) return errno;
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(opened);
      return error;
    }
    struct stat held {
    }, named{};
    if (fstat(opened, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      if (!made && !isOurs(opened)) {
        close(opened);
        return EEXIST;
      }
      *fd = opened;
      return 0;
    }
    close(opened);
  }
  return EWOULDBLOCK;
}

}  // namespace

// lockFolder(path): locks `path`, writing the signature and this process's
// id into it, and returns { release() }; throws an Error coded EBUSY when
// another bake holds it, EEXIST when the path holds a file that is not a
// lock of ours, or with the errno's name when it cannot be made. Released when the
// environment that took it is torn down, too.
napi_value lockFolder(napi_env env, napi_callback_info info) {
  size_t count = 1;
  napi_value argument;
  napi_get_cb_info(env, info, &count, &argument, nullptr, nullptr);
  const std::string path = count > 0 ? stringArgument(env, argument) : std::string();
  if (path.empty()) {
    napi_throw_type_error(env, nullptr, "glowsift engine: lockFolder takes a path");
    return nullptr;
  }
  int fd = -1;
  if (const int error = take(path, &fd); error != 0) {
    const char* code = errnoName(error);
    napi_throw_error(env, code, (std::string("cannot lock ") + path + " (" + code + ")").c_str());
    return nullptr;
  }
  const std::string content = std::string(SIGNATURE) + " " + std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
    // The id only names the holder in a refusal; the lock holds without it.
  }
  auto* lock = new FolderLock{path, fd};
  napi_add_env_cleanup_hook(env, releaseAtTeardown, lock);
  napi_value handle, releaseFunction;
  napi_create_object(env, &handle);
  napi_create_function(env, "release", NAPI_AUTO_LENGTH, releaseCall, lock, &releaseFunction);
  napi_set_named_property(env, handle, "release", releaseFunction);
  // The lock's memory goes with its handle; releasing first is a no-op then.
  napi_add_finalizer(
      env, handle, lock,
      [](napi_env finalizing, void* data, void*) {
        auto* held = static_cast<FolderLock*>(data);
        release(held);
        napi_remove_env_cleanup_hook(finalizing, releaseAtTeardown, held);
        delete held;
      },
      nullptr, nullptr);
  return handle;
}

}  // namespace glowsift::engine
