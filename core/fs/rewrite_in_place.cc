#include "core/fs/rewrite_in_place.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/fs/file.h"

namespace rz::fs {
namespace {

// Cuts the file back to `old_size` after a failed reservation, which may
// have grown it (a partial allocation). The failure being reported wins
// over one of this call, which is therefore not stopped by the check.
void cut_back(int fd, off_t old_size) { (void)truncate_file(fd, old_size, never_interrupted); }

}  // namespace

Status extend_with_tail(int fd, off_t old_size, std::string_view contents, InterruptCheck interrupted) {
  if (old_size < 0 || static_cast<std::size_t>(old_size) >= contents.size()) return Status::Ok();
  const std::size_t kept = static_cast<std::size_t>(old_size);
  Status s = write_all_at(fd, contents.data() + kept, contents.size() - kept, old_size, interrupted);
  if (!s.ok()) cut_back(fd, old_size);
  return s;
}

Status reserve_room(int fd, off_t old_size, std::string_view contents, InterruptCheck interrupted) {
  if (contents.empty()) return Status::Ok();
  // The process's file-size limit refuses a write that reaches past it even
  // inside the old length, which allocating cannot foresee: checked first.
  // (The kernel would also send SIGXFSZ; a refusal here sends nothing.)
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      contents.size() > limit.rlim_cur) {
    return os_failure(EFBIG);
  }
  // The system call itself, not posix_fallocate(): where the file system
  // cannot allocate, the C library's stand-in reads the descriptor, which
  // may be open for writing only.
  const off_t length = static_cast<off_t>(contents.size());
  if (retry_interrupted(interrupted, [&] { return ::fallocate(fd, 0, 0, length); }) == 0) return Status::Ok();
  const int err = errno;
  if (static_cast<std::size_t>(old_size) < contents.size()) cut_back(fd, old_size);
  if (err == EINTR) return os_failure(err);
  // A file system that cannot allocate ahead, or a kernel without the call:
  // grow the file by writing its new tail instead, which meets the same
  // limits.
  if (err == EOPNOTSUPP || err == ENOSYS || err == EINVAL) return extend_with_tail(fd, old_size, contents, interrupted);
  return os_failure(err);
}

Status rewrite_in_place(int fd, off_t old_size, std::string_view contents, InterruptCheck interrupted) {
  if (Status s = reserve_room(fd, old_size, contents, interrupted); !s.ok()) return s;
  if (Status s = write_all_at(fd, contents.data(), contents.size(), 0, interrupted); !s.ok()) return s;
  if (Status s = truncate_file(fd, static_cast<off_t>(contents.size()), interrupted); !s.ok()) return s;
  return sync_file(fd, interrupted);
}

}  // namespace rz::fs
