// File primitives shared by the operations that touch the file system: an
// owning file descriptor, system calls made again when a signal interrupts
// them, whole-buffer writes, flushing, the kernel's path of an open file
// and directory creation. Errors
// come back as failures of kind kIo whose message is the bare text
// ("{description} (os error {code})", "failed to write whole buffer", ...);
// callers add their own prefix where their messages need one. A call that
// the caller's interrupt check stopped (core/interrupt.h) comes back as a
// failure of kind kInterrupted.
//
// Thread safety: plain functions; a UniqueFd is owned by one thread at a time.
#ifndef RZ_CORE_FS_FILE_H_
#define RZ_CORE_FS_FILE_H_

#include <errno.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/interrupt.h"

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

// Makes `call`, a system call that returns -1 with errno set on failure,
// again each time a signal interrupts it and `interrupted` lets it go on.
// When the check stops it, the result is -1 with errno EINTR (the check may
// run code that sets errno).
template <class Call>
auto retry_interrupted(InterruptCheck interrupted, Call&& call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
    if (interrupted()) {
      errno = EINTR;
      return result;
    }
  }
}

// open(2) of `path`, made again while a signal interrupts it (see
// retry_interrupted): a descriptor, or -1 with errno set.
int open_retrying(const std::string& path, int flags, mode_t mode, InterruptCheck interrupted);

// The failure for the error number `code`: "{description} (os error
// {code})", of kind kIo, or of kind kInterrupted for EINTR, which reaches a
// failure when the interrupt check stopped the call.
Failure os_failure(int code);

// Writes all `size` bytes, making interrupted and partial writes again. A
// write that reports 0 bytes fails with kShortWrite.
Status write_all(int fd, const void* data, std::size_t size, InterruptCheck interrupted);

// As write_all, at `offset` of the file (pwrite), leaving the descriptor's
// own offset where it was.
Status write_all_at(int fd, const void* data, std::size_t size, off_t offset, InterruptCheck interrupted);

// ftruncate(2) to `length`.
Status truncate_file(int fd, off_t length, InterruptCheck interrupted);

// fsync(2).
Status sync_file(int fd, InterruptCheck interrupted);

// The path by which the kernel knows the open file or directory `fd`,
// " (deleted)" following it once its name has been removed; empty where it
// cannot be had (/proc is not mounted, or the path is too long).
std::string path_of(int fd);

// Creates `path` and every missing ancestor (mode 0777 less the umask). An
// existing directory is accepted; an existing non-directory fails with
// EEXIST. The empty path stands for the current directory.
Status create_dirs(std::string_view path);

}  // namespace rz::fs

#endif  // RZ_CORE_FS_FILE_H_
