#include "core/fs/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "core/fs/os_error.h"

namespace rz::fs {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int open_retrying(const std::string& path, int flags, mode_t mode, InterruptCheck interrupted) {
  return retry_interrupted(interrupted, [&] { return ::open(path.c_str(), flags, mode); });
}

Failure os_failure(int code) {
  return Failure{code == EINTR ? FailureKind::kInterrupted : FailureKind::kIo, os_error_text(code)};
}

namespace {

// Writes all of `data` with `write_some(p, n, done)`, a write(2) or
// pwrite(2) of up to n bytes from p once `done` bytes are written.
template <class WriteSome>
Status write_whole(const void* data, std::size_t size, InterruptCheck interrupted, WriteSome&& write_some) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = retry_interrupted(interrupted, [&] { return write_some(p + done, size - done, done); });
    if (n < 0) return os_failure(errno);
    if (n == 0) return Failure{FailureKind::kIo, std::string(kShortWrite)};
    done += static_cast<std::size_t>(n);
  }
  return Status::Ok();
}

}  // namespace

Status write_all(int fd, const void* data, std::size_t size, InterruptCheck interrupted) {
  return write_whole(data, size, interrupted,
                     [fd](const char* p, std::size_t n, std::size_t) { return ::write(fd, p, n); });
}

Status write_all_at(int fd, const void* data, std::size_t size, off_t offset, InterruptCheck interrupted) {
  return write_whole(data, size, interrupted, [fd, offset](const char* p, std::size_t n, std::size_t done) {
    return ::pwrite(fd, p, n, offset + static_cast<off_t>(done));
  });
}

Status truncate_file(int fd, off_t length, InterruptCheck interrupted) {
  if (retry_interrupted(interrupted, [&] { return ::ftruncate(fd, length); }) != 0) return os_failure(errno);
  return Status::Ok();
}

Status sync_file(int fd, InterruptCheck interrupted) {
  if (retry_interrupted(interrupted, [&] { return ::fsync(fd); }) != 0) return os_failure(errno);
  return Status::Ok();
}

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Status create_dirs(std::string_view path) {
  if (has_nul(path)) return Failure{FailureKind::kIo, std::string(kNulInPath)};
  // Drop trailing slashes; what remains empty is the current or root directory.
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/" || path == "." ) return Status::Ok();

  std::string p(path);
  if (::mkdir(p.c_str(), 0777) == 0) return Status::Ok();
  int err = errno;
  if (err == EEXIST) {
    if (is_directory(p)) return Status::Ok();
    return os_failure(EEXIST);
  }
  if (err != ENOENT) return os_failure(err);

  // Create the missing parent first; the depth is bounded by the system's
  // path length limit, since a longer path fails with ENAMETOOLONG above.
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos || slash == 0) return os_failure(err);
  Status parent = create_dirs(std::string_view(p).substr(0, slash));
  if (!parent.ok()) return parent;
  if (::mkdir(p.c_str(), 0777) == 0) return Status::Ok();
  err = errno;
  if (err == EEXIST && is_directory(p)) return Status::Ok();
  return os_failure(err);
}

std::string path_of(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX + 16];
  const ssize_t n = ::readlink(link, path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace rz::fs
