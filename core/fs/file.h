// File primitives shared by the operations that touch the file system: an
// owning file descriptor, whole-buffer writes, flushing and directory
// creation. Errors
// come back as failures of kind kIo whose message is the bare text
// ("{description} (os error {code})", "failed to write whole buffer", ...);
// callers add their own prefix where their messages need one.
//
// Thread safety: plain functions; a UniqueFd is owned by one thread at a time.
#ifndef RZ_CORE_FS_FILE_H_
#define RZ_CORE_FS_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/failure.h"

namespace rz::fs {

inline constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";
inline constexpr std::string_view kShortWrite = "failed to write whole buffer";

// Owns one open file descriptor and closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { int fd = fd_; fd_ = -1; return fd; }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// True if the path holds a NUL byte, which no system call can take.
inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// open(2) of `path`, retried while a signal interrupts it: a descriptor, or
// -1 with errno set.
int open_retrying(const std::string& path, int flags, mode_t mode = 0);

// A kIo failure for the error number `code`.
Failure os_failure(int code);

// Writes all `size` bytes, retrying interrupted and partial writes. A write
// that reports 0 bytes fails with kShortWrite.
Status write_all(int fd, const void* data, std::size_t size);

// As write_all, at `offset` of the file (pwrite), leaving the descriptor's
// own offset where it was.
Status write_all_at(int fd, const void* data, std::size_t size, off_t offset);

// ftruncate(2) to `length`, retried while a signal interrupts it.
Status truncate_file(int fd, off_t length);

// fsync(2), retried while a signal interrupts it.
Status sync_file(int fd);

// Creates `path` and every missing ancestor (mode 0777 less the umask). An
// existing directory is accepted; an existing non-directory fails with
// EEXIST. The empty path stands for the current directory.
Status create_dirs(std::string_view path);

}  // namespace rz::fs

#endif  // RZ_CORE_FS_FILE_H_
