#include "core/archive/output_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rz::archive {

namespace {

constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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

  const std::size_t final_start = last_piece_start(relative);
  fs::UniqueFd current;
  std::string name;
  while (pos <= relative.size()) {
    std::size_t slash = relative.find('/', pos);
    if (slash == std::string_view::npos) slash = relative.size();
    std::string_view piece = relative.substr(pos, slash - pos);
    const bool last_piece = pos == final_start;
    pos = slash + 1;
    if (is_skipped_piece(piece)) continue;

    const int dir = current.valid() ? current.get() : base;
    name.assign(piece);
    int fd = ::openat(dir, name.c_str(), kDirFlags);
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return fs::os_failure(errno);
      fd = ::openat(dir, name.c_str(), kDirFlags);
    }
    if (fd < 0) {
      int err = errno;
      if (err == ENOTDIR) err = classify_existing(dir, name, last_piece);
      return fs::os_failure(err);
    }
    current.reset(fd);
  }
  if (!current.valid()) return base;  // nothing below the starting directory
  last_ = std::move(current);
  last_path_.assign(relative);
  return last_.get();
}

Status OutputTree::make_dirs(std::string_view relative) {
  Status s = check_target(relative);
  if (!s.ok()) return s;
  Result<int> dir = open_dir(relative);
  if (!dir.ok()) return dir.take_failure();
  return Status::Ok();
}

Result<fs::UniqueFd> OutputTree::create_file(std::string_view relative) {
  Status s = check_target(relative);
  if (!s.ok()) return s.take_failure();
  // The file is the last component that is neither empty nor "."; whatever
  // follows it ("/", "/.") goes to open() with it, which then fails as it
  // would for the whole path.
  std::size_t leaf = last_piece_start(relative);
  if (leaf == std::string_view::npos) leaf = 0;
  std::string_view parent = relative.substr(0, leaf);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  Result<int> dir = open_dir(parent);
  if (!dir.ok()) return dir.take_failure();
  std::string name(relative.substr(leaf));
  int fd = ::openat(dir.value(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fs::os_failure(errno);
  return fs::UniqueFd(fd);
}

}  // namespace rz::archive
