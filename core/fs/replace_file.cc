#include "core/fs/replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/fs/file.h"
#include "core/fs/rewrite_in_place.h"

namespace rz::fs {
namespace {

constexpr int kMaxSymlinkHops = 40;        // as the kernel's own limit (ELOOP)
constexpr std::size_t kMaxNameStem = 64;   // bytes of the target's name in the temporary name
constexpr int kNameAttempts = 100;
constexpr unsigned kGetrandomNonblock = 0x0001;  // GRND_NONBLOCK: fail at once rather than wait

// "dir/" for "dir/name", "" for "name".
std::string directory_prefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Sixteen hexadecimal digits, from the kernel's random source where it
// answers at once, else from the clock, the process id and a counter. The
// kernel is asked directly (the system call, not the C library's wrapper,
// which older C libraries lack); a kernel without it fails with ENOSYS and
// the fallback serves.
std::string random_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t value = 0;
  if (::syscall(SYS_getrandom, &value, sizeof value, kGetrandomNonblock) != static_cast<long>(sizeof value)) {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    value = (static_cast<std::uint64_t>(ts.tv_sec) << 30) ^ static_cast<std::uint64_t>(ts.tv_nsec) ^
            (static_cast<std::uint64_t>(::getpid()) << 40);
  }
  value ^= (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kHex[value & 15];
  return text;
}

// The failure for a path that can only name a directory, because it ends in
// "/" or a symbolic link on the way to it does: exactly what opening it to
// create a file gives (EISDIR, or ENOENT, ENOTDIR, ELOOP... for a part on
// the way), since open() creates nothing under such a name.
Status refuse_as_open(const std::string& path) {
  const int raw = open_retrying(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (raw < 0) return os_failure(errno);
  ::close(raw);
  return os_failure(EISDIR);
}

// Where writing `original` lands: follows symbolic links at the last
// component (a relative link is taken from the link's own directory). On
// success *target is the final path; *exists tells whether something is
// there, with its lstat in *st.
Status resolve_target(const std::string& original, std::string* target, struct stat* st, bool* exists) {
  std::string path = original;
  for (int hops = 0;; ++hops) {
    if (::lstat(path.c_str(), st) != 0) {
      if (errno != ENOENT) return os_failure(errno);
      *exists = false;
      *target = std::move(path);
      return Status::Ok();
    }
    if (!S_ISLNK(st->st_mode)) {
      *exists = true;
      *target = std::move(path);
      return Status::Ok();
    }
    if (hops == kMaxSymlinkHops) return os_failure(ELOOP);
    std::string link(st->st_size > 0 ? static_cast<std::size_t>(st->st_size) + 1 : 256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n < 0) return os_failure(errno);
      if (static_cast<std::size_t>(n) < link.size()) {
        link.resize(static_cast<std::size_t>(n));
        break;
      }
      link.resize(link.size() * 2);  // the link changed under us and grew
    }
    if (link.empty()) return os_failure(ENOENT);
    if (link.back() == '/') return refuse_as_open(original);
    path = link[0] == '/' ? std::move(link) : directory_prefix(path) + link;
  }
}

// The plain rewrite, for targets that cannot be renamed over (devices,
// FIFOs): open with truncation, write everything, close.
Status write_in_place(const std::string& path, std::string_view contents) {
  const int raw = open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (raw < 0) return os_failure(errno);
  UniqueFd fd(raw);
  return write_all(fd.get(), contents.data(), contents.size());
}

// Removes the temporary file unless the rename has consumed it.
class TemporaryName {
 public:
  explicit TemporaryName(std::string path) : path_(std::move(path)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void dismiss() { path_.clear(); }

 private:
  std::string path_;
};

// Whether the directory refused what the process asked of it for want of
// rights (no write permission, a sticky directory and another's file, a
// security module), as opposed to a failure of the file system.
bool refused(int err) { return err == EACCES || err == EPERM; }

// Writes `contents` to a new temporary file beside `target`, flushes it and
// renames it over `target`. With `old` (the stat of the file at `target`),
// the temporary file first takes the old file's owner, group and mode;
// where it cannot be given all three exactly, or the directory refuses the
// new entry or the rename, nothing has changed and false is returned.
// Without `old` (no file yet) such refusals are failures, as they would be
// for a plain create.
Result<bool> replace_atomically(const std::string& target, std::string_view contents, const struct stat* old) {
  // The temporary file, next to the target so that the rename stays within
  // one file system. A new file gets 0666 less the umask, as a plain create
  // would; a replacement starts private and takes the old file's bits below.
  const std::string prefix = directory_prefix(target);
  std::string stem = target.substr(prefix.size());
  if (stem.size() > kMaxNameStem) stem.resize(kMaxNameStem);
  UniqueFd fd;
  std::string temp_path;
  for (int attempt = 0;; ++attempt) {
    temp_path = prefix + "." + stem + "." + random_suffix() + ".tmp";
    const int raw = open_retrying(temp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                                  old != nullptr ? 0600 : 0666);
    if (raw >= 0) {
      fd.reset(raw);
      break;
    }
    if (old != nullptr && refused(errno)) return false;
    if (errno != EEXIST || attempt + 1 == kNameAttempts) return os_failure(errno);
  }
  TemporaryName temp(std::move(temp_path));

  if (old != nullptr) {
    // Owner and group first (changing them may clear set-id bits), then the
    // bits. Either may be refused to an unprivileged process, and a set-id
    // bit may be dropped silently: what the new file got is read back.
    if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0) { /* checked below */ }
    if (::fchmod(fd.get(), old->st_mode & 07777) != 0) { /* checked below */ }
    struct stat now;
    if (::fstat(fd.get(), &now) != 0) return os_failure(errno);
    if (now.st_uid != old->st_uid || now.st_gid != old->st_gid || (now.st_mode & 07777) != (old->st_mode & 07777)) {
      return false;
    }
  }

