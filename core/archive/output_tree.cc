#include "core/archive/output_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace rz::archive {

namespace {

constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A free name: O_EXCL also refuses a symbolic link at the name, wherever it
// points.
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// An ordinary file found at the name. Something else may have taken its
// place since it was looked at: O_NOFOLLOW refuses a symbolic link,
// O_NONBLOCK keeps a FIFO without a reader from blocking (it fails with
// ENXIO) and O_NOCTTY keeps a terminal from becoming the process's own. There
// is no O_TRUNC: nothing is cut before the handle shows that the file is
// still an ordinary one, and then only where the writing ends. (On a regular
// file O_NONBLOCK only makes a lease refuse the open rather than wait.)
constexpr int kExistingFileFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Rounds of looking at an entry that keeps changing (another process
// creating, removing or replacing the same name) before the call gives up
// with EEXIST.
constexpr int kReplaceAttempts = 8;

bool is_ordinary_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

bool is_lease_refusal(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// What reopen_ordinary() and open_socket() found, besides an error number.
constexpr int kOpened = 0;
constexpr int kChanged = -1;  // the name no longer holds what was looked at

// Opens the existing entry `name` in `dir` for writing, never following a
// link. A lease on a regular file refuses the non-blocking open with
// EAGAIN: while the name still holds a regular file, the open is made again
// without O_NONBLOCK, which waits for the lease to break. A descriptor, or
// -1 with errno set (EINTR when the check stopped it).
int open_existing(int dir, const std::string& name, InterruptCheck interrupted) {
  auto open_with = [&](int flags) {
    return fs::retry_interrupted(interrupted, [&] { return ::openat(dir, name.c_str(), flags); });
  };
  const int fd = open_with(kExistingFileFlags);
  if (fd >= 0 || !is_lease_refusal(errno)) return fd;
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = ENOENT;  // something else now: looked at afresh
    return -1;
  }
  return open_with(kExistingFileFlags & ~O_NONBLOCK);
}

// True when the regular file open at `fd`, opened by the name `name` in
// `dir`, has been seen, at one moment since it was opened, with a single
// link that was that name, so that no file outside the destination is
// written through it.
//
// The handle's link count, read first, says that the file had one name at
// that moment, but not which: an unlink of `name`, or a rename over it,
// lowers the count before it drops the name. (A lookup of the name is no
// better: it finds the file first and reads its count afterwards, so an
// unlink in between shows one link for a name that was a second link to a
// file elsewhere.) Both hold the name's directory locked throughout, and
// renaming the name onto itself takes that lock and changes nothing: once
// it returns, a removal under way when the count was read has dropped the
// name. Then the kernel's path for the handle shows whether its name is
// still there, in that directory: a removed name reads " (deleted)" for
// good, and a name renamed elsewhere reads another path.
bool single_link_is_the_name(int dir, const std::string& name, int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  if (name.find('/') != std::string::npos) return false;
  (void)::renameat(dir, name.c_str(), dir, name.c_str());
  std::string expected = fs::path_of(dir);
  if (expected.empty()) return false;
  if (expected.back() != '/') expected += '/';
  expected += name;
  return fs::path_of(fd) == expected;
}

// Opens the ordinary file `name` found in `dir` and confirms that its one
// link is that name (single_link_is_the_name). Returns kOpened with the
// file in *out; kChanged when that cannot be confirmed (the name removed,
// replaced by something else, or a second link to a file; or no /proc to
// ask), the file being closed unwritten; or the error number of a failure to
// open it.
int reopen_ordinary(int dir, const std::string& name, InterruptCheck interrupted, fs::UniqueFd* out) {
  const int fd = open_existing(dir, name, interrupted);
  if (fd < 0) {
    // Removed, or now a symbolic link, a directory, or a FIFO or a socket
    // without a reader.
    const int err = errno;
    return err == ENOENT || err == ELOOP || err == EISDIR || err == ENXIO ? kChanged : err;
  }
  fs::UniqueFd file(fd);
  if (!single_link_is_the_name(dir, name, fd)) return kChanged;
  *out = std::move(file);
  return kOpened;
}

// A socket at the name, which may be live, is never removed: what opening
// it for writing gives is the failure (ENXIO, or EACCES without write
// permission). Returns that error number, or kChanged when the name turned
// out to hold something else.
int open_socket(int dir, const std::string& name, InterruptCheck interrupted) {
  const int fd = open_existing(dir, name, interrupted);
  if (fd >= 0) {
    ::close(fd);  // not a socket any more: unwritten
    return kChanged;
  }
  const int err = errno;
  return err == ENOENT || err == ELOOP || err == EISDIR ? kChanged : err;
}

// Opens the directory `path` below `dir` with openat2(), refusing every
// symbolic link on the way; -1 with errno set on failure (ENOSYS where the
// kernel lacks the call).
int open_beneath(int dir, const std::string& path) {
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
  return static_cast<int>(::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how));
}

bool is_skipped_piece(std::string_view piece) { return piece.empty() || piece == "."; }

// Offset of the last component of `path` that is neither empty nor ".", or
// npos if it has none.
std::size_t last_piece_start(std::string_view path) {
  std::size_t end = path.size();
  for (;;) {
    std::size_t slash = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
    std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    if (!is_skipped_piece(path.substr(start, end - start))) return start;
    if (slash == std::string_view::npos) return std::string_view::npos;
    end = slash;
  }
}

// The error for a component that exists but could not be opened as a
// directory: ELOOP for a symbolic link; otherwise EEXIST when it is the
// directory asked for, ENOTDIR when it lies on the way to it (the errors
// that mkdir gives for the whole path).
int classify_existing(int dir, const std::string& name, bool last_piece) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  return last_piece ? EEXIST : ENOTDIR;
}

}  // namespace

