#include "core/fs/rewrite_in_place.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/fs/file.h"

namespace rz::fs {
namespace {

// Cuts the file back to `old_size` after a failed reservation, which may
// have grown it (a partial allocation, or glibc's block-by-block fallback
// for file systems without fallocate). The failure being reported wins
// over one of this call.
void cut_back(int fd, off_t old_size) { (void)truncate_file(fd, old_size); }

}  // namespace

Status extend_with_tail(int fd, off_t old_size, std::string_view contents) {
  if (old_size < 0 || static_cast<std::size_t>(old_size) >= contents.size()) return Status::Ok();
  const std::size_t kept = static_cast<std::size_t>(old_size);
  Status s = write_all_at(fd, contents.data() + kept, contents.size() - kept, old_size);
  if (!s.ok()) cut_back(fd, old_size);
  return s;
}

Status reserve_room(int fd, off_t old_size, std::string_view contents) {
  if (contents.empty()) return Status::Ok();
  // The process's file-size limit refuses a write that reaches past it even
  // inside the old length, which allocating cannot foresee: checked first.
  // (The kernel would also send SIGXFSZ; a refusal here sends nothing.)
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      contents.size() > limit.rlim_cur) {
    return os_failure(EFBIG);
  }
  int err;
  do {
    err = ::posix_fallocate(fd, 0, static_cast<off_t>(contents.size()));
  } while (err == EINTR);
  if (err == 0) return Status::Ok();
  if (static_cast<std::size_t>(old_size) < contents.size()) cut_back(fd, old_size);
  // A file system that cannot allocate ahead (musl passes the kernel's
  // EOPNOTSUPP through; some file systems answer EINVAL): grow the file by
  // writing its new tail instead, which meets the same limits.
  if (err == EOPNOTSUPP || err == EINVAL) return extend_with_tail(fd, old_size, contents);
  return os_failure(err);
}

Status rewrite_in_place(int fd, off_t old_size, std::string_view contents) {
  if (Status s = reserve_room(fd, old_size, contents); !s.ok()) return s;
  if (Status s = write_all_at(fd, contents.data(), contents.size(), 0); !s.ok()) return s;
  if (Status s = truncate_file(fd, static_cast<off_t>(contents.size())); !s.ok()) return s;
  return sync_file(fd);
}

}  // namespace rz::fs