  if (Status s = write_all(fd.get(), contents.data(), contents.size()); !s.ok()) return s.take_failure();
  if (Status s = sync_file(fd.get()); !s.ok()) return s.take_failure();
  if (::close(fd.release()) != 0 && errno != EINTR) return os_failure(errno);

  if (::rename(temp.path().c_str(), target.c_str()) != 0) {
    if (old != nullptr && refused(errno)) return false;
    return os_failure(errno);
  }
  temp.dismiss();

  // Make the rename itself durable; the new contents are already in place,
  // so a failure here is not reported.
  const int dir = open_retrying(prefix.empty() ? std::string(".") : prefix, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Opens the existing file at `target` for writing, refusing what the
// process may not write exactly as opening it would (permissions, a
// read-only file system, a busy executable) without touching it; *st is
// what the descriptor names.
Status open_for_writing(const std::string& target, UniqueFd* fd, struct stat* st) {
  const int raw = open_retrying(target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (raw < 0) return os_failure(errno);
  fd->reset(raw);
  if (::fstat(raw, st) != 0) return os_failure(errno);
  return Status::Ok();
}

}  // namespace

Status replace_file(std::string_view path_text, std::string_view contents) {
  if (has_nul(path_text)) return Failure{FailureKind::kIo, std::string(kNulInPath)};
  if (path_text.empty()) return os_failure(ENOENT);
  const std::string path(path_text);

  if (path.back() == '/') return refuse_as_open(path);

  std::string target;
  struct stat st;
  bool exists = false;
  if (Status s = resolve_target(path, &target, &st, &exists); !s.ok()) return s;

  if (!exists) {
    Result<bool> created = replace_atomically(target, contents, nullptr);
    return created.ok() ? Status::Ok() : Status(created.take_failure());
  }
  if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return write_in_place(target, contents);

  UniqueFd fd;
  if (Status s = open_for_writing(target, &fd, &st); !s.ok()) return s;
  // A second name of the file would keep the old contents after a rename.
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
    // Closed first, so that the old file is freed as the rename drops it
    // rather than kept until this descriptor goes.
    fd.reset();
    Result<bool> replaced = replace_atomically(target, contents, &st);
    if (!replaced.ok()) return replaced.take_failure();
    if (replaced.value()) return Status::Ok();
    if (Status s = open_for_writing(target, &fd, &st); !s.ok()) return s;
  }
  if (!S_ISREG(st.st_mode)) {  // swapped for something else since it was looked at
    fd.reset();
    return write_in_place(target, contents);
  }
  return rewrite_in_place(fd.get(), st.st_size, contents);
}

}  // namespace rz::fs