Status OutputTree::check_target(std::string_view relative) const {
  if (fs::has_nul(relative)) return Failure{FailureKind::kIo, std::string(fs::kNulInPath)};
  const bool separator = !dest_.empty() && dest_.back() != '/';
  if (dest_.size() + (separator ? 1 : 0) + relative.size() >= PATH_MAX) return fs::os_failure(ENAMETOOLONG);
  return Status::Ok();
}

Result<int> OutputTree::root() {
  if (!root_.valid()) {
    int fd = ::open(dest_.empty() ? "." : dest_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fs::os_failure(errno);
    root_.reset(fd);
  }
  return root_.get();
}

Result<int> OutputTree::open_dir(std::string_view relative) {
  if (last_.valid() && relative == last_path_) return last_.get();
  // Start from the last directory when `relative` lies below it.
  int base = -1;
  std::size_t pos = 0;
  if (last_.valid() && relative.size() > last_path_.size() && relative.starts_with(last_path_) &&
      relative[last_path_.size()] == '/') {
    base = last_.get();
    pos = last_path_.size() + 1;
  } else {
    Result<int> r = root();
    if (!r.ok()) return r.take_failure();
    base = r.value();
  }

  // Ends of the components below `base`.
  piece_ends_.clear();
  for (std::size_t p = pos; p <= relative.size();) {
    std::size_t slash = relative.find('/', p);
    if (slash == std::string_view::npos) slash = relative.size();
    if (!is_skipped_piece(relative.substr(p, slash - p))) piece_ends_.push_back(slash);
    p = slash + 1;
  }
  if (piece_ends_.empty()) return base;

  // Fast path: the kernel resolves the whole path in one call, refusing any
  // symbolic link. When that fails, find the deepest ancestor that opens
  // (binary search: if a path opens, so do all its ancestors) and walk on
  // from it one component at a time, creating what is missing and naming
  // the component that is in the way.
  fs::UniqueFd current;
  std::size_t opened = 0;  // components of piece_ends_ that `current` stands for
  if (beneath_ok_) {
    std::size_t low = 0, high = piece_ends_.size() + 1;  // prefix `low` opens; `high` does not
    bool probe_full = true;
    while (high - low > 1) {
      const std::size_t mid = probe_full ? piece_ends_.size() : (low + high) / 2;
      probe_full = false;
      name_.assign(relative.substr(pos, piece_ends_[mid - 1] - pos));
      int fd = open_beneath(base, name_);
      if (fd >= 0) {
        current.reset(fd);
        low = mid;
      } else if (errno == ENOSYS) {
        beneath_ok_ = false;  // older kernel: walk every component
        break;
      } else {
        high = mid;
      }
    }
    opened = low;
  }
  if (opened < piece_ends_.size()) {
    Status s = walk(base, relative, opened == 0 ? pos : piece_ends_[opened - 1] + 1, &current);
    if (!s.ok()) return s.take_failure();
  }
  last_ = std::move(current);
  last_path_.assign(relative);
  return last_.get();
}

Status OutputTree::walk(int base, std::string_view relative, std::size_t pos, fs::UniqueFd* current) {
  const std::size_t final_start = last_piece_start(relative);
  while (pos <= relative.size()) {
    std::size_t slash = relative.find('/', pos);
    if (slash == std::string_view::npos) slash = relative.size();
    std::string_view piece = relative.substr(pos, slash - pos);
    const bool last_piece = pos == final_start;
    pos = slash + 1;
    if (is_skipped_piece(piece)) continue;

    const int dir = current->valid() ? current->get() : base;
    name_.assign(piece);
    int fd = ::openat(dir, name_.c_str(), kDirFlags);
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(dir, name_.c_str(), 0777) != 0 && errno != EEXIST) return fs::os_failure(errno);
      fd = ::openat(dir, name_.c_str(), kDirFlags);
    }
    if (fd < 0) {
      int err = errno;
      if (err == ENOTDIR) err = classify_existing(dir, name_, last_piece);
      return fs::os_failure(err);
    }
    current->reset(fd);
  }
  return Status::Ok();
}

Status OutputTree::make_dirs(std::string_view relative) {
  Status s = check_target(relative);
  if (!s.ok()) return s;
  Result<int> dir = open_dir(relative);
  if (!dir.ok()) return dir.take_failure();
  return Status::Ok();
}

Result<TargetFile> OutputTree::create_file(std::string_view relative) {
  // The file is the last component that is neither empty nor "."; whatever
  // follows it ("/", "/.") goes to open() with it, which then fails as it
  // would for the whole path.
  std::size_t leaf = last_piece_start(relative);
  if (leaf == std::string_view::npos) leaf = 0;
  std::string_view parent = relative.substr(0, leaf);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  // The parent is created first, as it would be if the whole path were
  // refused only when opened.
  Status s = check_target(parent);
  if (!s.ok()) return s.take_failure();
  Result<int> dir = open_dir(parent);
  if (!dir.ok()) return dir.take_failure();
  s = check_target(relative);
  if (!s.ok()) return s.take_failure();
  name_.assign(relative.substr(leaf));
  return open_target(dir.value(), name_);
}

Result<TargetFile> OutputTree::open_target(int dir, const std::string& name) const {
  // A free name costs one call. What is already there is looked at without
  // being opened: only an ordinary file is opened and rewritten in place,
  // and only a socket is opened to fail as its open fails. Anything else is
  // never written through (it is opened only when it took an ordinary
  // file's place after the look, and then closed unwritten): a hard link
  // would write into a file outside dest, a FIFO would block, a device would
  // be written to. It is removed and the file made anew. Once an ordinary
  // file at the name could not be confirmed as one, it is replaced too.
  bool in_place = true;
  for (int attempt = 0;; ++attempt) {
    const int fd =
        fs::retry_interrupted(interrupted_, [&] { return ::openat(dir, name.c_str(), kNewFileFlags, 0666); });
    if (fd >= 0) return TargetFile{fs::UniqueFd(fd), false};
    if (errno != EEXIST || attempt == kReplaceAttempts) return fs::os_failure(errno);
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      return fs::os_failure(errno);
    }
    // A symbolic link is refused as it is on the way to any target; a
    // directory in the way fails as opening it for writing would.
    if (S_ISLNK(st.st_mode)) return fs::os_failure(ELOOP);
    if (S_ISDIR(st.st_mode)) return fs::os_failure(EISDIR);
    if (S_ISSOCK(st.st_mode)) {
      const int err = open_socket(dir, name, interrupted_);
      if (err != kChanged) return fs::os_failure(err);
      continue;
    }
    if (in_place && is_ordinary_file(st)) {
      fs::UniqueFd file;
      const int err = reopen_ordinary(dir, name, interrupted_, &file);
      if (err == kOpened) return TargetFile{std::move(file), true};
      if (err != kChanged) return fs::os_failure(err);
      in_place = false;
      continue;  // looked at afresh
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return fs::os_failure(errno);
  }
}

Status OutputTree::finish_file(const TargetFile& file) const {
  if (!file.in_place) return Status::Ok();
  // The offset is where the writing ended: every write went in sequence
  // from offset 0, and a failed one may have written part of its bytes.
  const off_t end = ::lseek(file.fd.get(), 0, SEEK_CUR);
  if (end < 0) return fs::os_failure(errno);
  return fs::truncate_file(file.fd.get(), end, interrupted_);
}

}  // namespace rz::archive
